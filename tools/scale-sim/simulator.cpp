// The simulated scale's answers to the tool, its live frames, and the stdin commands' effects.
#include "simulator.h"

#include <algorithm>

#include "event_log.h"
#include "frames.h"

namespace kav::sim {

namespace {

constexpr std::string_view memoryError = "E-MEM01";

// A device in a service mode, or another device on the port: characters, but no frame end and
// no line end.
std::string babbleText(std::size_t count) {
    std::string text(count, ' ');
    for (std::size_t i = 0; i < count; ++i) {
        text[i] = static_cast<char>('A' + i % 26);
    }
    return text;
}

}  // namespace

Simulator::Simulator(const Options& options, PseudoTerminal& terminal, double now)
    : options_(options),
      lineWatch_(terminal, options.baud),
      writer_(terminal.controllerFd(), options.baud, options.paced()),
      recognizer_(options.scaleByte()),
      load_(options.seed, options.decimals, now),
      memory_(options.seed),
      nextFrameAt_(now) {
    memory_.refill(options.records);
}

void Simulator::step(double now) {
    // The speed is looked at before anything goes out, so every frame follows the current one.
    lineWatch_.check(now);
    load_.advance(now);
    if (deleteDueAt_ && now >= *deleteDueAt_) {
        confirmDelete(now);
    }
    if (cutPending_ && writer_.idle()) {
        cutPending_ = false;
        cutSilent_ = true;
    }
    if (liveFramesMayGo(now)) {
        send(liveText(now));
        ++liveFramesSent_;
        if (options_.rate > 0) {
            // A frame held back (read-out, silence) is not made up for with a burst.
            nextFrameAt_ += 1.0 / options_.rate;
            if (nextFrameAt_ <= now) {
                nextFrameAt_ = now + 1.0 / options_.rate;
            }
        }
    }
    if (!silent(now)) {
        writer_.writeDue(now, lineWatch_.garbles(now));
        lineWatch_.afterWrite();
    }
}

void Simulator::received(std::string_view bytes, double now) {
    lineWatch_.check(now);
    if (!lineWatch_.speedsMatch()) {
        // At another speed the bytes arrive garbled; nothing in them can be recognised.
        recognizer_.reset();
        report("ignored " + std::to_string(bytes.size()) + " bytes at the wrong speed");
        return;
    }
    for (const ReceivedCommand& command : recognizer_.feed(bytes)) {
        answer(command, now);
    }
}

void Simulator::answer(const ReceivedCommand& command, double now) {
    using Kind = ReceivedCommand::Kind;
    const bool forUs = command.scaleByte == options_.scaleByte();
    switch (command.kind) {
        case Kind::Readout:
            if (ignoreCount_ > 0) {
                --ignoreCount_;
                report("ignored readout");
            } else {
                answerReadout();
            }
            break;
        case Kind::Delete:
            if (ignoreCount_ > 0) {
                --ignoreCount_;
                report("ignored delete");
            } else {
                report("delete");
                // A repeated delete during the pause is the same delete. The command is
                // acknowledged at once; the confirmation follows when the memory is erased.
                if (!deleteDueAt_) {
                    send(acknowledgement);
                    deleteDueAt_ = now + options_.deletePause;
                }
            }
            break;
        case Kind::Tare:
            if (forUs) {
                report("tare");
                load_.tare(now);
            } else {
                report(describe(command) + " is for another scale, ignored");
            }
            break;
        case Kind::Zero:
            if (forUs) {
                report("zero");
                load_.zero(now);
            } else {
                report(describe(command) + " is for another scale, ignored");
            }
            break;
        case Kind::Channel:
            report(describe(command));
            break;
        case Kind::Unknown:
            report("unknown bytes " + hexText(command.bytes));
            break;
    }
}

void Simulator::answerReadout() {
    if (scaleErrorNext_) {
        scaleErrorNext_ = false;
        report("readout error " + std::string(memoryError));
        send(acknowledgement);
        send(memoryError);
        return;
    }
    const auto& records = memory_.records();
    report("readout " + std::to_string(records.size()) + " records");
    const bool cut = cutAfter_ && static_cast<std::size_t>(*cutAfter_) < records.size();
    const std::size_t count = cut ? static_cast<std::size_t>(*cutAfter_) : records.size();
    for (const std::string& text : readoutTexts(records, count)) {
        send(text);
    }
    if (records.empty() && options_.emptyEndsWithOk) {
        send(acknowledgement);
    }
    if (cut) {
        report("readout cut after " + std::to_string(count) + " records");
        cutPending_ = true;
    }
    cutAfter_.reset();
}

void Simulator::confirmDelete(double now) {
    deleteDueAt_.reset();
    memory_.clear();
    if (deleteOkLiveNext_) {
        deleteOkLiveNext_ = false;
        send(liveText(now) + std::string(acknowledgement));
        report("delete confirmed with a live frame");
    } else {
        send(acknowledgement);
        report("delete confirmed");
    }
}

Simulator::Next Simulator::execute(const StdinCommand& command, double now) {
    using Kind = StdinCommand::Kind;
    report(command.text);
    switch (command.kind) {
        case Kind::Print:
            send(keyFrameText(Key::Print));
            break;
        case Kind::Add:
            send(keyFrameText(Key::Add));
            break;
        case Kind::Total:
            send(keyFrameText(Key::Total));
            break;
        case Kind::Load:
            load_.putLoad(command.number, now);
            break;
        case Kind::Unload:
            load_.unload(now);
            break;
        case Kind::Auto:
            load_.startAutomatic(now);
            break;
        case Kind::Noise:
            writer_.queue(std::string(static_cast<std::size_t>(command.number), '\xFF'));
            break;
        case Kind::Babble:
            writer_.queue(babbleText(static_cast<std::size_t>(command.number)));
            break;
        case Kind::Silence:
            silenceUntil_ = now + command.seconds;
            break;
        case Kind::BadLength:
            send(liveText(now).substr(0, 20));
            break;
        case Kind::BadStability: {
            std::string text = liveText(now);
            text[10] = '2';
            send(text);
            break;
        }
        case Kind::BadWeight: {
            std::string text = liveText(now);
            text.replace(2, 6, "   ABC");
            send(text);
            break;
        }
        case Kind::Ignore:
            ignoreCount_ += command.number;
            break;
        case Kind::ScaleError:
            scaleErrorNext_ = true;
            break;
        case Kind::Cut:
            cutAfter_ = command.number;
            break;
        case Kind::Resume:
            silenceUntil_ = 0;
            cutPending_ = false;
            cutSilent_ = false;
            break;
        case Kind::DeleteOkLive:
            deleteOkLiveNext_ = true;
            break;
        case Kind::Records:
            memory_.refill(static_cast<std::size_t>(command.number));
            break;
        case Kind::ClosePty:
            return Next::ClosePty;
        case Kind::Unplug:
            return Next::Unplug;
        case Kind::Plug:
            return Next::Plug;
        case Kind::Quit:
            return Next::Quit;
    }
    return Next::KeepRunning;
}

double Simulator::nextWakeAt(double now) const {
    double wake = lineWatch_.nextCheckAt();
    if (deleteDueAt_) {
        wake = std::min(wake, *deleteDueAt_);
    }
    if (now < silenceUntil_) {
        wake = std::min(wake, silenceUntil_);
    } else if (!cutSilent_ && !writer_.waitingForRoom()) {
        wake = std::min(wake, writer_.nextByteAt(now));
    }
    if (!liveFramesHeldBack(now)) {
        wake = std::min(wake, options_.rate > 0 ? nextFrameAt_ : now);
    }
    return wake;
}

bool Simulator::finished() const {
    return options_.frames > 0 && liveFramesSent_ >= options_.frames && writer_.idle();
}

bool Simulator::liveFramesHeldBack(double now) const {
    const bool countReached = options_.frames > 0 && liveFramesSent_ >= options_.frames;
    return silent(now) || cutPending_ || deleteDueAt_ || !writer_.idle() || countReached;
}

bool Simulator::liveFramesMayGo(double now) const {
    return !liveFramesHeldBack(now) && (options_.rate == 0 || now >= nextFrameAt_);
}

std::string Simulator::liveText(double now) {
    const Weighing weighing = load_.weighing(now);
    return liveFrameText({options_.decimals, weighing.net, weighing.tareActive, weighing.stable,
                          options_.scale, weighing.tare});
}

void Simulator::send(std::string_view text) {
    writer_.queue(framed(text));
    if (options_.crlf) {
        writer_.queue("\r\n");
    }
}

}  // namespace kav::sim
