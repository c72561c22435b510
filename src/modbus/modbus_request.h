// A Modbus TCP client's bytes cut into requests, and what each request asks of the server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/tool/remote_commands.h"

namespace kav {

// The bytes of one connection, cut into whole requests (MBAP header and PDU).
class RequestFrames {
  public:
    enum class Next { none, request, broken };

    void add(const char* bytes, std::size_t size) { buffer_.append(bytes, size); }
    // The next whole request into `request`; `broken` where the header is no Modbus TCP one
    // (protocol id other than 0, a length out of range): the connection is dropped.
    Next next(std::string& request);
    // Bytes of a request still to come.
    bool partial() const { return !buffer_.empty(); }

  private:
    std::string buffer_;
};

// Modbus exception codes.
enum class ModbusException : std::uint8_t {
    illegalFunction = 0x01,
    illegalAddress = 0x02,
    illegalValue = 0x03,
    deviceFailure = 0x04,
    deviceBusy = 0x06,
};

// What a request asks for and how it is answered.
struct RequestAction {
    enum Kind {
        drop,       // another unit id, or too short: no answer
        library,    // a whole read within the map: libmodbus answers
        exception,  // answered with `code`: a read out of the map, a write refused, a
                    // function the map has nothing for
        command,    // a write of the command register: carried out, then answered
    } kind = drop;
    ModbusException code = ModbusException::illegalFunction;
    RemoteCommand asked = RemoteCommand::tare;
};

// `commands`: whether this client may write the command register (the settings allow commands
// and its address).
RequestAction actionOf(const std::string& request, int unit, bool commands);

// The answers the server builds itself: an exception, and a write's confirmation.
std::string exceptionReply(const std::string& request, ModbusException code);
std::string writeReply(const std::string& request);

}  // namespace kav
