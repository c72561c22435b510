// Modbus TCP frames and a raw connection for the tests, and the fixture that starts the tool with
// its Modbus server and runs Debian's clients (pymodbus, mbpoll) against it.
#include "modbus_peer.h"

#include <QJsonDocument>
#include <regex>
#include <sstream>

#include "feed/feed_client.h"

namespace kav::testing {

using namespace std::chrono_literals;

// High byte first, as Modbus carries its 16-bit fields: 0x1234 gives the bytes 0x12 0x34. The
// braces build a string of exactly two characters, so a zero byte is kept where a C string would
// end at it.
std::string modbusWord(std::uint16_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

std::string modbusAdu(const std::string& pdu, std::uint8_t unit, std::uint16_t transaction,
                      std::uint16_t protocol) {
    // Nothing is checked here, so a test can pass a protocol or a unit that a server has to
    // refuse. A read PDU of 5 bytes gets length 6, and the whole request is 12 bytes.
    return modbusWord(transaction) + modbusWord(protocol) +
           modbusWord(static_cast<std::uint16_t>(pdu.size() + 1)) + static_cast<char>(unit) + pdu;
}

std::string readPdu(std::uint8_t function, std::uint16_t address, std::uint16_t count) {
    return static_cast<char>(function) + modbusWord(address) + modbusWord(count);
}

std::string writePdu(std::uint16_t address, std::uint16_t value) {
    return '\x06' + modbusWord(address) + modbusWord(value);
}

namespace {

// The bytes go through unsigned char because a plain char may be signed: a low byte of 0x9C would
// otherwise be extended to 0xFF9C and overwrite the high byte. The caller must make sure that `at
// + 1` lies inside the string.
std::uint16_t wordAt(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

}  // namespace

std::optional<std::vector<std::uint16_t>> registersIn(const std::string& reply) {
    // Seven header bytes come first, then the function at 7 and the byte count at 8. The size is
    // tested first so that neither index runs past the end. An answer with 19 registers announces
    // 38 bytes and must be exactly 47 long; an exception fails because its function is 0x83 or
    // 0x84.
    if (reply.size() < 9 || (reply[7] != '\x03' && reply[7] != '\x04') ||
        reply.size() != std::size_t{9} + static_cast<unsigned char>(reply[8])) {
        return std::nullopt;
    }
    std::vector<std::uint16_t> registers;
    for (std::size_t at = 9; at + 1 < reply.size(); at += 2) {
        registers.push_back(wordAt(reply, at));
    }
    return registers;
}

int exceptionIn(const std::string& reply) {
    // An exception is the 7-byte header, the function with its top bit set and one code byte, so
    // 0x84 0x02 at the end gives 2.
    return reply.size() == 9 && (static_cast<unsigned char>(reply[7]) & 0x80) != 0
               ? static_cast<unsigned char>(reply[8])
               : 0;
}

std::string ModbusSocket::reply(std::chrono::milliseconds limit) {
    return socket_.receive(
        [](const std::string& buffered) -> std::ptrdiff_t {
            // The length field at bytes 4 and 5 counts what follows it, so the whole answer is 6
            // bytes longer: 41 for the full map means 47. Until those six bytes are there the size
            // is unknown and the result is 0.
            return buffered.size() >= 6 ? 6 + wordAt(buffered, 4) : 0;
        },
        limit);
}

std::optional<std::vector<std::uint16_t>> ModbusSocket::readMap(std::uint16_t transaction) {
    if (!send(modbusAdu(readPdu(0x04, 0, 19), 1, transaction))) {
        return std::nullopt;
    }
    const std::string answer = reply();
    // reply() gives an empty string when no answer came, hence the size check before the first
    // word is read. The transaction must match, or a late answer to an earlier request on this
    // connection would pass for this one.
    if (answer.size() < 2 || wordAt(answer, 0) != transaction) {
        return std::nullopt;
    }
    return registersIn(answer);
}

bool ModbusSocket::closedByServer(std::chrono::milliseconds limit) {
    return socket_.endedByServer(limit);
}

// The port is chosen before the tool runs because startTool() writes it into the settings. The
// tool is not started here: each test calls startTool() with the Modbus settings it needs.
void ToolModbusTest::SetUp() {
    ToolFolderTest::SetUp();
    modbusPort = freeLoopbackPort();
    startScale({"--rate", "10", "--decimals", "2"});
}

void ToolModbusTest::TearDown() {
    // A test that never got as far as starting the tool leaves the pointer null.
    if (tool) {
        EXPECT_EQ(tool->terminate(std::chrono::milliseconds(10000)), 0) << tool->errors();
    }
}

// `modbus` is put inside the <modbus> element after the port, so it has to be well-formed XML. A
// failed ASSERT leaves only this function, and the calling test runs on unless it checks for the
// failure.
void ToolModbusTest::startTool(const std::string& modbus, int loginterval) {
    writeFile(file("kav-com.xml"),
              settingsFor(scale->link(), home(), "9600", loginterval,
                          "<feed><bind>127.0.0.1</bind><port>" + std::to_string(port) +
                              "</port></feed><modbus><port>" + std::to_string(modbusPort) +
                              "</port>" + modbus + "</modbus>"));
    tool = startServing();
    // The wait also ends when the tool exits, so a failed start does not use up the 20 seconds.
    // That is why running() has to be asserted once more afterwards.
    ASSERT_TRUE(eventually(
        [&] { return ModbusSocket(modbusPort).readMap().has_value() || !tool->running(); },
        std::chrono::milliseconds(20000)))
        << tool->output() << trace();
    ASSERT_TRUE(tool->running()) << tool->errors();
}

ClientRun ToolModbusTest::pymodbus(const std::vector<std::string>& arguments,
                                   std::chrono::milliseconds limit) {
    // Debian's own Python, isolated from the environment: its pymodbus, not another install's.
    std::vector<std::string> command{KAV_DEBIAN_PYTHON, "-I", KAV_MODBUS_CLIENT, "127.0.0.1",
                                     std::to_string(modbusPort)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Process client(command, home());
    // Whether the client ended by itself is noted before terminate(), which is called either way;
    // its code counts only if the client had already finished.
    const bool ended = eventually([&] { return !client.running(); }, limit);
    ClientRun run;
    const int code = client.terminate();
    run.exitCode = ended ? code : -1;
    run.output = client.output();
    run.errors = client.errors();
    // Output that is not a JSON object leaves `result` empty, while the raw texts stay available
    // for a failure message.
    run.result = QJsonDocument::fromJson(QByteArray::fromStdString(run.output)).object();
    return run;
}

std::optional<std::map<int, std::string>> ToolModbusTest::mbpoll(const std::string& type,
                                                                 int address, int count,
                                                                 std::string* errors) {
    // -0 makes references start at 0 like the map's addresses, -B takes 32-bit values high word
    // first, -1 polls once and -o 3 waits three seconds for an answer.
    Process mbpoll({KAV_MBPOLL, "-m", "tcp", "-a", "1", "-0", "-B", "-r", std::to_string(address),
                    "-c", std::to_string(count), "-t", type, "-1", "-o", "3", "-p",
                    std::to_string(modbusPort), "127.0.0.1"},
                   home());
    const bool ended = eventually([&] { return !mbpoll.running(); }, 30s);
    const int code = mbpoll.terminate();
    // Filled before the failure check, so the caller gets the message exactly when nothing is
    // returned.
    if (errors != nullptr) {
        *errors = mbpoll.errors();
    }
    if (!ended || code != 0) {
        return std::nullopt;
    }
    // One "[reference]: \tvalue" line per value.
    std::map<int, std::string> values;
    static const std::regex line(R"(^\[([0-9]+)\]:\s+(\S+))");
    std::istringstream output(mbpoll.output());
    for (std::string text; std::getline(output, text);) {
        std::smatch found;
        // Lines without a bracketed reference are skipped. Only the text up to the next blank is
        // taken as the value: "[16]: 0x0001" stores "0x0001" under 16.
        if (std::regex_search(text, found, line)) {
            values[std::stoi(found[1])] = found[2];
        }
    }
    return values;
}

std::optional<std::vector<std::uint16_t>> ToolModbusTest::mbpollRegisters(int table, int address,
                                                                          int count) {
    const auto values = mbpoll(std::to_string(table) + ":hex", address, count);
    // The count alone is not enough, as the right number of values could stand at other
    // references; the loop below therefore looks up each one.
    if (!values || values->size() != static_cast<std::size_t>(count)) {
        return std::nullopt;
    }
    std::vector<std::uint16_t> registers;
    for (int reference = address; reference < address + count; ++reference) {
        const auto found = values->find(reference);
        if (found == values->end()) {
            return std::nullopt;
        }
        registers.push_back(static_cast<std::uint16_t>(std::stoul(found->second, nullptr, 16)));
    }
    return registers;
}

QJsonObject ToolModbusTest::feedJson(const std::string& target) {
    // An exception from the client gives the same empty object as an answer that is no JSON, so a
    // caller needs only one check.
    try {
        FeedClient feed(port);
        return QJsonDocument::fromJson(QByteArray::fromStdString(bodyOf(feed.get(target))))
            .object();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace kav::testing
