// The real binary with a settings file it cannot read as a whole: nothing listens beyond
// loopback, MQTT stays off, and the log says why. And the feed's answers as the docs give them:
// an id of more than 64 bits is beyond the newest, HEAD is GET without the body.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/harness.h"
#include "support/process.h"

namespace kav::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// The settings of a tool that names no port (none is needed to serve), with `extended`.
std::string settingsWith(const std::string& folder, const std::string& extended) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n  <basic>\n"
           "    <language>en</language>\n    <unit>kg</unit>\n    <folder>" +
           folder + "</folder>\n    <loginterval>0</loginterval>\n  </basic>\n  <extended>" +
           extended + "</extended>\n</settings>\n";
}

// The addresses sockets listen on at `port`, as /proc/net/tcp and tcp6 give them (hex).
std::vector<std::string> listeningAddresses(int port) {
    std::vector<std::string> addresses;
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, "%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.find(':');
            if (state == "0A" && local.substr(colon + 1) == wanted) {
                addresses.push_back(local.substr(0, colon));
            }
        }
    }
    return addresses;
}

bool loopback(const std::string& hexAddress) {
    return hexAddress == "0100007F" || hexAddress == "00000000000000000000000001000000" ||
           hexAddress == "0000000000000000FFFF00000100007F";
}

// One request on a connection of its own; everything the feed sent until it closed.
std::string roundTrip(int port, const std::string& request) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(socket, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
        char buffer[65536];
        pollfd ready{socket, POLLIN, 0};
        while (::poll(&ready, 1, 5000) > 0) {
            const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(socket);
    return answer;
}

std::string get(int port, const std::string& target, const std::string& method = "GET") {
    return roundTrip(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

class FailClosedTest : public ::testing::Test {
  protected:
    std::string home() const { return scratch.path().string(); }
    std::string trace() const { return readFile(scratch.file("debug.txt")); }
    std::unique_ptr<Process> start() {
        return std::make_unique<Process>(
            std::vector<std::string>{KAV_SETUP_BINARY, "-debug", "--headless"}, home(), noDisplay);
    }

    ScratchDir scratch;
};

struct BrokenCase {
    const char* name;
    // What the extended section held before one ">" went missing.
    const char* extended;
};

class BrokenSettingsTest : public FailClosedTest,
                           public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenSettingsTest, TheFeedListensOnLoopbackOnlyAndMqttStaysOff) {
    const std::string sound = settingsWith(home(), GetParam().extended);
    std::string broken = sound;
    broken.erase(broken.find("</basic>") + 7, 1);
    writeFile(scratch.file("kav-com.xml"), broken);
    // The port is the tool's own for every run on this machine: another may still hold it.
    ASSERT_TRUE(eventually([] { return listeningAddresses(8112).empty(); }, 60s));

    auto tool = start();
    // Nothing in the file can be read, so the port is the tool's own.
    ASSERT_TRUE(
        eventually([&] { return tool->output().find("serving at") != std::string::npos; }, 20s))
        << tool->output() << tool->errors();
    EXPECT_THAT(tool->output(), HasSubstr("serving at 127.0.0.1:8112"));
    const std::vector<std::string> addresses = listeningAddresses(8112);
    ASSERT_FALSE(addresses.empty());
    for (const std::string& address : addresses) {
        EXPECT_TRUE(loopback(address)) << "listening on " << address;
    }
    // Said with the file's problems: in the log pane and on the one stderr line.
    const std::string why =
        "nothing listens beyond loopback until the file can be read: the HTTP feed on 127.0.0.1 "
        "only, MQTT off";
    EXPECT_THAT(tool->output(), HasSubstr("kav-com.xml: " + why));
    EXPECT_THAT(tool->errors(), HasSubstr(why));
    EXPECT_THAT(tool->errors(), ::testing::StartsWith("kav-setup: kav-com.xml: not well-formed"));
    EXPECT_THAT(trace(), Not(HasSubstr("MQTT connecting")));
    EXPECT_THAT(trace(), Not(HasSubstr("MQTT: publishing")));
    EXPECT_EQ(tool->terminate(), 0) << tool->errors();
    EXPECT_EQ(readFile(scratch.file("kav-com.xml")), broken);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenSettingsTest,
    ::testing::Values(
        BrokenCase{"BindOfLoopback",
                   "<feed><bind>127.0.0.1</bind></feed>"
                   "<mqtt><broker>tcp://127.0.0.1:1</broker><topic>plant/scale</topic></mqtt>"},
        BrokenCase{"NoBind",
                   "<mqtt><broker>tcp://127.0.0.1:1</broker><topic>plant/scale</topic></mqtt>"}),
    [](const auto& info) { return std::string(info.param.name); });

class FeedAnswerTest : public FailClosedTest {
  protected:
    void SetUp() override {
        port = freeLoopbackPort();
        writeFile(scratch.file("kav-com.xml"),
                  settingsWith(home(), "<feed><bind>127.0.0.1</bind><port>" + std::to_string(port) +
                                           "</port></feed>"));
        tool = start();
        ASSERT_TRUE(
            eventually([&] { return tool->output().find("serving at") != std::string::npos; }, 20s))
            << tool->output() << tool->errors();
    }
    void TearDown() override {
        if (tool) {
            EXPECT_EQ(tool->terminate(), 0) << tool->errors();
        }
    }

    int port = 0;
    std::unique_ptr<Process> tool;
};

TEST_F(FeedAnswerTest, AnIdBeyondSixtyFourBitsIsBeyondTheNewest) {
    for (const std::string since :
         {"99999999999", "99999999999999999999", "999999999999999999999999999999999999999999"}) {
        for (const std::string path : {"/api/records?since=", "/api/records?limit=5&since="}) {
            const std::string answer = get(port, path + since);
            EXPECT_THAT(answer, HasSubstr(" 409 Conflict\r\n")) << path << since;
            EXPECT_THAT(answer, HasSubstr("{\"error\": \"no such id\", \"newest\": "));
        }
    }
    EXPECT_THAT(get(port, "/api/records?since=12a"), HasSubstr(" 400 Bad Request\r\n"));
}

TEST_F(FeedAnswerTest, HeadIsAnsweredAsGetWithoutTheBody) {
    for (const std::string target : {"/", "/api/records?since=0", "/api/records?since=x",
                                     "/api/records?since=99999999999999999999", "/api/nothing"}) {
        const std::string got = get(port, target);
        const std::string head = get(port, target, "HEAD");
        const auto gotEnd = got.find("\r\n\r\n");
        const auto headEnd = head.find("\r\n\r\n");
        ASSERT_NE(gotEnd, std::string::npos) << target << ": " << got;
        ASSERT_NE(headEnd, std::string::npos) << target << ": " << head;
        // The same status and headers, the length the body has, and nothing after them.
        EXPECT_EQ(head.substr(0, head.find("\r\n")), got.substr(0, got.find("\r\n"))) << target;
        EXPECT_EQ(headEnd + 4, head.size()) << target << ": " << head;
        EXPECT_THAT(
            head, HasSubstr("Content-Length: " + std::to_string(got.size() - gotEnd - 4) + "\r\n"))
            << target << ": " << head;
        EXPECT_THAT(head, HasSubstr("Access-Control-Allow-Origin: *\r\n")) << target;
    }
    const std::string events = get(port, "/api/events", "HEAD");
    EXPECT_THAT(events, HasSubstr(" 200 OK\r\n"));
    EXPECT_THAT(events, HasSubstr("text/event-stream"));
    EXPECT_EQ(events.find("\r\n\r\n") + 4, events.size()) << events;
}

}  // namespace
}  // namespace kav::testing
