// Fuzz target: the receive engine on arbitrary byte streams from a scripted port.
//
// Input layout (so the fuzzer can reach every mode and transaction, not only show mode):
//   byte 0, bits 0-1  start mode: 0 show, 1 read, 2 delete, 3 show
//           bit 2     Read Data pressed after connecting (a read-out is pending)
//           bit 3     Delete all Data pressed after connecting
//           bit 4     reopening the port fails (the automatic baud change gives up)
//           bit 5     writes to the port fail (sending and resending commands)
//           bit 6     the line starts at 19200 baud instead of 9600
//   then the line, with escapes that are never line bytes themselves:
//     0xFF n  silence for 3*n passes (enough to reach every time-out: 120, 500, 700)
//     0xFE n  n%16+1 failed reads
//     0xFD    the line so far is drained, then Read Data is pressed
//     0xFC    the line so far is drained, then Delete all Data is pressed
//     0xFB    the line so far is drained, then Connect/Disconnect is pressed
//   every other byte goes down the line as it is (bytes of 0x80 and above are no characters
//   for the engine, as 0xFC..0xFF would not be either).
//
// Invariants, checked after every call of readData; a broken one aborts:
//   - every frame text the engine reports ("Received: <text> (LEN:n)" in the debug trace) holds
//     no ETX, LF, CR or NUL, and n is its length;
//   - state.mode and state.newmode hold one of the four modes;
//   - no accepted stored record is lost: the records accepted so far (one "receivestring OK"
//     trace line each) equal the records held in memory (state.received_dataset) plus the rows
//     of the read-out and rescue files in the folder (every *.csv except the journal KAV.csv
//     and the datalogger's data.csv);
//   - every call consumes at least one scripted read, so a bounded number of calls drains the
//     script (a call that reads nothing would spin the main loop without progress).
//   - a read-out does not end on the "OK" that starts it ("Scale says OK: Start" directly
//     followed by "Scale says OK: Finished"), as it did when the mark "the scale said OK after
//     the last record" (state.received_ok) outlived an earlier read-out (corpus/stale-*).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/tool/mode.h"
#include "core/tool/window.h"
#include "loop/connection.h"
#include "session/receive_engine.h"
#include "session/transactions.h"
#include "support/harness.h"

namespace {

using kav::testing::Harness;

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "receive_engine_fuzz: invariant broken: %s\n", what.c_str());
    std::abort();
}

std::string visible(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown;
}

// Reads the debug trace as it grows, so each check sees only the lines of the last call. The
// trace only ever grows by appends, so the file stays open from its first line on and each
// check reads just what was added.
class TraceFollower {
  public:
    explicit TraceFollower(std::string path) : path_(std::move(path)) {}
    ~TraceFollower() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    TraceFollower(const TraceFollower&) = delete;
    TraceFollower& operator=(const TraceFollower&) = delete;

    std::vector<std::string> newLines() {
        std::vector<std::string> lines;
        if (file_ == nullptr && (file_ = std::fopen(path_.c_str(), "rb")) == nullptr) {
            return lines;
        }
        std::clearerr(file_);
        char chunk[4096];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file_)) > 0;) {
            pending_.append(chunk, got);
        }
        std::size_t start = 0;
        for (auto end = pending_.find('\n'); end != std::string::npos;
             end = pending_.find('\n', start)) {
            // Each line is "<epoch seconds>: <text>"; the stamp holds no ": ".
            const auto cut = pending_.find(": ", start);
            const std::size_t from = cut != std::string::npos && cut < end ? cut + 2 : start;
            lines.push_back(pending_.substr(from, end - from));
            start = end + 1;
        }
        // A line being written is kept for the next check.
        pending_.erase(0, start);
        return lines;
    }

  private:
    std::string path_;
    std::FILE* file_ = nullptr;
    std::string pending_;
};

void checkReceivedLine(const std::string& line) {
    constexpr std::string_view head = "Received: ";
    constexpr std::string_view lengthHead = " (LEN:";
    if (!line.starts_with(head)) {
        return;
    }
    // The length goes last, so the last " (LEN:" is the engine's even if the text holds one.
    const auto lengthAt = line.rfind(lengthHead);
    if (lengthAt == std::string::npos || lengthAt < head.size() || !line.ends_with(")")) {
        broken("malformed frame line: " + visible(line));
    }
    const std::string text = line.substr(head.size(), lengthAt - head.size());
    const std::string number =
        line.substr(lengthAt + lengthHead.size(), line.size() - 1 - lengthAt - lengthHead.size());
    for (const char forbidden : {'\x03', '\n', '\r', '\0'}) {
        if (text.find(forbidden) != std::string::npos) {
            broken("frame text holds a line or frame end: " + visible(line));
        }
    }
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
        std::to_string(text.size()) != number) {
        broken("frame length " + number + " for a text of " + std::to_string(text.size()) +
               " characters: " + visible(line));
    }
}

bool validMode(kav::Mode mode) {
    const int value = static_cast<int>(mode);
    return value >= static_cast<int>(kav::Mode::show) && value <= static_cast<int>(kav::Mode::exit);
}

