// The simulated scale itself: answers, live frames and the misbehaviour stdin asks for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "command_recognizer.h"
#include "line_watch.h"
#include "load_model.h"
#include "options.h"
#include "paced_writer.h"
#include "pseudo_terminal.h"
#include "record_memory.h"
#include "stdin_commands.h"

namespace kav::sim {

// The scale: answers what the tool sends, sends live frames on its own, and follows the stdin
// commands that make it misbehave on purpose. The caller owns the loop and the clock.
class Simulator {
  public:
    enum class Next { KeepRunning, Quit, ClosePty, Unplug, Plug };

    Simulator(const Options& options, PseudoTerminal& terminal, double now);

    // Timers, live frames and writing what is due; call on every turn of the loop.
    void step(double now);
    // Bytes the tool wrote to the line.
    void received(std::string_view bytes, double now);
    Next execute(const StdinCommand& command, double now);

    // When step() next has something to do.
    double nextWakeAt(double now) const;
    // The line is full; wake when it takes bytes again.
    bool waitingForRoom() const { return writer_.waitingForRoom(); }
    // The --frames count has gone out completely.
    bool finished() const;

  private:
    void answer(const ReceivedCommand& command, double now);
    void answerReadout();
    void confirmDelete(double now);
    // Read-outs, silences, a pending delete or a reached --frames count stop live frames.
    bool liveFramesHeldBack(double now) const;
    bool liveFramesMayGo(double now) const;
    bool silent(double now) const { return now < silenceUntil_ || cutSilent_; }
    std::string liveText(double now);
    void send(std::string_view text);

    Options options_;
    LineWatch lineWatch_;
    PacedWriter writer_;
    CommandRecognizer recognizer_;
    LoadModel load_;
    RecordMemory memory_;

    double nextFrameAt_;
    long long liveFramesSent_ = 0;
    double silenceUntil_ = 0;
    std::optional<double> deleteDueAt_;
    std::optional<long long> cutAfter_;
    bool cutPending_ = false;  // the shortened read-out is still going out
    bool cutSilent_ = false;
    long long ignoreCount_ = 0;
    bool scaleErrorNext_ = false;
    bool deleteOkLiveNext_ = false;
};

}  // namespace kav::sim
