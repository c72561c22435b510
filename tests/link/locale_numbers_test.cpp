// Number texts under a desktop locale whose decimal separator is the comma: the C library's
// locale must not reach a weight the tool shows, writes, serves or sums.
#include <gtest/gtest.h>

#include <string>

#include "core/tool/decimal.h"
#include "core/tool/float_text.h"
#include "link/live_frame.h"
#include "records/stored_record.h"
#include "support/frames.h"
#include "support/locales.h"

namespace kav::testing {
namespace {

TEST(LocaleNumbers, EveryNumberTextKeepsThePoint) {
    for (const std::string locale : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
        const ProcessLocale set(locale);
        if (!set.active()) {
            GTEST_SKIP() << "no locale sources for " << locale;
        }
        EXPECT_EQ(scaledWeightText("   123", 1), "12.3") << locale;
        EXPECT_EQ(scaledWeightText("-00050", 2), "-0.50") << locale;
        EXPECT_EQ(shortestFloatText(1765432109.25), "1765432109.25") << locale;
        EXPECT_EQ((*Decimal::parse("12.34") + *Decimal::parse("0.1")).text(), "12.44") << locale;
        EXPECT_EQ(storedRecordRow(storedRecord("AB017", "05.03.24AB", "07:04:09", '-', " 12.50",
                                               "kg", "00.05"))[3],
                  "-12.5")
            << locale;
    }
}

}  // namespace
}  // namespace kav::testing
