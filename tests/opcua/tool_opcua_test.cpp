// The real kav-setup binary serving the scale over OPC UA, against kav-scale-sim, seen through a
// client nobody here wrote (node-opcua, in tests/opcua/opcua-client.js): the scale found by its
// type, its weight, data changes, a silent scale, the methods' user and a bind beyond loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>

#include "feed/feed_client.h"
#include "support/harness.h"
#include "support/process.h"
#include "support/simulated_scale.h"

namespace kav::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What one run of the client left: its exit code (-1 when it had to be stopped), its JSON lines
// and its errors.
struct ClientRun {
    int exitCode = -1;
    std::vector<QJsonObject> lines;
    std::string output;
    std::string errors;
};

std::vector<QJsonObject> jsonLines(const std::string& output) {
    std::vector<QJsonObject> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    }
    return lines;
}

// Whether something accepts TCP connections on `address`:`port`.
bool listening(const std::string& address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return connected;
}

double epochMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class ToolOpcuaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(scratch.file("password"), "Waage-7\n");
        writeFile(scratch.file("wrong-password"), "Waage-8\n");
    }

    // The tool on the simulated scale, its feed on a free port and its OPC UA server on `bind`;
    // returns once the server accepts connections.
    void startTool(const std::string& bind) {
        bind_ = bind;
        const std::string extended = "<feed><bind>127.0.0.1</bind><port>" +
                                     std::to_string(feedPort) + "</port></feed><opcua><port>" +
                                     std::to_string(opcuaPort) + "</port><bind>" + bind +
                                     "</bind><username>operator</username><passwordfile>" +
                                     scratch.file("password") + "</passwordfile></opcua>";
        writeFile(scratch.file("kav-com.xml"),
                  settingsFor(scale->link() + " - simulated scale", scratch.path().string(), "9600",
                              0, extended));
        tool = std::make_unique<Process>(std::vector<std::string>{KAV_SETUP_BINARY, "-debug"},
                                         scratch.path().string(),
                                         std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(
            eventually([&] { return listening(bind, opcuaPort) || !tool->running(); }, 20s) &&
            tool->running())
            << tool->errors() << debugTrace();
    }
    std::string endpoint() const { return "opc.tcp://" + bind_ + ":" + std::to_string(opcuaPort); }
    std::string debugTrace() const { return readFile(scratch.file("debug.txt")); }
    bool traced(const std::string& text) const {
        return debugTrace().find(text) != std::string::npos;
    }

    // The client on the tool's endpoint, bounded by `limit`; `whileRunning` is called on each
    // poll with what it printed so far.
    ClientRun runClient(const std::vector<std::string>& arguments,
                        const std::function<void(const std::string&)>& whileRunning = {},
                        std::chrono::milliseconds limit = 60s) {
        std::vector<std::string> command{KAV_NODE_EXECUTABLE, KAV_OPCUA_CLIENT, endpoint()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        Process client(command, scratch.path().string(),
                       std::vector<std::string>{"KAV_NODE_OPCUA=" KAV_NODE_OPCUA});
        const bool ended = eventually(
            [&] {
                if (whileRunning) {
                    whileRunning(client.output());
                }
                return !client.running();
            },
            limit);
        ClientRun run;
        const int code = client.terminate();
        run.exitCode = ended ? code : -1;
        run.output = client.output();
        run.errors = client.errors();
        run.lines = jsonLines(run.output);
        return run;
    }
    std::vector<std::string> asUser(const std::string& passwordFile = "password") const {
        return {"--user", "operator", "--password-file", scratch.file(passwordFile)};
    }

    // The feed's latest weight once the scale shows `weight` and stands still.
    bool feedShows(double weight) {
        FeedClient feed(feedPort);
        const QJsonObject latest =
            QJsonDocument::fromJson(QByteArray::fromStdString(bodyOf(feed.get("/api/latest"))))
                .object();
        return latest["weight"].toDouble() == weight && latest["stable"].toBool();
    }

    ScratchDir scratch;
    std::unique_ptr<SimulatedScale> scale = std::make_unique<SimulatedScale>(
        scratch.path().string(), std::vector<std::string>{"--rate", "10", "--decimals", "2"});
    int feedPort = freeLoopbackPort();
    int opcuaPort = freeLoopbackPort();
    std::unique_ptr<Process> tool;

  private:
    std::string bind_;
};

TEST_F(ToolOpcuaTest, TheScaleIsFoundByItsTypeAndReadsAsTheFeed) {
    scale->say("load 1234");
    startTool("127.0.0.1");
    ASSERT_TRUE(eventually([&] { return feedShows(12.34); }, 20s)) << debugTrace();

    const ClientRun found = runClient({"find-scale"});
    ASSERT_EQ(found.exitCode, 0) << found.errors;
    ASSERT_EQ(found.lines.size(), 1u) << found.output;
    const QJsonObject scaleNode = found.lines[0];
    EXPECT_EQ(scaleNode["browseName"].toString(), "Scale");
    EXPECT_EQ(scaleNode["browseNamespace"].toString(), "urn:kav-setup:scale");
    EXPECT_EQ(scaleNode["machinesReference"].toString(), "Organizes");

    // Anonymous reading, as every client may.
    const ClientRun read = runClient({"read"});
    ASSERT_EQ(read.exitCode, 0) << read.errors;
    ASSERT_EQ(read.lines.size(), 1u) << read.output;
    const QJsonObject values = read.lines[0]["values"].toObject();
    const QJsonObject gross = values["CurrentWeight.Gross"].toObject();
    EXPECT_EQ(gross["status"].toString(), "Good");
    EXPECT_DOUBLE_EQ(gross["value"].toDouble(), 12.34);
    const QJsonObject weight = values["CurrentWeight"].toObject()["value"].toObject();
    EXPECT_DOUBLE_EQ(weight["Gross"].toDouble(), 12.34);
    EXPECT_DOUBLE_EQ(weight["Net"].toDouble(), 12.34);
    EXPECT_DOUBLE_EQ(weight["Tare"].toDouble(), 0);
    EXPECT_TRUE(values["CurrentWeight.WeightStable"].toObject()["value"].toBool());
    EXPECT_EQ(values["CurrentWeight.EngineeringUnits"]
                  .toObject()["value"]
                  .toObject()["DisplayName"]
                  .toString(),
              "kg");
    for (const char* property : {"Manufacturer", "Model", "SerialNumber", "SoftwareRevision",
                                 "DeviceClass", "HardwareRevision", "CurrentWeight.TareMode"}) {
        EXPECT_EQ(values[property].toObject()["status"].toString().toStdString(), "Good")
            << property;
    }
    // No record yet (the tool logs none here): the registered weight waits for its first.
    EXPECT_EQ(values["RegisteredWeight.WeightId"].toObject()["status"].toString().toStdString(),
              "BadWaitingForInitialData");
    // Still the same weight on the feed: the two agree on one reading, not by chance.
    EXPECT_TRUE(feedShows(12.34));
}

TEST_F(ToolOpcuaTest, ASubscriberGetsTheWeightsChanges) {
    scale->say("load 1000");
    startTool("127.0.0.1");
    ASSERT_TRUE(eventually([&] { return feedShows(10.0); }, 20s)) << debugTrace();

    // The first data change is the value at the start; each further load is a change.
    std::size_t loadsPut = 0;
    const ClientRun run =
        runClient({"subscribe", "--count", "3", "--timeout", "30"}, [&](const std::string& output) {
            const std::size_t lines =
                static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
            if (lines > loadsPut && loadsPut < 2) {
                ++loadsPut;
                scale->say("load " + std::to_string(1000 + 1000 * loadsPut));
            }
        });
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(run.lines.size(), 3u) << run.output;
    EXPECT_DOUBLE_EQ(run.lines[0]["value"].toDouble(), 10.0);
    double previousValue = 0;
    double previousReceived = 0;
    for (const QJsonObject& change : run.lines) {
        EXPECT_EQ(change["status"].toString(), "Good");
        // The loads only go up: each change is a heavier reading, on its way to 30.00.
        EXPECT_GT(change["value"].toDouble(), previousValue);
        EXPECT_LE(change["value"].toDouble(), 30.0);
        EXPECT_FALSE(change["sourceTimestamp"].toString().isEmpty());
        EXPECT_GE(change["receivedAt"].toDouble(), previousReceived);
        previousValue = change["value"].toDouble();
        previousReceived = change["receivedAt"].toDouble();
    }
}

TEST_F(ToolOpcuaTest, GrossTurnsBadWithinThreeSecondsOfASilentScale) {
    scale->say("load 1234");
    startTool("127.0.0.1");
    ASSERT_TRUE(eventually([&] { return feedShows(12.34); }, 20s)) << debugTrace();

    // The scale goes silent once the watch has read Gross as good.
    double silentAt = 0;
    const ClientRun run = runClient({"watch-bad", "--timeout", "20"}, [&](const std::string& out) {
        if (silentAt == 0 && out.find("\"watching\"") != std::string::npos) {
            scale->say("silence 30");
            silentAt = epochMs();
        }
    });
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(run.lines.size(), 2u) << run.output;
    EXPECT_EQ(run.lines[0]["status"].toString(), "Good");
    EXPECT_EQ(run.lines[1]["status"].toString(), "BadCommunicationError");
    const double tookMs = run.lines[1]["badAt"].toDouble() - silentAt;
    // Stale after two seconds without a frame, seen by a read every 100 ms.
    EXPECT_GT(tookMs, 1500) << run.output;
    EXPECT_LT(tookMs, 3000) << run.output;
}

TEST_F(ToolOpcuaTest, SetTareReachesTheScaleForTheUserAlone) {
    startTool("127.0.0.1");
    ASSERT_TRUE(eventually([&] { return traced("Weight: "); }, 20s)) << debugTrace();

    struct Refused {
        const char* what;
        std::vector<std::string> identity;
        int exitCode;
        const char* status;
    };
    // An anonymous session's call is refused by the server; a wrong password gets no session.
    for (const Refused& c :
         {Refused{"anonymous", {}, 2, nullptr},
          Refused{"wrong password", asUser("wrong-password"), 1, "BadUserAccessDenied"}}) {
        std::vector<std::string> arguments{"call", "SetTare"};
        arguments.insert(arguments.end(), c.identity.begin(), c.identity.end());
        const ClientRun run = runClient(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.output << run.errors;
        if (c.status != nullptr) {
            EXPECT_NE(run.errors.find(c.status), std::string::npos) << c.what << ": " << run.errors;
        } else {
            ASSERT_EQ(run.lines.size(), 1u) << c.what << ": " << run.output;
            EXPECT_TRUE(run.lines[0]["status"].toString().startsWith("Bad")) << c.what;
        }
    }
    EXPECT_EQ(scale->events().find("sim: tare"), std::string::npos) << scale->events();

    const ClientRun run = runClient([&] {
        std::vector<std::string> arguments{"call", "SetTare"};
        const std::vector<std::string> user = asUser();
        arguments.insert(arguments.end(), user.begin(), user.end());
        return arguments;
    }());
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    ASSERT_EQ(run.lines.size(), 1u) << run.output;
    EXPECT_EQ(run.lines[0]["status"].toString(), "Good");
    EXPECT_TRUE(
        eventually([&] { return scale->events().find("sim: tare") != std::string::npos; }, 5s))
        << scale->events();
    // One press for the one call that was allowed: the refused ones were not carried out late.
    const std::string trace = debugTrace();
    std::size_t presses = 0;
    for (std::size_t at = trace.find("Tara pressed"); at != std::string::npos;
         at = trace.find("Tara pressed", at + 1)) {
        ++presses;
    }
    EXPECT_EQ(presses, 1u) << trace;
}

TEST_F(ToolOpcuaTest, ABindBeyondLoopbackServesATrustedClientOnlyWithEncryption) {
    // 127.0.0.2 is loopback to the system but not to the server: it asks for encryption.
    startTool("127.0.0.2");

    const ClientRun endpoints = runClient({"endpoints"});
    ASSERT_EQ(endpoints.exitCode, 0) << endpoints.errors;
    ASSERT_FALSE(endpoints.lines.empty());
    for (const QJsonObject& e : endpoints.lines) {
        EXPECT_EQ(e["securityMode"].toString(), "SignAndEncrypt") << endpoints.output;
    }
    const ClientRun plain = runClient({"read"});
    EXPECT_EQ(plain.exitCode, 1) << plain.output;

    // The client's certificate is refused and kept in pki/rejected/ beside the history until an
    // operator moves it to pki/trusted/.
    const std::vector<std::string> encrypted{"read", "--security", "SignAndEncrypt", "--pki",
                                             scratch.file("client-pki")};
    const ClientRun refused = runClient(encrypted);
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    const fs::path rejected = scratch.path() / "pki" / "rejected";
    ASSERT_TRUE(eventually([&] { return fs::exists(rejected) && !fs::is_empty(rejected); }, 5s))
        << "the tool " << (tool->running() ? "runs" : "ended") << ": " << tool->errors();
    ASSERT_TRUE(tool->running()) << tool->errors();
    for (const fs::directory_entry& entry : fs::directory_iterator(rejected)) {
        fs::rename(entry.path(), scratch.path() / "pki" / "trusted" / entry.path().filename());
    }

    const ClientRun trusted = runClient(encrypted);
    ASSERT_EQ(trusted.exitCode, 0) << trusted.errors;
    ASSERT_EQ(trusted.lines.size(), 1u) << trusted.output;
    EXPECT_EQ(trusted.lines[0]["values"]
                  .toObject()["CurrentWeight.Gross"]
                  .toObject()["status"]
                  .toString(),
              "Good");
}

}  // namespace
}  // namespace kav::testing
