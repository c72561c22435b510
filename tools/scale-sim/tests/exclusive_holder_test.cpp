// kav-scale-sim against a holder that opens its device in exclusive mode: others are refused
// while it lives, and once it is killed the next open of the link works, as on a real port.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto patience = std::chrono::seconds(5);

// Root opens past exclusive mode, so as root every process of the line runs as nobody: the
// refusal is then the one an operator's tool meets.
struct Operator {
    bool switches = ::geteuid() == 0;
    uid_t uid = 65534;
    gid_t gid = 65534;

    Operator() {
        if (const passwd* nobody = ::getpwnam("nobody")) {
            uid = nobody->pw_uid;
            gid = nobody->pw_gid;
        }
    }
    // In a child only: false when the switch failed.
    bool become() const {
        return !switches ||
               (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0);
    }
};

// Reads from fd until `wanted` returns true or the deadline passes; false on timeout or end.
template <typename Wanted>
bool readUntil(int fd, std::string& text, Wanted wanted, Clock::time_point deadline) {
    while (!wanted()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watched{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
            return wanted();
        }
        char buffer[512];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            return wanted();
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

// Forks a child that runs `work` as the operator, sends its answer back (0 or an errno), then
// runs `afterwards` and ends. The answer is empty when none came in time.
template <typename Work, typename Afterwards>
pid_t spawn(const Operator& as, Work work, Afterwards afterwards, std::optional<int>& answer) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        const int result = as.become() ? work() : EPERM;
        [[maybe_unused]] const ssize_t ignored = ::write(channel[1], &result, sizeof result);
        ::close(channel[1]);
        afterwards();
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string bytes;
    readUntil(
        channel[0], bytes, [&] { return bytes.size() >= sizeof(int); }, Clock::now() + patience);
    ::close(channel[0]);
    if (bytes.size() >= sizeof(int)) {
        int result = 0;
        bytes.copy(reinterpret_cast<char*>(&result), sizeof result);
        answer = result;
    }
    return pid;
}

// A process that opens the device in exclusive mode, as a serial port library does, and keeps
// it until it is killed or released.
class Holder {
  public:
    Holder(const Operator& as, const std::string& path) {
        int hold[2];
        if (::pipe(hold) != 0) {
            return;
        }
        int fd = -1;
        pid_ = spawn(
            as,
            [&] {
                ::close(hold[1]);
                fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                return fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0 ? 0 : errno;
            },
            [&] {
                // The end of the pipe is the release: as the library closes the port.
                char byte = 0;
                [[maybe_unused]] const ssize_t ignored = ::read(hold[0], &byte, 1);
                ::ioctl(fd, TIOCNXCL);
                ::close(fd);
            },
            answer_);
        ::close(hold[0]);
        release_ = hold[1];
    }
    ~Holder() { kill(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    std::optional<int> answer() const { return answer_; }
    void release() { end(false); }
    void kill() { end(true); }

  private:
    void end(bool killed) {
        if (killed && pid_ > 0) {
            ::kill(pid_, SIGKILL);
        }
        if (release_ >= 0) {
            ::close(release_);
            release_ = -1;
        }
        if (pid_ > 0) {
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    pid_t pid_ = -1;
    int release_ = -1;
    std::optional<int> answer_;
};

class ExclusiveHolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kav-sim-exclusive-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        link_ = (folder_ / "scale").string();
        std::string binary = KAV_SCALE_SIM_BINARY;
        if (operator_.switches) {
            // The build folder may be closed to nobody; the folder and a copy of the program not.
            ASSERT_EQ(::chown(folder_.c_str(), operator_.uid, operator_.gid), 0);
            fs::copy_file(binary, folder_ / "kav-scale-sim");
            binary = (folder_ / "kav-scale-sim").string();
        }
        int input[2], output[2], errors[2];
        ASSERT_EQ(::pipe(input) | ::pipe(output) | ::pipe(errors), 0);
        sim_ = ::fork();
        if (sim_ == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            ::dup2(errors[1], STDERR_FILENO);
            for (const int fd : {input[0], input[1], output[0], output[1], errors[0], errors[1]}) {
                ::close(fd);
            }
            if (operator_.become()) {
                ::execl(binary.c_str(), binary.c_str(), "--link", link_.c_str(), nullptr);
            }
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        ::close(errors[1]);
        input_ = input[1];
        output_ = output[0];
        errors_ = errors[0];
        std::string firstLine;
        ASSERT_TRUE(readUntil(
            output_, firstLine, [&] { return firstLine.find('\n') != firstLine.npos; },
            Clock::now() + patience))
            << events_;
        device_ = firstLine.substr(0, firstLine.find('\n'));
        ASSERT_EQ(fs::read_symlink(link_).string(), device_);
    }

    void TearDown() override {
        // The end of stdin ends the simulator; its stderr closes when it is gone.
        ::close(input_);
        if (!readUntil(
                errors_, events_, [] { return false; }, Clock::now() + patience)) {
            ::kill(sim_, SIGKILL);
        }
        ::waitpid(sim_, nullptr, 0);
        ::close(output_);
        ::close(errors_);
        fs::remove_all(folder_);
    }

    bool simSays(const std::string& event) {
        return readUntil(
            errors_, events_, [&] { return events_.find("sim: " + event) != events_.npos; },
            Clock::now() + patience);
    }

    // What an operator's open of the link answers: 0 or its errno.
    std::optional<int> openLink() {
        std::optional<int> answer;
        const pid_t child = spawn(
            operator_,
            [&] {
                const int fd = ::open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                return fd >= 0 ? 0 : errno;
            },
            [] {}, answer);
        ::waitpid(child, nullptr, 0);
        return answer;
    }

    Operator operator_;
    fs::path folder_;
    std::string link_;
    std::string device_;
    pid_t sim_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::string events_;
};

TEST_F(ExclusiveHolderTest, AKilledHolderLeavesALinkThatOpensAgain) {
    Holder holder(operator_, link_);
    ASSERT_EQ(holder.answer(), 0);
    // The simulator's letting go must not end the holder's exclusive mode.
    ASSERT_TRUE(simSays("device held exclusively")) << events_;
    EXPECT_EQ(openLink(), EBUSY);

    holder.kill();
    ASSERT_TRUE(simSays("exclusive holder gone, device ")) << events_;
    EXPECT_EQ(openLink(), 0) << events_;
}

TEST_F(ExclusiveHolderTest, AHolderThatClosesLeavesTheSameDevice) {
    Holder holder(operator_, link_);
    ASSERT_EQ(holder.answer(), 0);
    ASSERT_TRUE(simSays("device held exclusively")) << events_;
    holder.release();
    ASSERT_TRUE(simSays("device free")) << events_;
    EXPECT_EQ(fs::read_symlink(link_).string(), device_);
    EXPECT_EQ(openLink(), 0);
    EXPECT_EQ(events_.find("holder gone"), events_.npos) << events_;
}

}  // namespace
