// Cutting requests at their MBAP length, and sorting them into reads, commands and refusals.
#include "modbus/modbus_request.h"

#include "modbus/register_map.h"

namespace kav {

namespace {

constexpr std::size_t headerSize = 7;  // transaction, protocol, length (2 each), unit
// A PDU is at most 253 bytes; the length counts the unit id too.
constexpr std::size_t largestLength = 254;
// The most registers one read may ask for.
constexpr std::uint16_t largestRead = 125;

std::uint16_t word(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

void putWord(std::string& bytes, std::uint16_t value) {
    bytes += static_cast<char>(value >> 8);
    bytes += static_cast<char>(value & 0xFF);
}

std::string header(const std::string& request, std::uint16_t length) {
    std::string reply = request.substr(0, 4);
    putWord(reply, length);
    reply += request[6];
    return reply;
}

}  // namespace

RequestFrames::Next RequestFrames::next(std::string& request) {
    if (buffer_.size() < headerSize) {
        return Next::none;
    }
    const std::size_t length = word(buffer_, 4);
    if (word(buffer_, 2) != 0 || length < 2 || length > largestLength) {
        return Next::broken;
    }
    const std::size_t size = 6 + length;
    if (buffer_.size() < size) {
        return Next::none;
    }
    request = buffer_.substr(0, size);
    buffer_.erase(0, size);
    return Next::request;
}

namespace {

// A read goes to libmodbus only when it is whole and within the map. libmodbus reads the
// address and count without knowing the request's size, and answers a count out of range (as
// any function it has nothing for) only after sleeping its response time-out, 0.5 s, in the loop
// that serves every client.
RequestAction readAction(const std::string& request) {
    if (request.size() != headerSize + 5) {
        return {RequestAction::exception, ModbusException::illegalValue};
    }
    const std::uint16_t address = word(request, 8);
    const std::uint16_t count = word(request, 10);
    if (count < 1 || count > largestRead) {
        return {RequestAction::exception, ModbusException::illegalValue};
    }
    if (std::size_t{address} + count > registerCount) {
        return {RequestAction::exception, ModbusException::illegalAddress};
    }
    return {RequestAction::library};
}

}  // namespace

RequestAction actionOf(const std::string& request, int unit, bool commands) {
    if (request.size() < headerSize + 1 || static_cast<unsigned char>(request[6]) != unit) {
        return {};
    }
    const auto function = static_cast<unsigned char>(request[7]);
    if (function == 0x03 || function == 0x04) {
        return readAction(request);
    }
    if (function != 0x06 && function != 0x10) {
        // Not for libmodbus either: it would carry out a mask write (22) or a write and read
        // (23) on the copy of the map and confirm it, and answer 17 with its own version.
        return {RequestAction::exception, ModbusException::illegalFunction};
    }
    if (!commands) {
        return {RequestAction::exception, ModbusException::illegalFunction};
    }
    // 06: address, value, nothing after them (a frame with more is no write to carry out).
    // 16: address, count, byte count, values.
    if (function == 0x06 ? request.size() != 12 : request.size() < 15) {
        return {RequestAction::exception, ModbusException::illegalValue};
    }
    const std::uint16_t address = word(request, 8);
    if (function == 0x10 &&
        (word(request, 10) != 1 || static_cast<unsigned char>(request[12]) != 2 ||
         request.size() != 15)) {
        return {RequestAction::exception, address == commandRegister
                                              ? ModbusException::illegalValue
                                              : ModbusException::illegalAddress};
    }
    if (address != commandRegister) {
        return {RequestAction::exception, ModbusException::illegalAddress};
    }
    const std::uint16_t value = word(request, function == 0x06 ? 10 : 13);
    switch (value) {
        case 1:
            return {RequestAction::command, {}, RemoteCommand::tare};
        case 2:
            return {RequestAction::command, {}, RemoteCommand::zero};
        case 3:
            return {RequestAction::command, {}, RemoteCommand::print};
        default:
            return {RequestAction::exception, ModbusException::illegalValue};
    }
}

std::string exceptionReply(const std::string& request, ModbusException code) {
    std::string reply = header(request, 3);
    reply += static_cast<char>(static_cast<unsigned char>(request[7]) | 0x80);
    reply += static_cast<char>(code);
    return reply;
}

std::string writeReply(const std::string& request) {
    if (static_cast<unsigned char>(request[7]) == 0x06) {
        return request;
    }
    // 16: the address and the count written.
    std::string reply = header(request, 6);
    reply += request.substr(7, 5);
    return reply;
}

}  // namespace kav
