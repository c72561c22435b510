#include "receive_engine.h"

#include <cmath>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>

#include "core/tool/buttons.h"
#include "core/tool/tool.h"
#include "format/local_time.h"
#include "link/live_frame.h"
#include "link/protocol.h"
#include "session/datalogger.h"
#include "session/journal.h"
#include "session/transactions.h"
#include "settings/catalog.h"

namespace kav {

namespace {

// A line that sends without a frame end must not hold the main loop: the operator's Disconnect
// and Exit wait for the call to end. The call ends after this much clock time, read when the
// port reads the line (bytes it took in before cost no clock)...
constexpr double callbudget = 0.05;
// ... or after this many reads that did not wait, since a full buffer and a test's clock do
// not let time pass. It is above the longest frame with its line ends (71 bytes), so a frame
// that is already waiting is read whole in one call.
constexpr int callreadbudget = 128;
// The longest frame the scale sends has 68 characters: a text past this is no frame.
constexpr std::size_t receivestringmax = 256;

class ReceivePass {
  public:
    explicit ReceivePass(Tool& tool)
        : tool_(tool), state_(tool.state), started_(tool.clock.now()) {}

    void run() {
        runPasses();
        // A frame cut off by a closed port is not to be continued by what the next open brings.
        if (!state_.isRun || !tool_.port.isOpen()) {
            receivestring_.clear();
        }
    }

  private:
    void runPasses() {
        while (reading_) {
            try {
                if (!pass()) {
                    return;
                }
            } catch (const std::exception& failure) {
                catchAll(failure.what());
            }
            if (receivestring_.empty() || budgetSpent()) {
                reading_ = false;
            }
        }
    }

    // The exit steps still follow in the same call. A clock that went back counts as spent,
    // so a clock change cannot keep the call reading.
    bool budgetSpent() const {
        if (state_.mode == Mode::exit) {
            return false;
        }
        return reads_ >= callreadbudget || elapsed_ >= callbudget || elapsed_ < 0;
    }

    // Steps 1 to 6 of one pass; false when the call must end at once (exit).
    bool pass() {
        if (state_.mode == Mode::exit) {
            exitSteps();
            return false;
        }
        showPulse();

        if (state_.mode == Mode::del && state_.timeoutcount % 10 == 0) {
            const auto remaining = std::lround((deletetimeout - state_.timeoutcount) / 10.0);
            tool_.window.setText(Element::weight, _("wait ") + std::to_string(remaining));
        }
        // A pass that took a byte changed nothing on the screen but the frame text: the frame's
        // end refreshes. A silent line is drawn by the main loop's wait.
        const std::optional<char> received = readCharacter();
        if (received) {
            if (*received != ETX) {
                if (*received != '\n' && *received != '\r' && *received != '\0') {
                    append(*received);
                }
            } else {
                frameEnd();
            }
        }
        superviseSilence();
        return true;
    }

    // The pulse lamp changes once a frame; the window is told only then.
    void showPulse() {
        if (shownPulse_ == state_.pulse) {
            return;
        }
        try {
            tool_.window.setBackground(Element::pulsegraph, std::string(pulsecolors[state_.pulse]));
            shownPulse_ = state_.pulse;
        } catch (const std::exception&) {
            tool_.debug("GUI Error");
            state_.mode = Mode::exit;
        }
    }

    // A text that outgrows every frame is dropped, and the engine goes on as after a frame end
    // that matched nothing; its characters are not worth a trace line of their own.
    void append(char character) {
        if (receivestring_.size() < receivestringmax) {
            receivestring_ += character;
            return;
        }
        tool_.debug("receive-string without frame end dropped at " +
                    std::to_string(receivestring_.size() + 1) + " characters");
        receivestring_.clear();
    }

    void exitSteps() {
        tool_.debug("bye");
        tool_.clock.pause(0.1);
        tool_.port.flush();
        tool_.port.close();
        tool_.clock.pause(0.1);
        tool_.window.close();
        tool_.clock.pause(0.1);
    }

