// The <modbus> element read into its typed settings, with the problems of its values.
#pragma once

#include "core/tool/modbus_values.h"
#include "core/tool/settings_record.h"

namespace kav {

// The server is on where <modbus> names a good port and, when it names one, a good bind. A bad
// unit keeps 1; a bad <commands> counts as False; an entry of <allow> that is no address is
// named and left out, and an <allow> with none left lets nobody command.
ModbusSettings readModbusSettings(const ExtendedSettings& extended);

}  // namespace kav
