// The <modbus> settings as read at load: where the Modbus TCP server listens, its unit id, and
// whether and from whom it takes commands.
#pragma once

#include <string>
#include <vector>

#include "setting_problem.h"

namespace kav {

inline constexpr int defaultModbusPort = 502;

// <modbus><port>502</port><bind>127.0.0.1</bind><unit>1</unit><commands>False</commands>
// <allow>…</allow></modbus>. On only where the element names a port; a bind or port that is
// none keeps it off.
struct ModbusSettings {
    bool listen = false;
    int port = defaultModbusPort;
    std::string bind = "127.0.0.1";
    int unit = 1;  // the unit id a request must carry, 0 to 255
    // Writes of the command register are carried out only with <commands>True</commands>, and
    // only from the addresses of <allow> (every address where it lists none).
    bool commands = false;
    bool allowEvery = true;
    std::vector<std::string> allow;  // addresses in their usual spelling
    SettingProblems problems;
};

}  // namespace kav
