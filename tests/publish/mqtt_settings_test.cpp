// The <mqtt> settings: good values as the client library takes them, bad ones named with MQTT
// left off, password files and variables, and the status line's broker part.
#include "settings/mqtt_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "publish/mqtt_start.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

ExtendedSettings withMqtt(std::vector<XmlElement> children) {
    return {{"theme", "dark", {}}, {"mqtt", "", std::move(children)}};
}

TEST(MqttSettings, NoElementLeavesMqttOffWithoutAWord) {
    const MqttSettingsRead read = readMqttSettings({{"feed", "", {}}}, "secret");
    EXPECT_FALSE(read.settings);
    EXPECT_EQ(read.problem, "");
}

struct GoodCase {
    const char* what;
    std::vector<XmlElement> children;
    const char* environmentPassword;
    MqttSettings expected;
};

// Catches addresses taken wrongly (default ports, schemes, TLS), ids not derived from the
// topic, and a password from the wrong source.
TEST(MqttSettings, GoodValuesAreTakenAsTheClientLibraryWantsThem) {
    ScratchDir scratch;
    writeFile(scratch.file("password"), "from file\r\nsecond line\n");
    writeFile(scratch.file("ca.pem"), "-----BEGIN CERTIFICATE-----\n");
    const GoodCase cases[] = {
        {"a broker and a topic alone",
         {{"broker", "tcp://broker.local:1883", {}}, {"topic", "plant/line-1/scale", {}}},
         nullptr,
         {"tcp://broker.local:1883", "plant/line-1/scale", "plant-line-1-scale", "", "", false,
          ""}},
        {"mqtt:// without a port, values in blanks",
         {{"broker", "  mqtt://10.0.0.5 \n", {}},
          {"topic", " hall/7 ", {}},
          {"clientid", "scale-7", {}}},
         "ignored without a user",
         {"tcp://10.0.0.5:1883", "hall/7", "scale-7", "", "", false, ""}},
        {"ssl:// takes TLS and its port",
         {{"broker", "ssl://broker", {}}, {"topic", "t", {}}, {"tls", "True", {}}},
         nullptr,
         {"ssl://broker:8883", "t", "t", "", "", true, ""}},
        {"tls True over tcp:// with its own port and a CA file",
         {{"broker", "tcp://broker:1884", {}},
          {"topic", "t", {}},
          {"tls", "True", {}},
          {"cafile", scratch.file("ca.pem"), {}}},
         nullptr,
         {"ssl://broker:1884", "t", "t", "", "", true, scratch.file("ca.pem")}},
        {"IPv6 address, password from the environment",
         {{"broker", "tcp://[::1]:1885", {}}, {"topic", "t", {}}, {"username", "scale", {}}},
         "from environment",
         {"tcp://[::1]:1885", "t", "t", "scale", "from environment", false, ""}},
        {"password file before the environment, its first line",
         {{"broker", "tcp://b", {}},
          {"topic", "t", {}},
          {"username", "scale", {}},
          {"passwordfile", scratch.file("password"), {}}},
         "from environment",
         {"tcp://b:1883", "t", "t", "scale", "from file", false, ""}},
    };
    for (const GoodCase& test : cases) {
        const MqttSettingsRead read =
            readMqttSettings(withMqtt(test.children), test.environmentPassword);
        EXPECT_EQ(read.problem, "") << test.what;
        ASSERT_TRUE(read.settings) << test.what;
        EXPECT_EQ(*read.settings, test.expected) << test.what;
    }
}

struct BadCase {
    std::vector<XmlElement> children;
    const char* named;  // what the problem must name
};