// Counts the rows of the read-out and rescue files in the folder. A row ends in CR LF and
// stored records hold no LF. Such a file is written once when it is created, so a file whose
// size is unchanged is not read again.
class RowCounter {
  public:
    std::size_t rows(const std::filesystem::path& folder) {
        std::size_t total = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_regular_file() || !name.ends_with(".csv") || name == "KAV.csv" ||
                name == "data.csv") {
                continue;
            }
            const auto size = entry.file_size();
            Counted& counted = files_[name];
            if (!counted.valid || counted.size != size) {
                counted = {true, size, countRows(entry.path())};
            }
            total += counted.rows;
        }
        return total;
    }

  private:
    struct Counted {
        bool valid = false;
        std::uintmax_t size = 0;
        std::size_t rows = 0;
    };

    static std::size_t countRows(const std::filesystem::path& path) {
        std::size_t rows = 0;
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            return 0;
        }
        for (int c; (c = std::fgetc(file)) != EOF;) {
            rows += c == '\n' ? 1 : 0;
        }
        std::fclose(file);
        return rows;
    }

    std::map<std::string, Counted> files_;
};

struct Run {
    Harness h;
    TraceFollower trace{h.scratch.file("debug.txt")};
    RowCounter rowCounter;
    std::size_t accepted = 0;
    std::size_t lastAccepted = 0;
    std::size_t lastInMemory = 0;
    std::string previousLine;
    std::size_t scripted = 0;  // scripted reads fed so far: the bound on calls

    // `complete` forces the file count. Otherwise the folder is only read again when the
    // records accepted or held in memory changed since it was last read: only then can a
    // record have gone missing (a file written with no change in memory shows up at the end).
    void check(bool complete = false) {
        for (std::string& line : trace.newLines()) {
            checkReceivedLine(line);
            if (line == "receivestring OK") {
                ++accepted;
            }
            if (line == "Scale says OK: Finished" && previousLine == "Scale says OK: Start") {
                broken("a read-out ended on the OK that started it");
            }
            previousLine = std::move(line);
        }
        if (!validMode(h.state.line.mode.load()) || !validMode(h.state.line.newmode)) {
            broken("mode out of range");
        }
        const std::size_t inMemory = h.state.line.received_dataset.size();
        if (!complete && accepted == lastAccepted && inMemory == lastInMemory) {
            return;
        }
        lastAccepted = accepted;
        lastInMemory = inMemory;
        const std::size_t inFiles = rowCounter.rows(h.scratch.path());
        if (accepted != inMemory + inFiles) {
            broken(std::to_string(accepted) + " records accepted, but " + std::to_string(inMemory) +
                   " in memory and " + std::to_string(inFiles) + " in files");
        }
    }

    void drain() {
        std::size_t calls = 0;
        while (h.port.pending() > 0 && h.port.isOpen()) {
            if (++calls > scripted + 1) {
                broken("readData calls do not consume the script");
            }
            kav::readData(h.room());
            // The recording window keeps every update (one per pass at least); nothing here
            // reads them, and dropping them keeps long silences cheap.
            h.window.updates.clear();
            check();
        }
    }

    void pressRead() {
        kav::WindowEvent pressed;
        pressed.input = kav::Element::read;
        auto values = h.window.inputs;
        values[kav::Element::folder] = h.scratch.path().string();
        pressed.values = values;
        kav::readdata_pressed(h.room(), pressed);
        check();
    }

    void pressDelete() {
        kav::deletedata_pressed(h.room());
        check();
    }

    void pressConnect() {
        kav::WindowEvent pressed;
        pressed.input = kav::Element::connect;
        auto values = h.window.inputs;
        values[kav::Element::comport] = "COM3";
        values[kav::Element::folder] = h.scratch.path().string();
        pressed.values = values;
        kav::connectordisconnect(h.tool, pressed);
        check();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    Run run;
    Harness& h = run.h;
    h.state.settings.set("comport", "COM3");
    if ((flags & 0x40) != 0) {
        h.state.settings.set("baudrate", "19200");
        h.port.configure({"COM3", 19200});
        h.port.open();
        h.state.line.isRun = true;
    } else {
        h.connect();
    }
    constexpr kav::Mode startModes[] = {kav::Mode::show, kav::Mode::read, kav::Mode::del,
                                        kav::Mode::show};
    h.state.line.mode = startModes[flags & 0x03];
    h.port.failOpen = (flags & 0x10) != 0;
    h.port.failWrite = (flags & 0x20) != 0;
    if ((flags & 0x04) != 0) {
        run.pressRead();
    }
    if ((flags & 0x08) != 0) {
        run.pressDelete();
    }

    std::string line;
    const auto flushLine = [&] {
        h.port.feed(line);
        run.scripted += line.size();
        line.clear();
    };
    for (std::size_t i = 1; i < size; ++i) {
        const std::uint8_t byte = data[i];
        if ((byte == 0xFF || byte == 0xFE) && i + 1 < size) {
            flushLine();
            const int count = byte == 0xFF ? 3 * data[i + 1] : data[i + 1] % 16 + 1;
            if (byte == 0xFF) {
                h.port.feedSilence(count);
            } else {
                h.port.feedFailures(count);
            }
            run.scripted += static_cast<std::size_t>(count);
            ++i;
        } else if (byte == 0xFD || byte == 0xFC || byte == 0xFB) {
            flushLine();
            run.drain();
            if (byte == 0xFD) {
                run.pressRead();
            } else if (byte == 0xFC) {
                run.pressDelete();
            } else {
                run.pressConnect();
            }
        } else {
            line += static_cast<char>(byte);
        }
    }
    flushLine();
    run.drain();
    run.check(true);

    // KAV_FUZZ_TRACE=1 shows what an input did, for minimising and explaining a finding.
    static const bool showTrace = std::getenv("KAV_FUZZ_TRACE") != nullptr;
    if (showTrace) {
        for (const std::string& traced : h.debugLines()) {
            std::fprintf(stderr, "trace: %s\n", visible(traced).c_str());
        }
        for (const std::string& logged : h.logLines()) {
            std::fprintf(stderr, "log: %s\n", visible(logged).c_str());
        }
    }
    return 0;
}
