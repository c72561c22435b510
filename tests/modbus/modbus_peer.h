// Modbus TCP by hand on loopback for the tests, so they can send what no library client would,
// and the real tool with its Modbus server, its feed and the simulated scale.
#pragma once

#include <QJsonObject>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/loopback_socket.h"
#include "support/tool_folder_test.h"

namespace kav::testing {

std::string modbusWord(std::uint16_t value);
// An MBAP header before `pdu`: its length counts the unit id and the PDU.
std::string modbusAdu(const std::string& pdu, std::uint8_t unit = 1, std::uint16_t transaction = 1,
                      std::uint16_t protocol = 0);
std::string readPdu(std::uint8_t function, std::uint16_t address, std::uint16_t count);
std::string writePdu(std::uint16_t address, std::uint16_t value);

// The registers of a read's answer; nothing for an exception or a broken answer.
std::optional<std::vector<std::uint16_t>> registersIn(const std::string& reply);
// The exception code of an answer, 0 where it is none.
int exceptionIn(const std::string& reply);

// One loopback TCP connection to the server; every wait is bounded.
class ModbusSocket {
  public:
    explicit ModbusSocket(int port) : socket_(port) {}
    ModbusSocket(const ModbusSocket&) = delete;
    ModbusSocket& operator=(const ModbusSocket&) = delete;

    bool connected() const { return socket_.connected(); }
    // Sends everything, waiting at most `limit` for room: false when the server stopped taking.
    bool send(const std::string& bytes,
              std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
        return socket_.send(bytes, limit);
    }
    // The next whole answer within `limit`: empty when none came or the connection ended.
    std::string reply(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // A read of the whole map and its answer.
    std::optional<std::vector<std::uint16_t>> readMap(std::uint16_t transaction = 1);
    // Whether the server ended the connection within `limit`; what came meanwhile is dropped.
    bool closedByServer(std::chrono::milliseconds limit);

  private:
    LoopbackSocket socket_;
};

// What a run of the pymodbus client printed: its exit code (-1 when it had to be stopped) and
// its JSON line.
struct ClientRun {
    int exitCode = -1;
    QJsonObject result;
    std::string output;
    std::string errors;
};

// The real tool on the simulated scale with its feed and its Modbus server on free ports.
class ToolModbusTest : public ToolFolderTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the tool with `<modbus><port>…</port>` + `modbus` and the datalogger's interval;
    // returns once the Modbus server answers a read.
    void startTool(const std::string& modbus, int loginterval);
    // The pymodbus client (tests/modbus/modbus-client.py) on the tool's server.
    ClientRun pymodbus(const std::vector<std::string>& arguments,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(60000));
    // What mbpoll read once, by reference: `type` as its -t takes it ("3:hex" input registers,
    // "4:float" floats in holding registers, ...), 32-bit values high word first. Nothing when
    // it failed; `errors` gets what it said.
    std::optional<std::map<int, std::string>> mbpoll(const std::string& type, int address,
                                                     int count, std::string* errors = nullptr);
    // mbpoll's 16-bit registers from `address` on (`table` 3 input, 4 holding).
    std::optional<std::vector<std::uint16_t>> mbpollRegisters(int table, int address, int count);
    // The feed's answer to `target` as JSON; empty when it is none.
    QJsonObject feedJson(const std::string& target);
    bool traced(const std::string& text) const { return trace().find(text) != std::string::npos; }

    int modbusPort = 0;
    std::unique_ptr<Process> tool;
};

}  // namespace kav::testing
