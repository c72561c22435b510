// The simulated scale's sending, at once or at the pace of a real serial line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kav::sim {

// Holds the bytes the scale has to send and writes them to the line: all at once, or paced at
// the line speed (10 bits per byte) as a real serial line would carry them.
class PacedWriter {
  public:
    PacedWriter(int fd, int baud, bool paced);

    void queue(std::string_view bytes) { pending_.append(bytes); }
    bool idle() const { return sent_ == pending_.size(); }
    // The last write found the line full; wait until it can take more.
    bool waitingForRoom() const { return waitingForRoom_; }
    // Every byte the line has taken so far.
    std::uint64_t bytesWritten() const { return bytesWritten_; }

    // Writes what is due by now. With `garble`, each byte goes out as an undecodable one (0x80
    // and up), which is what a receiver at another line speed makes of it.
    void writeDue(double now, bool garble);
    // When the next byte is due; a time in the past means now, a huge one means nothing waits.
    double nextByteAt(double now) const;

  private:
    int fd_;
    double secondsPerByte_;
    bool paced_;
    std::string pending_;
    std::size_t sent_ = 0;
    double lineFreeAt_ = 0;
    bool lineWasIdle_ = true;
    bool waitingForRoom_ = false;
    std::uint64_t bytesWritten_ = 0;
};

}  // namespace kav::sim
