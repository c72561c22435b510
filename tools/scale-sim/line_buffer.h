// The simulator's stdin cut into lines, an overlong one dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kav::sim {

// Splits stdin bytes into lines. A line longer than any command is dropped whole, so a stray
// binary stream on stdin cannot grow memory.
class LineBuffer {
  public:
    static constexpr std::size_t longestLine = 1024;

    // The lines completed by these bytes, without their newline.
    std::vector<std::string> append(std::string_view bytes);
    // What is left without a newline at the end of input.
    std::string rest();

  private:
    std::string partial_;
    bool overlong_ = false;
};

}  // namespace kav::sim
