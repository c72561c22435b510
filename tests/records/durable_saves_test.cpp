// What is reported saved is on the disk: the disk thread's order, and the reports, the history's
// entries and the delete held back when the disk refuses a sync.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/tool/disk_work.h"
#include "core/tool/file_sync.h"
#include "link/protocol.h"
#include "records/csv_file.h"
#include "session/datalogger.h"
#include "session/journal.h"
#include "session/receive_engine.h"
#include "session/transactions.h"
#include "support/frames.h"
#include "support/harness.h"

namespace kav::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

namespace fs = std::filesystem;

// A job that holds the disk thread until the test lets it go: the disk is slow.
class SlowDisk {
  public:
    DiskWork::Job job() {
        return [this] {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return released_; });
        };
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

// Catches a disk thread that reports out of order, off the main thread, before its job ran or
// not at all at the end of a run.
TEST(DiskWorkTest, JobsRunInOrderAndTheirReportsComeOnTheMainThreadOnlyWhenFetched) {
    DiskWork disk;
    disk.start();
    SlowDisk slow;
    std::vector<std::string> seen;
    const auto mainThread = std::this_thread::get_id();
    disk.run(slow.job(), [&](std::exception_ptr) { seen.push_back("slow"); });
    disk.run([] { throw std::runtime_error("refused"); },
             [&](std::exception_ptr failure) {
                 EXPECT_EQ(std::this_thread::get_id(), mainThread);
                 try {
                     std::rethrow_exception(failure);
                 } catch (const std::runtime_error& error) {
                     seen.push_back(error.what());
                 }
                 // A report that hands over more work: the end of a run waits for it too.
                 disk.run([] {}, [&](std::exception_ptr) { seen.push_back("after"); });
             });
    disk.deliver();
    EXPECT_THAT(seen, IsEmpty());
    EXPECT_EQ(disk.waiting(), 2u);
    slow.release();
    disk.finish();
    EXPECT_THAT(seen, ElementsAre("slow", "refused", "after"));
    EXPECT_EQ(disk.waiting(), 0u);
}

class DurableSaveTest : public ::testing::Test {
  protected:
    DurableSaveTest() {
        h.connect();
        h.state.settings.set("unit", "kg");
        h.window.inputs[Element::folder] = h.scratch.path().string();
    }
    ~DurableSaveTest() override { refuseSyncs(0, 0); }

    std::string refusal(const std::string& name) const {
        return std::string(std::strerror(EIO)) + ": " + h.scratch.file(name);
    }
    void readOut() {
        WindowEvent pressed;
        pressed.input = Element::read;
        pressed.values = h.window.inputs;
        readdata_pressed(h.room(), pressed);
        h.port.feed(onLine("OK") + onLine(storedRecord("AB001")) +
                    onLine(storedRecord("AB002") + "OK") + onLine(liveFrame()));
        h.drain();
    }
    std::vector<std::string> csvFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(h.scratch.path())) {
            if (entry.path().filename().string().find(".csv") != std::string::npos) {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    Harness h;
};

// A refused sync is a failed write: no "saved" line, no weight record for the feed, no journal
// entry, and the operator reads why.
TEST_F(DurableSaveTest, ARefusedSyncIsReportedAndNothingIsServed) {
    struct Case {
        const char* what;
        std::function<void(Harness&)> write;
        const char* file;
        const char* reported;
    };
    const Case cases[] = {
        {"datalogger",
         [](Harness& harness) {
             harness.state.settings.setLoginterval(1);
             harness.port.feed(onLine(liveFrame()));
             readData(harness.room());
         },
         "data.csv", "Error writing logfile: "},
        {"Print",
         [](Harness& harness) {
             harness.state.line.weight = "250";
             action_print(harness.room());
         },
         "KAV.csv", "File-Error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t records = h.state.weightdata.size();
        refuseSyncs(1, EIO);
        c.write(h);
        EXPECT_THAT(h.logLines(), Contains(c.reported + refusal(c.file)));
        EXPECT_THAT(h.logLines(), Not(Contains(::testing::HasSubstr("saved in"))));
        EXPECT_EQ(h.state.weightdata.size(), records);
        EXPECT_NE(h.window[Element::weight].text, "PRINT");
    }
}

// The scale's memory is the only other copy: a read-out that no folder could make durable is
// kept in memory, and Delete is refused until it is on the disk.
TEST_F(DurableSaveTest, AReadOutThatCannotBeMadeDurableIsKeptAndBlocksTheDelete) {
    h.state.workingdirectory = h.scratch.path().string();
    // The read-out's save, and the delete's try to save it first.
    refuseSyncs(2, EIO);
    readOut();
    EXPECT_THAT(h.logLines(), Contains("File-Error: " + refusal("2024-06-10-06-13-20.csv")));
    EXPECT_THAT(h.logLines(), Contains("2 dataset(s) not saved yet: kept in memory"));
    // Not even half a read-out under a read-out's name.
    EXPECT_THAT(csvFiles(), IsEmpty());
    deletedata_pressed(h.room());
    EXPECT_THAT(h.logLines(), Contains("Read-out data not saved yet: delete refused"));
    EXPECT_EQ(h.port.written().find(std::string(deletecommand)), std::string::npos);

    // The disk takes it again: the next Delete saves it first, then asks.
    h.window.defaultNoAnswer = false;
    deletedata_pressed(h.room());
    EXPECT_THAT(csvFiles(), ElementsAre("2024-06-10-06-13-20.csv"));
    EXPECT_TRUE(h.state.unsavedrows.empty());
}

// With a slow disk the line goes on, and the delete waits for the read-out's file.
TEST_F(DurableSaveTest, WhileTheDiskIsSlowTheReadOutCountsAsNotSavedYet) {
    h.state.disk.start();
    SlowDisk slow;
    h.state.disk.run(slow.job(), {});
    readOut();
    EXPECT_FALSE(h.state.unsavedrows.empty());
    EXPECT_THAT(h.logLines(), Not(Contains(::testing::HasSubstr("data saved in"))));
    deletedata_pressed(h.room());
    EXPECT_THAT(h.logLines(), Contains("Read-out data not saved yet: delete refused"));
    slow.release();
    h.state.disk.finish();
    EXPECT_TRUE(h.state.unsavedrows.empty());
    EXPECT_THAT(h.logLines(),
                Contains("data saved in " + h.scratch.file("2024-06-10-06-13-20.csv")));
}

}  // namespace
}  // namespace kav::testing