// Catches a bad value taken anyway, a problem that does not say which value, and a password
// that finds its way into a log line.
TEST(MqttSettings, ABadValueIsNamedAndLeavesMqttOff) {
    ScratchDir scratch;
    writeFile(scratch.file("empty"), "\n");
    writeFile(scratch.file("ca.pem"), "-----BEGIN CERTIFICATE-----\n");
    writeFile(scratch.file("long"), std::string(70000, 'p') + "\n");
    // 100 MB without a line end, sparse: only what is read costs anything.
    writeFile(scratch.file("huge"), "");
    std::filesystem::resize_file(scratch.file("huge"), 100'000'000);
    const auto passwordFile = [&](const std::string& name) {
        return std::vector<XmlElement>{{"broker", "tcp://b:1883", {}},
                                       {"topic", "t", {}},
                                       {"username", "u", {}},
                                       {"passwordfile", name, {}}};
    };
    const XmlElement topic{"topic", "t", {}};
    const XmlElement broker{"broker", "tcp://b:1883", {}};
    const BadCase cases[] = {
        {{topic}, "<mqtt><broker> \"\""},
        {{{"broker", "ftp://b", {}}, topic}, "\"ftp://b\""},
        {{{"broker", "broker.local:1883", {}}, topic}, "\"broker.local:1883\""},
        {{{"broker", "tcp://", {}}, topic}, "<broker>"},
        {{{"broker", "tcp://b:0", {}}, topic}, "\"tcp://b:0\""},
        {{{"broker", "tcp://b:65536", {}}, topic}, "\"tcp://b:65536\""},
        {{{"broker", "tcp://b:", {}}, topic}, "\"tcp://b:\""},
        {{{"broker", "tcp://b:18x", {}}, topic}, "\"tcp://b:18x\""},
        {{{"broker", "tcp://b/path", {}}, topic}, "\"tcp://b/path\""},
        {{{"broker", "tcp://user@b", {}}, topic}, "\"tcp://user@b\""},
        {{{"broker", "tcp://[::1", {}}, topic}, "\"tcp://[::1\""},
        {{broker}, "<mqtt><topic> \"\""},
        {{broker, {"topic", "plant/+/scale", {}}}, "\"plant/+/scale\""},
        {{broker, {"topic", "plant/#", {}}}, "\"plant/#\""},
        {{broker, {"topic", "$SYS/scale", {}}}, "\"$SYS/scale\""},
        {{broker, {"topic", "plant/", {}}}, "\"plant/\""},
        {{broker, {"topic", std::string(201, 'a'), {}}}, "<topic>"},
        {{broker, topic, {"clientid", "line 1", {}}}, "\"line 1\""},
        {{broker, topic, {"clientid", std::string(65, 'c'), {}}}, "<clientid>"},
        {{broker, topic, {"tls", "yes", {}}}, "<tls> \"yes\""},
        {{{"broker", "ssl://b", {}}, topic, {"tls", "False", {}}}, "<tls> \"False\""},
        {{broker, topic, {"username", "a\tb", {}}}, "<username>"},
        {{broker, topic, {"username", "u", {}}, {"passwordfile", scratch.file("none"), {}}},
         "cannot be read"},
        {{broker, topic, {"username", "u", {}}, {"passwordfile", scratch.file("empty"), {}}},
         "holds no password"},
        {{broker, topic, {"passwordfile", scratch.file("empty"), {}}}, "without <username>"},
        {passwordFile(scratch.path().string()), "is no regular file"},
        {passwordFile(scratch.file("long")), "longer than 65535 bytes"},
        {passwordFile(scratch.file("huge")), "longer than 65535 bytes"},
        {{broker, topic, {"username", "u", {}}, {"password", "s3cret-in-file", {}}}, "<password>"},
        {{broker, topic, {"cafile", scratch.file("ca.pem"), {}}}, "without TLS"},
        {{broker, topic, {"tls", "True", {}}, {"cafile", scratch.file("none.pem"), {}}},
         "is no file"},
        {{broker, topic, {"qos", "2", {}}}, "<mqtt><qos>"},
    };
    for (const BadCase& test : cases) {
        const MqttSettingsRead read = readMqttSettings(withMqtt(test.children), "s3cret");
        EXPECT_FALSE(read.settings) << test.named;
        EXPECT_NE(read.problem.find(test.named), std::string::npos)
            << read.problem << " does not name " << test.named;
        EXPECT_EQ(read.problem.find("s3cret"), std::string::npos) << read.problem;
    }
}

