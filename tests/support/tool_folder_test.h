// A fixture for tests of the real binary in a folder of its own: the scratch folder as the
// working directory, the simulated scale, settings with the feed on a free loopback port, and
// the tool started headless with its trace.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/process.h"
#include "support/simulated_scale.h"

namespace kav::testing {

class ToolFolderTest : public ::testing::Test {
  protected:
    // A tool started from a test has no screen.
    static inline const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY",
                                                              "QT_QPA_PLATFORM"};

    void SetUp() override { port = freeLoopbackPort(); }

    std::string home() const { return scratch.path().string(); }
    std::string file(const std::string& name) const { return (scratch.path() / name).string(); }
    std::string trace() const { return readFile(file("debug.txt")); }
    std::string database() const { return file("kav-history.sqlite"); }

    void startScale(const std::vector<std::string>& options) {
        scale = std::make_unique<SimulatedScale>(home(), options);
    }
    // The settings for the scale, the datalogger's interval and the folder (the working
    // directory unless named), the feed on the test's port.
    void writeSettings(int loginterval, const std::string& folder = {}) {
        writeFile(file("kav-com.xml"),
                  settingsFor(scale->link(), folder.empty() ? home() : folder, "9600", loginterval,
                              "<feed><bind>127.0.0.1</bind><port>" + std::to_string(port) +
                                  "</port></feed>"));
    }
    std::unique_ptr<Process> start(std::vector<std::string> arguments = {"--headless"}) {
        arguments.insert(arguments.begin(), {KAV_SETUP_BINARY, "-debug"});
        return std::make_unique<Process>(arguments, home(), noDisplay);
    }
    // A headless run once its feed serves.
    std::unique_ptr<Process> startServing() {
        auto tool = start();
        EXPECT_TRUE(eventually([&] {
            return tool->output().find("serving at") != std::string::npos;
        })) << tool->output()
            << tool->errors();
        return tool;
    }
    // A run that takes in what the files hold and stops as a service does.
    void startAndStop() {
        auto tool = startServing();
        EXPECT_EQ(tool->terminate(), 0) << tool->errors();
    }
    std::string fetch(const std::string& path) {
        Process curl({"/usr/bin/curl", "-s", "http://127.0.0.1:" + std::to_string(port) + path},
                     home());
        eventually([&] { return !curl.running(); }, std::chrono::seconds(30));
        return curl.output();
    }

    ScratchDir scratch;
    int port = 0;
    std::unique_ptr<SimulatedScale> scale;
};

}  // namespace kav::testing
