// The main loop: each pass waits for an event, then runs every step in order.
#pragma once

#include <functional>
#include <string>

namespace kav {

struct Tool;

// What the loop needs to know about this installation.
struct LoopConfig {
    std::string settingsPath = "kav-com.xml";
    std::string contact;
    // What this build has (its build options): the About box names what it lacks.
#ifdef KAV_WITHOUT_MQTT
    bool mqtt = false;
#else
    bool mqtt = true;
#endif
#ifdef KAV_WITHOUT_CHART
    bool chart = false;
#else
    bool chart = true;
#endif
#ifdef KAV_WITHOUT_SPREADSHEETS
    bool spreadsheets = false;
#else
    bool spreadsheets = true;
#endif
#ifdef KAV_WITHOUT_OPCUA
    bool opcua = false;
#else
    bool opcua = true;
#endif
#ifdef KAV_WITHOUT_MODBUS
    bool modbus = false;
#else
    bool modbus = true;
#endif
};

// How a pass ended: the loop goes on, the tool ends, or it ends to start again fresh.
enum class PassEnd { goOn, exit, restart };

// One pass of the main loop: wait for an event, then every step in order.
PassEnd mainLoopPass(Tool& tool, const LoopConfig& config);

// The tool's driver: starts the service, then runs passes until the operator leaves. Tells
// whether the operator asked for a restart. `afterPass`, when given, runs after every pass that
// does not end the loop (a run without a screen looks after its port and its trace there).
PassEnd runMainLoop(Tool& tool, const LoopConfig& config, const std::function<void()>& startService,
                    const std::function<void()>& afterPass = {});

}  // namespace kav
