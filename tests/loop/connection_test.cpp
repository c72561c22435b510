// Connect's open: no frame continued across a close, and a failed open that says what to do.
#include "loop/connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/tool/constants.h"
#include "core/tool/tool.h"
#include "session/receive_engine.h"
#include "support/frames.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

// Catches a held frame text that glues what the old line sent to the first frame after the
// next open.
TEST(Connection, AFrameCutOffByAClosedPortIsNotContinuedAfterTheNextOpen) {
    WindowEvent press{
        Element::connect, false,
        std::map<Element, std::string>{{Element::comport, "COM3"}, {Element::channel, "01"}}};
    const std::pair<const char*, std::function<void(Harness&)>> losses[] = {
        {"Disconnect", [&](Harness& f) { connectordisconnect(f.tool, press); }},
        {"silence time-out",
         [](Harness& f) {
             f.port.feedSilence(comtimeout);
             readData(f.room());
         }},
    };
    for (const auto& [name, lose] : losses) {
        SCOPED_TRACE(name);
        Harness fresh;
        fresh.connect();
        fresh.state.settings.set("channel", "01");
        // Half a frame, and NULs enough to end the call before the frame does.
        fresh.port.feed(liveFrame('0', "   250").substr(0, 13) + std::string(115, '\0'));
        readData(fresh.room());
        ASSERT_EQ(fresh.state.line.receivestring.size(), 13u);

        lose(fresh);
        EXPECT_FALSE(fresh.state.line.isRun);
        connectordisconnect(fresh.tool, press);
        ASSERT_TRUE(fresh.state.line.isRun);
        fresh.port.feed(onLine(liveFrame('0', "   300")));
        fresh.drain();
        EXPECT_EQ(fresh.state.line.weight, "300");
    }
}

// Catches a failed open that leaves the operator guessing: a device the user may not open or
// one another program holds gets a second line that says what to do; a missing one does not.
TEST(Connection, AFailedOpenSaysWhyWhenTheOperatorCanCureIt) {
    using ::testing::ElementsAreArray;
    const std::pair<PortError::Kind, std::vector<std::string>> cases[] = {
        {PortError::Kind::other, {"opening COM7", "COM error"}},
        {PortError::Kind::permission,
         {"opening COM7", "COM error",
          "Permission denied: add the user to the dialout group and log in again"}},
        {PortError::Kind::busy,
         {"opening COM7", "COM error",
          "Port busy: close the other program that uses it and connect again"}},
    };
    for (const auto& [kind, lines] : cases) {
        SCOPED_TRACE(static_cast<int>(kind));
        Harness h;
        h.port.failOpen = true;
        h.port.openFailure = kind;
        const WindowEvent press{Element::connect, false,
                                std::map<Element, std::string>{{Element::comport, "COM7"}}};
        connectordisconnect(h.tool, press);
        EXPECT_THAT(h.logLines(), ElementsAreArray(lines));
        EXPECT_FALSE(h.state.line.isRun);
        EXPECT_EQ(h.window[Element::connect].text, "Connect");
    }
}

}  // namespace
}  // namespace kav::testing
