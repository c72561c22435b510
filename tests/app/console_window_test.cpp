// The window of a run without a screen: what reaches the service's log, and what the loop's
// questions get for an answer when nobody is there to give one.
#include "app/console_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/fake_clock.h"

namespace kav::testing {
namespace {

using ::testing::ElementsAre;

// The stream's text so far.
class CapturedStream {
  public:
    CapturedStream() : stream_(open_memstream(&buffer_, &size_)) {}
    ~CapturedStream() {
        std::fclose(stream_);
        std::free(buffer_);
    }
    std::FILE* stream() { return stream_; }
    std::string text() {
        std::fflush(stream_);
        return std::string(buffer_, size_);
    }

  private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_;
};

// Catches a log that comes out newest first (as the pane shows it), lines without their time,
// and a multi-line message that breaks the one-line-per-event form a journal reads.
TEST(ConsoleWindow, LogLinesComeOldestFirstEachWithItsIsoTime) {
    FakeClock clock(1797268000.125);  // 2026-12-14T17:06:40.125 UTC
    CapturedStream out;
    ConsoleWindow window(clock, out.stream(), {});
    window.setText(Element::message, "second\nfirst\n");
    window.prependText(Element::message, "third\n");
    window.setText(Element::status, "not connected");  // not a log line
    window.messageBox("KAV-Setup-Tool", "two\nlines");
    EXPECT_EQ(out.text(),
              "2026-12-14T17:06:40.125+00:00 first\n"
              "2026-12-14T17:06:40.125+00:00 second\n"
              "2026-12-14T17:06:40.125+00:00 third\n"
              "2026-12-14T17:06:40.125+00:00 KAV-Setup-Tool: two lines\n");
    EXPECT_THAT(window.logLines(),
                ElementsAre("first", "second", "third", "KAV-Setup-Tool: two lines"));
}

// Catches a service that would hang on a question, or a delete that nobody asked for.
TEST(ConsoleWindow, QuestionsGetTheAnswersTheCommandLineGave) {
    FakeClock clock;
    CapturedStream out;
    ConsoleWindow service(clock, out.stream(), {});
    EXPECT_TRUE(service.askYesNo("KAV-Setup-Tool", "Exit anyway?"));
    EXPECT_FALSE(service.askYesNoDefaultNo("Delete all Data", "Delete?"));
    ConsoleWindow readOutAndDelete(clock, out.stream(), {.exitAnyway = true, .deleteAll = true});
    EXPECT_TRUE(readOutAndDelete.askYesNoDefaultNo("Delete all Data", "Delete?"));
    EXPECT_THAT(service.logLines(),
                ElementsAre("KAV-Setup-Tool: Exit anyway? yes", "Delete all Data: Delete? no"));
}

// Catches pressed keys that lose their order or their values, and a stop that is not final.
TEST(ConsoleWindow, PressedKeysComeInOrderWithTheValuesThenTheCloseStays) {
    FakeClock clock;
    CapturedStream out;
    ConsoleWindow window(clock, out.stream(), {});
    window.setValues(
        {{Element::comport, "/dev/ttyUSB0"}, {Element::channel, "01"}, {Element::folder, "/data"}});
    window.push(Element::connect);
    window.push(Element::read);
    const WindowEvent connect = window.read(100);
    EXPECT_TRUE(connect.is(Element::connect));
    EXPECT_EQ(connect.value(Element::comport), "/dev/ttyUSB0");
    EXPECT_TRUE(window.read(100).is(Element::read));
    window.requestClose();
    EXPECT_TRUE(window.read(100).closed);
    EXPECT_TRUE(window.read(100).closed);
}

}  // namespace
}  // namespace kav::testing