// The text is read at load, the password file and the CA file when MQTT starts: of two bad
// values the one the element's order meets first is named all the same.
TEST(MqttSettings, OfTwoBadValuesTheFirstInTheElementsOrderIsNamed) {
    ScratchDir scratch;
    const XmlElement broker{"broker", "tcp://b", {}};
    const XmlElement topic{"topic", "t", {}};
    const XmlElement user{"username", "u", {}};
    const XmlElement noPassword{"passwordfile", scratch.file("none"), {}};
    const XmlElement badSize{"maxmessage", "12", {}};
    const struct {
        std::vector<XmlElement> children;
        const char* named;
    } cases[] = {
        {{broker, topic, user, noPassword, badSize}, "cannot be read"},
        {{broker, topic, user, noPassword, {"cafile", "ca.pem", {}}}, "cannot be read"},
        {{broker, {"topic", "#", {}}, user, noPassword}, "<mqtt><topic>"},
        {{broker, topic, noPassword, badSize}, "without <username>"},
        {{broker, topic, {"cafile", "ca.pem", {}}, badSize}, "without TLS"},
        {{broker, topic, {"tls", "True", {}}, {"cafile", scratch.file("none.pem"), {}}, badSize},
         "is no file"},
    };
    for (const auto& test : cases) {
        const MqttText text = readMqttText(withMqtt(test.children));
        EXPECT_TRUE(text.present);
        const MqttSettingsRead read = completeMqttSettings(text, nullptr);
        EXPECT_FALSE(read.settings) << test.named;
        EXPECT_NE(read.problem.find(test.named), std::string::npos)
            << read.problem << " does not name " << test.named;
    }
    // The load reads no file: a password file that is not there is found out at the start.
    EXPECT_EQ(readMqttText(withMqtt({broker, topic, user, noPassword})).problem, "");
}

// A FIFO would block start-up until something writes to it; it is refused at once. Should
// the read block, the test opens the other end so that it ends instead of hanging.
TEST(MqttSettings, APasswordFifoIsRefusedWithoutWaiting) {
    ScratchDir scratch;
    const std::string fifo = scratch.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto read = std::async(std::launch::async, [&] {
        return readMqttSettings(withMqtt({{"broker", "tcp://b:1883", {}},
                                          {"topic", "t", {}},
                                          {"username", "u", {}},
                                          {"passwordfile", fifo, {}}}),
                                nullptr);
    });
    if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "reading the password waits on the FIFO";
        std::ofstream{fifo} << "unblock\n";
    }
    const MqttSettingsRead result = read.get();
    EXPECT_FALSE(result.settings);
    EXPECT_NE(result.problem.find("is no regular file"), std::string::npos) << result.problem;
}

TEST(MqttSettings, AnEnvironmentPasswordLongerThanMqttCarriesIsRefused) {
    const std::string password(65536, 'p');
    const MqttSettingsRead read = readMqttSettings(
        withMqtt({{"broker", "tcp://b", {}}, {"topic", "t", {}}, {"username", "u", {}}}),
        password.c_str());
    EXPECT_FALSE(read.settings);
    EXPECT_NE(read.problem.find("KAV_MQTT_PASSWORD is longer than 65535"), std::string::npos);
}

TEST(MqttStatus, TheStatusLinesPartInTheOperatorsLanguage) {
    EXPECT_EQ(brokerstatus({true, 0}), "broker connected");
    EXPECT_EQ(brokerstatus({false, 3}), "broker not connected, 3 messages waiting");
    EXPECT_EQ(brokerstatus({true, 1}), "broker connected, 1 messages waiting");
}

}  // namespace
}  // namespace kav::testing