    // Step 4: one byte, decoded on its own. A byte of 0x80 or above is no character.
    std::optional<char> readCharacter() {
        const ReadResult result = tool_.port.readByte();
        if (!result.fromBuffer) {
            elapsed_ = tool_.clock.now() - started_;
        }
        if (result.status == ReadResult::Status::nothing) {
            return std::nullopt;
        }
        ++reads_;
        if (result.status == ReadResult::Status::byte && result.byte < 0x80) {
            state_.timeoutcount = 0;
            state_.errorcount = 0;
            return static_cast<char>(result.byte);
        }
        failedRead();
        return std::nullopt;
    }

    void failedRead() {
        state_.errorcount += 1;
        tool_.debug(_("COM-Port-Errors: ") + std::to_string(state_.errorcount));
        if (state_.errorcount >= errortreshold) {
            toggleBaudrate();
        }
        if (state_.errorcount >= errormax) {
            giveUp();
        }
    }

    void toggleBaudrate() {
        try {
            tool_.port.close();
            tool_.window.setText(Element::connect, _("Connect"));
            tool_.window.setText(Element::weight, "");
            state_.isRun = false;
            const int baudrate = tool_.port.baudRate() == 19200 ? 9600 : 19200;
            tool_.port.setBaudRate(baudrate);
            state_.settings.set("baudrate", std::to_string(baudrate));
            tool_.log(_("auto-changing baudrate to: ") + std::to_string(baudrate));
            tool_.clock.pause(0.1);
            tool_.port.open();
            tool_.window.setText(Element::connect, _("Disconnect"));
            state_.isRun = true;
        } catch (const std::exception& failure) {
            tool_.debug(failure.what());
            tool_.log(_("auto baudrate-changing failed") + ": " + failure.what());
            state_.isRun = false;
            tool_.window.setText(Element::connect, _("Connect"));
            tool_.window.setText(Element::weight, "");
            tool_.window.refresh();
            tool_.port.flush();
            // The engine will not run again on this port: keep what a read-out collected.
            rescuereadout(tool_);
        }
    }

    void giveUp() {
        tool_.log(_("connection-errors"));
        tool_.port.close();
        tool_.window.setText(Element::connect, _("Connect"));
        tool_.window.setText(Element::weight, _("Error"));
        tool_.window.refresh();
        tool_.log(_("Port closed"));
        state_.isRun = false;
        state_.quickstart = false;
        reading_ = false;
        state_.errorcount = 0;
        rescuereadout(tool_);
    }

    void frameEnd() {
        tool_.debug("Received: " + receivestring_ +
                    " (LEN:" + std::to_string(receivestring_.size()) + ")");
        keyFrame();
        if (state_.mode == Mode::show) {
            showModeStep();
        }
        if (state_.mode == Mode::read) {
            readmodestep(tool_, receivestring_);
        }
        if (state_.mode == Mode::del) {
            deletemodestep(tool_, receivestring_);
        }
    }

    // The scale's own keys work in every mode; the frame text stays for what follows.
    void keyFrame() {
        if (receivestring_.size() != 6) {
            return;
        }
        // The log line is looked up without the scale's number, which no catalog can hold.
        struct Key {
            std::string_view frame;
            const char* name;
            std::string (*logText)();
            void (*action)(Tool&);
        };
        static constexpr Key keys[] = {
            {printkeyframe, "print", [] { return _("print pressed on scale #"); }, action_print},
            {addkeyframe, "add", [] { return _("add pressed on scale #"); }, action_add},
            {totalkeyframe, "total", [] { return _("total pressed on scale #"); }, action_total}};
        for (const auto& key : keys) {
            if (receivestring_ == key.frame) {
                tool_.debug(std::string(key.name) + " pressed on scale");
                tool_.log(key.logText() + state_.scalenumber);
                key.action(tool_);
                return;
            }
        }
    }

