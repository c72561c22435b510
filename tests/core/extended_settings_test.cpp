// The settings' extended section: elements found and set by their path, the rest kept as it was.
#include <gtest/gtest.h>

#include "core/tool/settings_record.h"

namespace kav::testing {
namespace {

TEST(ExtendedSettings, PathsFindAndSetElementsAndKeepTheRest) {
    ExtendedSettings extended = {{"theme", "dark", {}}, {"feed", "", {{"bind", "127.0.0.1", {}}}}};
    ASSERT_NE(findElement(extended, {"feed", "bind"}), nullptr);
    EXPECT_EQ(findElement(extended, {"feed", "bind"})->text, "127.0.0.1");
    EXPECT_EQ(findElement(extended, {"feed", "port"}), nullptr);
    EXPECT_EQ(findElement(extended, {"mqtt"}), nullptr);

    setElementText(extended, {"feed", "port"}, "8113");
    setElementText(extended, {"reconnect"}, "True");
    setElementText(extended, {"theme"}, "light");
    EXPECT_EQ(extended,
              (ExtendedSettings{{"theme", "light", {}},
                                {"feed", "", {{"bind", "127.0.0.1", {}}, {"port", "8113", {}}}},
                                {"reconnect", "True", {}}}));
}

}  // namespace
}  // namespace kav::testing
