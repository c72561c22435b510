// The headless run: the services started, and a port that did not open waited for and told once.
#include "app/headless.h"

#include <cstdio>
#include <utility>

#include "app/console_run.h"
#include "app/console_signals.h"
#include "app/tool_services.h"
#include "core/tool/port_names.h"
#include "loop/main_loop.h"
#include "loop/screen.h"
#include "settings/catalog.h"
#include "settings/setting_changes.h"

namespace kav {

namespace {

// After each pass: a port that is neither open nor waited for is waited for, and the first
// time that happens the reason goes to standard error, where a service manager keeps it. With
// reconnect switched off in the settings, only a port that failed at start is told, once.
class PortKeeper {
  public:
    // `told`: standard error has had its line already (the settings that name no port).
    PortKeeper(ConsoleRun& run, bool told) : run_(run), told_(told) {}

    void afterPass() {
        const bool firstPass = std::exchange(firstPass_, false);
        const ToolState& state = run_.state;
        // "please choose COM-Port first" speaks to somebody at the window; a service has the
        // settings file to edit instead.
        if (firstPass && !run_.portChosen()) {
            run_.tool.log(_("set the port as <comport> in the <basic> section of") + " " +
                          run_.settingsPath);
        }
        if (state.line.isRun || reconnecting(state) || state.line.mode == Mode::exit) {
            return;
        }
        const bool retry = reconnectchosen(state);
        if (!told_ && (retry || firstPass)) {
            told_ = true;
            std::fprintf(stderr, "kav-setup: %s: %s\n", run_.portProblem().c_str(),
                         retry ? "trying again every 2 s"
                               : "not tried again, as <reconnect> in the settings says");
        }
        if (retry) {
            waitforport(run_.tool);
        }
    }

  private:
    ConsoleRun& run_;
    bool told_;
    bool firstPass_ = true;
};

}  // namespace

int runHeadless(const std::vector<std::string>& arguments, const std::string& contact) {
    // A service's standard output is a pipe: each line goes out when it is written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ConsoleRun run(arguments, stdout, {});
    const bool settingsTold = run.reportSettings();
    run.showStartMessage();
    run.takeValuesFromSettings();
    reconnectByDefault({run.state.extendedsettings, run.state.extendedValues.choices});
    // The start-up connect of the window's quickstart, whether or not the device is there yet.
    run.state.line.askQuickstart(true);
    run.tool.debug("Headless start in " + run.state.workingdirectory);

    ToolServices services(run.tool, run.settingsPath, {});
    PortKeeper keeper(run, settingsTold && !run.portChosen());
    runMainLoop(
        run.tool, {run.settingsPath, contact}, [&] { services.start(); },
        [&] {
            keeper.afterPass();
            if (takeTraceReopenRequest()) {
                run.trace.reopen();
                run.tool.debug("Debug trace reopened on SIGHUP");
            }
        });
    // A language switch has no menu here: any end is the end.
    return 0;
}

}  // namespace kav