    void showModeStep() {
        if (receivestring_ == "OK") {
            receivestring_.clear();
            state_.waitforok = 0;
            state_.mode = state_.newmode;
            tool_.debug("Scale says OK: Start");
            tool_.log(modeswitchtext(state_.newmode));
            state_.received_dataset.clear();
            state_.received_trash.clear();
            // A last-record mark left by a read-out that was cut off would end this one at
            // once and drop every record the scale is about to send.
            state_.received_ok = false;
            tool_.window.refresh();
        } else {
            if (receivestring_.size() == 27) {
                decodeLiveFrame();
            }
            if (receivestring_.size() > 27) {
                tool_.window.setText(Element::weight, _("Error"));
                tool_.window.refresh();
                state_.errorcount += 1;
                tool_.debug("receive-string in show-mode >27");
                receivestring_.clear();
            }
        }
        acknowledgementwait(tool_, AckWait::withResend);
    }

    void decodeLiveFrame() {
        const std::string& frame = receivestring_;
        state_.timeoutcount = 0;
        const int decimals = parseDigit(frame[1], "number of decimals");
        state_.weight = scaledWeightText(std::string_view(frame).substr(2, 6), decimals);
        state_.taraweight = scaledWeightText(std::string_view(frame).substr(21, 6), decimals);
        // The row the datalogger writes names the scale of this frame, also the first frame of
        // a run and the first after a channel switch; the motion mark stays the previous one.
        const std::string scalenumber = frame.substr(13, 2);
        if (scalenumber != state_.scalenumber) {
            state_.scalenumber = scalenumber;
            tool_.log(_("Receiving from Scale #") + scalenumber);
        }
        dataloggerstep(tool_, state_.weight, state_.taraweight);

        const std::string unit = state_.settings.get("unit");
        tool_.debug(_("Weight: ") + state_.weight + unit);
        const int stability = parseDigit(frame[10], "stability digit");
        if (stability > 1) {
            throw std::out_of_range("stability digit out of range: " + std::to_string(stability));
        }
        tool_.window.setBackground(Element::ready, std::string(readycolors[stability]));
        if (stability == 0) {
            state_.scalemoved = true;
        }
        tool_.window.setText(Element::weight, state_.weight + unit);
        tool_.window.setBackground(Element::flagTara, frame[8] == 'N' ? "#FFF" : "#000");
        tellLiveWeight(unit, stability == 1, frame[8] == 'N');
        state_.pulse = (state_.pulse + 1) % 2;
        tool_.window.refreshLive();
        receivestring_.clear();
    }

    void tellLiveWeight(const std::string& unit, bool stable, bool tared) {
        if (state_.events.empty()) {
            return;
        }
        const double now = tool_.clock.now();
        state_.events.liveWeight({state_.weight, state_.taraweight, unit, state_.scalenumber,
                                  stable, tared, now,
                                  isoLocalTime(now, tool_.clock.localTime(now))});
    }

    void superviseSilence() {
        state_.timeoutcount += 1;
        if (state_.timeoutcount >= comtimeoutwarning) {
            tool_.window.setText(Element::weight, "");
            tool_.window.setBackground(Element::ready, "#F00");
            tool_.window.refreshLive();
        }
        if (state_.timeoutcount >= state_.activetimeout) {
            state_.isRun = false;
            reading_ = false;
            tool_.port.close();
            tool_.log(_("COM Timeout: Port closed"));
            tool_.window.setText(Element::connect, _("Connect"));
            tool_.window.refresh();
            rescuereadout(tool_);
        }
    }

    void catchAll(const std::string& failure) {
        tool_.debug(failure);
        tool_.port.close();
        rescuereadout(tool_);
        state_.isRun = false;
        state_.newmode = Mode::show;
        state_.activetimeout = comtimeout;
        receivestring_.clear();
        state_.mode = Mode::show;
        state_.waitforok = 0;
        enablebuttons(tool_);
        tool_.log(_("COM Timeout: Port closed"));
        tool_.window.setText(Element::connect, _("Connect"));
        tool_.window.refresh();
    }

    Tool& tool_;
    ToolState& state_;
    std::string& receivestring_ = state_.receivestring;
    const double started_;
    double elapsed_ = 0;
    int reads_ = 0;
    int shownPulse_ = -1;
    bool reading_ = true;
};

}  // namespace

void readData(Tool& tool) {
    if (!tool.port.isOpen()) {
        return;
    }
    ReceivePass(tool).run();
}

}  // namespace kav
