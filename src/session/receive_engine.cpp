// The receive engine's passes: bytes decoded, live and key frames taken, silence watched, and
// the line given up when it fails.
#include "receive_engine.h"

#include <cmath>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/tool/buttons.h"
#include "core/tool/serial_port.h"
#include "format/local_time.h"
#include "link/live_frame.h"
#include "link/protocol.h"
#include "session/datalogger.h"
#include "session/journal.h"
#include "session/transactions.h"
#include "settings/catalog.h"
#include "settings/setting_changes.h"

namespace kav {

namespace {

// A port's failure as the log shows it: a failed open is a sentence of the operator's language
// around the system's own cause ("Port COM3 lässt sich nicht öffnen: <cause>"); any other
// failure its own text.
std::string portFailureText(const std::exception& failure) {
    const auto* portError = dynamic_cast<const PortError*>(&failure);
    if (portError == nullptr || portError->port().empty()) {
        return failure.what();
    }
    std::string text = _("could not open port {port}: {cause}");
    for (const auto& [mark, value] :
         {std::pair<std::string_view, const std::string&>{"{port}", portError->port()},
          {"{cause}", portError->cause()}}) {
        if (const auto at = text.find(mark); at != std::string::npos) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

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
    explicit ReceivePass(const SessionRoom& room)
        : room_(room), line_(room.line), started_(room.wire.clock.now()) {}

    void run() {
        runPasses();
        // A frame cut off by a closed port is not to be continued by what the next open brings.
        if (!line_.isRun || !room_.wire.port.isOpen()) {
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
        if (line_.mode == Mode::exit) {
            return false;
        }
        return reads_ >= callreadbudget || elapsed_ >= callbudget || elapsed_ < 0;
    }

    // Steps 1 to 6 of one pass; false when the call must end at once (exit).
    bool pass() {
        if (line_.mode == Mode::exit) {
            exitSteps();
            return false;
        }
        showPulse();

        if (line_.mode == Mode::del && line_.timeoutcount % 10 == 0) {
            const auto remaining = std::lround((deletetimeout - line_.timeoutcount) / 10.0);
            room_.window.setText(Element::weight, _("wait ") + std::to_string(remaining));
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
        if (shownPulse_ == line_.pulse) {
            return;
        }
        try {
            room_.window.setBackground(Element::pulsegraph, std::string(pulsecolors[line_.pulse]));
            shownPulse_ = line_.pulse;
        } catch (const std::exception&) {
            room_.log.debug("GUI Error");
            line_.mode = Mode::exit;
        }
    }

    // A text that outgrows every frame is dropped, and the engine goes on as after a frame end
    // that matched nothing; its characters are not worth a trace line of their own.
    void append(char character) {
        if (receivestring_.size() < receivestringmax) {
            receivestring_ += character;
            return;
        }
        room_.log.debug("receive-string without frame end dropped at " +
                        std::to_string(receivestring_.size() + 1) + " characters");
        receivestring_.clear();
    }

    void exitSteps() {
        room_.log.debug("bye");
        room_.wire.clock.pause(0.1);
        room_.wire.port.flush();
        room_.wire.port.close();
        room_.wire.clock.pause(0.1);
        room_.window.close();
        room_.wire.clock.pause(0.1);
    }

    // Step 4: one byte, decoded on its own. A byte of 0x80 or above is no character.
    std::optional<char> readCharacter() {
        const ReadResult result = room_.wire.port.readByte();
        if (!result.fromBuffer) {
            elapsed_ = room_.wire.clock.now() - started_;
        }
        if (result.status == ReadResult::Status::nothing) {
            return std::nullopt;
        }
        ++reads_;
        if (result.status == ReadResult::Status::byte && result.byte < 0x80) {
            line_.timeoutcount = 0;
            line_.errorcount = 0;
            return static_cast<char>(result.byte);
        }
        failedRead();
        return std::nullopt;
    }

    void failedRead() {
        line_.errorcount += 1;
        room_.log.debug(_("COM-Port-Errors: ") + std::to_string(line_.errorcount));
        if (line_.errorcount >= errortreshold) {
            toggleBaudrate();
        }
        if (line_.errorcount >= errormax) {
            giveUp();
        }
    }

    void toggleBaudrate() {
        try {
            room_.wire.port.close();
            room_.window.setText(Element::connect, _("Connect"));
            room_.window.setText(Element::weight, "");
            line_.isRun = false;
            const int baudrate = room_.wire.port.baudRate() == 19200 ? 9600 : 19200;
            room_.wire.port.setBaudRate(baudrate);
            rememberBaudrate(room_.settings, baudrate);
            room_.log.log(_("auto-changing baudrate to: ") + std::to_string(baudrate));
            room_.wire.clock.pause(0.1);
            room_.wire.port.open();
            room_.window.setText(Element::connect, _("Disconnect"));
            line_.isRun = true;
        } catch (const std::exception& failure) {
            room_.log.debug(failure.what());
            room_.log.log(_("auto baudrate-changing failed") + ": " + portFailureText(failure));
            line_.isRun = false;
            room_.window.setText(Element::connect, _("Connect"));
            room_.window.setText(Element::weight, "");
            room_.window.refresh();
            room_.wire.port.flush();
            // The engine will not run again on this port: keep what a read-out collected.
            rescuereadout(room_);
        }
    }

    void giveUp() {
        room_.log.log(_("connection-errors"));
        room_.wire.port.close();
        room_.window.setText(Element::connect, _("Connect"));
        room_.window.setText(Element::weight, _("Error"));
        room_.window.refresh();
        room_.log.log(_("Port closed"));
        line_.isRun = false;
        line_.quickstart = false;
        reading_ = false;
        line_.errorcount = 0;
        rescuereadout(room_);
    }

    void frameEnd() {
        room_.log.debug("Received: " + receivestring_ +
                        " (LEN:" + std::to_string(receivestring_.size()) + ")");
        keyFrame();
        if (line_.mode == Mode::show) {
            showModeStep();
        }
        if (line_.mode == Mode::read) {
            readmodestep(room_, receivestring_);
        }
        if (line_.mode == Mode::del) {
            deletemodestep(room_, receivestring_);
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
            void (*action)(const SessionRoom&);
        };
        static constexpr Key keys[] = {
            {printkeyframe, "print", [] { return _("print pressed on scale #"); }, action_print},
            {addkeyframe, "add", [] { return _("add pressed on scale #"); }, action_add},
            {totalkeyframe, "total", [] { return _("total pressed on scale #"); }, action_total}};
        for (const auto& key : keys) {
            if (receivestring_ == key.frame) {
                room_.log.debug(std::string(key.name) + " pressed on scale");
                room_.log.log(key.logText() + line_.scalenumber);
                key.action(room_);
                return;
            }
        }
    }

    void showModeStep() {
        if (receivestring_ == "OK") {
            receivestring_.clear();
            line_.waitforok = 0;
            line_.mode = line_.newmode;
            if (line_.mode == Mode::read) {
                room_.window.setEnabled(Element::stop, true);
            }
            room_.log.debug("Scale says OK: Start");
            room_.log.log(modeswitchtext(line_.newmode));
            line_.received_dataset.clear();
            line_.received_trash.clear();
            // A last-record mark left by a read-out that was cut off would end this one at
            // once and drop every record the scale is about to send.
            line_.received_ok = false;
            room_.window.refresh();
        } else {
            if (receivestring_.size() == 27) {
                decodeLiveFrame();
            }
            if (receivestring_.size() > 27) {
                room_.window.setText(Element::weight, _("Error"));
                room_.window.refresh();
                line_.errorcount += 1;
                room_.log.debug("receive-string in show-mode >27");
                receivestring_.clear();
            }
        }
        acknowledgementwait(room_, AckWait::withResend);
    }

    void decodeLiveFrame() {
        const std::string& frame = receivestring_;
        line_.timeoutcount = 0;
        const int decimals = parseDigit(frame[1], "number of decimals");
        line_.weight = scaledWeightText(std::string_view(frame).substr(2, 6), decimals);
        line_.taraweight = scaledWeightText(std::string_view(frame).substr(21, 6), decimals);
        // The row the datalogger writes names the scale of this frame, also the first frame of
        // a run and the first after a channel switch; the motion mark stays the previous one.
        const std::string scalenumber = frame.substr(13, 2);
        if (scalenumber != line_.scalenumber) {
            line_.scalenumber = scalenumber;
            room_.log.log(_("Receiving from Scale #") + scalenumber);
        }
        dataloggerstep(room_, line_.weight, line_.taraweight);

        const std::string unit = room_.settings.get("unit");
        room_.log.debug(_("Weight: ") + line_.weight + unit);
        const int stability = parseDigit(frame[10], "stability digit");
        if (stability > 1) {
            throw std::out_of_range("stability digit out of range: " + std::to_string(stability));
        }
        room_.window.setBackground(Element::ready, std::string(readycolors[stability]));
        if (stability == 0) {
            line_.scalemoved = true;
        }
        room_.window.setText(Element::weight, line_.weight + unit);
        room_.window.setBackground(Element::flagTara, frame[8] == 'N' ? "#FFF" : "#000");
        tellLiveWeight(unit, stability == 1, frame[8] == 'N');
        line_.pulse = (line_.pulse + 1) % 2;
        room_.window.refreshLive();
        receivestring_.clear();
    }

    void tellLiveWeight(const std::string& unit, bool stable, bool tared) {
        if (room_.events.empty()) {
            return;
        }
        const double now = room_.wire.clock.now();
        room_.events.liveWeight({line_.weight, line_.taraweight, unit, line_.scalenumber, stable,
                                 tared, now, isoLocalTime(now, room_.wire.clock.localTime(now))});
    }

    void superviseSilence() {
        line_.timeoutcount += 1;
        if (line_.timeoutcount >= comtimeoutwarning) {
            room_.window.setText(Element::weight, "");
            room_.window.setBackground(Element::ready, "#F00");
            room_.window.refreshLive();
        }
        if (line_.timeoutcount >= line_.activetimeout) {
            line_.isRun = false;
            reading_ = false;
            room_.wire.port.close();
            room_.log.log(_("COM Timeout: Port closed"));
            room_.window.setText(Element::connect, _("Connect"));
            room_.window.refresh();
            rescuereadout(room_);
        }
    }

    void catchAll(const std::string& failure) {
        room_.log.debug(failure);
        room_.wire.port.close();
        rescuereadout(room_);
        line_.isRun = false;
        line_.newmode = Mode::show;
        line_.activetimeout = comtimeout;
        receivestring_.clear();
        line_.mode = Mode::show;
        line_.waitforok = 0;
        enablebuttons(room_.window);
        room_.log.log(_("COM Timeout: Port closed"));
        room_.window.setText(Element::connect, _("Connect"));
        room_.window.refresh();
    }

    const SessionRoom& room_;
    LineSession& line_;
    std::string& receivestring_ = line_.receivestring;
    const double started_;
    double elapsed_ = 0;
    int reads_ = 0;
    int shownPulse_ = -1;
    bool reading_ = true;
};

}  // namespace

void readData(const SessionRoom& room) {
    if (!room.wire.port.isOpen()) {
        return;
    }
    ReceivePass(room).run();
}

}  // namespace kav
