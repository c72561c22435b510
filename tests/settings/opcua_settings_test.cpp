// The <opcua> element: when the server is on, where it listens, and what a bad value does.
#include "settings/opcua_settings.h"

#include <gtest/gtest.h>

namespace kav::testing {
namespace {

ExtendedSettings opcuaWith(std::vector<XmlElement> children) {
    return {{"opcua", "", std::move(children)}};
}

TEST(OpcuaSettings, OnOnlyWhereAGoodPortIsNamedAndNeverOnAnUnmeantAddress) {
    const struct {
        const char* what;
        std::vector<XmlElement> children;
        bool listen;
        std::string bind;
        int port;
        std::vector<std::string> problems;  // the elements named
    } cases[] = {
        {"a port alone: loopback", {{"port", "4841", {}}}, true, "127.0.0.1", 4841, {}},
        {"no port: off", {{"bind", "0.0.0.0", {}}}, false, "0.0.0.0", 4840, {}},
        {"a port that is none", {{"port", "48x", {}}}, false, "127.0.0.1", 4840, {"opcua/port"}},
        {"port 0", {{"port", "0", {}}}, false, "127.0.0.1", 4840, {"opcua/port"}},
        {"a bind that is no address keeps it off",
         {{"port", "4840", {}}, {"bind", "plant-net", {}}},
         false,
         "127.0.0.1",
         4840,
         {"opcua/bind"}},
        {"localhost",
         {{"port", "4840", {}}, {"bind", "localhost", {}}},
         true,
         "127.0.0.1",
         4840,
         {}},
        {"IPv6", {{"bind", "::1", {}}, {"port", "4840", {}}}, true, "::1", 4840, {}},
        {"an unknown element is named",
         {{"port", "4840", {}}, {"pasword", "x", {}}},
         true,
         "127.0.0.1",
         4840,
         {"opcua/pasword"}},
        {"a password file without a user",
         {{"port", "4840", {}}, {"passwordfile", "/etc/pw", {}}},
         true,
         "127.0.0.1",
         4840,
         {"opcua/passwordfile"}},
        {"a user without a password file",
         {{"port", "4840", {}}, {"username", "op", {}}},
         true,
         "127.0.0.1",
         4840,
         {"opcua/username"}},
    };
    for (const auto& c : cases) {
        const OpcuaSettings read = readOpcuaSettings(opcuaWith(c.children));
        EXPECT_EQ(read.listen, c.listen) << c.what;
        EXPECT_EQ(read.bind, c.bind) << c.what;
        EXPECT_EQ(read.port, c.port) << c.what;
        std::vector<std::string> named;
        for (const SettingProblem& problem : read.problems) {
            named.push_back(problem.element);
        }
        EXPECT_EQ(named, c.problems) << c.what;
    }
    EXPECT_FALSE(readOpcuaSettings({}).listen);
}

TEST(OpcuaSettings, SecurityNoneOnlyWhenSaidAndABadWordKeepsEncryption) {
    const auto security = [](const char* text) {
        return readOpcuaSettings(opcuaWith({{"port", "4840", {}}, {"security", text, {}}}));
    };
    EXPECT_TRUE(security("none").allowNone);
    EXPECT_FALSE(security("signandencrypt").allowNone);
    const OpcuaSettings bad = security("None please");
    EXPECT_FALSE(bad.allowNone);
    ASSERT_EQ(bad.problems.size(), 1u);
    EXPECT_EQ(bad.problems.front().instead, "signandencrypt");
    EXPECT_TRUE(bad.listen);
}

TEST(OpcuaSettings, OnlyTheAddressesALocalClientNamesCountAsLoopback) {
    EXPECT_TRUE(isLoopbackBind("127.0.0.1"));
    EXPECT_TRUE(isLoopbackBind("::1"));
    for (const char* other : {"127.0.0.2", "0.0.0.0", "", "::", "192.168.1.5"}) {
        EXPECT_FALSE(isLoopbackBind(other)) << other;
    }
}

}  // namespace
}  // namespace kav::testing
