// Fuzz target: the Modbus TCP server's request entry on one connection's arbitrary bytes.
//
// Input layout:
//   byte 0            the server's unit id (<unit>)
//   byte 1, bit 0     the client may write the command register (<commands> and <allow>)
//           bits 1-7  the bytes arrive in pieces of this size (0: all in one read)
//   the rest: the bytes a client sent, cut into requests by RequestFrames, each sorted by
//   actionOf; the reads it hands to libmodbus are answered by modbus_reply on a socketpair,
//   from a mapping of the map's size, as the server does.
//
// Invariants; a broken one aborts:
//   - the requests and where the bytes turn broken do not depend on the pieces they came in;
//   - each request is one whole MBAP frame: protocol 0, its length, 8 to 260 bytes;
//   - a request for another unit id is dropped, every other one is answered;
//   - a command only where the client may command: 06 or 16 of register 100 with 1, 2 or 3;
//   - libmodbus gets only whole reads (03/04) within the map, and answers each with the
//     registers of the table asked for, never with an exception (which it gives only after
//     sleeping its response time-out in the loop that serves every client);
//   - an exception answer keeps the transaction and unit, with the function's high bit set.
#include <modbus.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "modbus/modbus_request.h"
#include "modbus/register_map.h"

namespace {

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "modbus_request_fuzz: invariant broken: %s\n", what.c_str());
    std::abort();
}

std::uint16_t word(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

struct Cut {
    std::vector<std::string> requests;
    bool broken = false;
};

Cut cutInto(const std::string& bytes, std::size_t piece) {
    Cut cut;
    kav::RequestFrames frames;
    for (std::size_t at = 0; at < bytes.size() && !cut.broken;) {
        const std::size_t size = piece == 0 ? bytes.size() : std::min(piece, bytes.size() - at);
        frames.add(bytes.data() + at, size);
        at += size;
        std::string request;
        for (;;) {
            const kav::RequestFrames::Next next = frames.next(request);
            if (next == kav::RequestFrames::Next::broken) {
                cut.broken = true;
            }
            if (next != kav::RequestFrames::Next::request) {
                break;
            }
            cut.requests.push_back(request);
        }
    }
    return cut;
}

// libmodbus's context on one end of a socketpair, the other end read as the client.
struct Library {
    modbus_t* context = modbus_new_tcp("127.0.0.1", 0);
    modbus_mapping_t* mapping =
        modbus_mapping_new_start_address(0, 0, 0, 0, 0, kav::registerCount, 0, kav::registerCount);
    int ends[2] = {-1, -1};

    Library() {
        if (context == nullptr || mapping == nullptr ||
            ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
            broken("no libmodbus context, mapping or socketpair");
        }
        modbus_set_socket(context, ends[0]);
        // Different tables, so an answer from the wrong one shows.
        for (std::size_t i = 0; i < kav::registerCount; ++i) {
            mapping->tab_registers[i] = static_cast<std::uint16_t>(0x1100 + i);
            mapping->tab_input_registers[i] = static_cast<std::uint16_t>(0x4400 + i);
        }
    }

    std::string reply(const std::string& request) {
        const int sent =
            modbus_reply(context, reinterpret_cast<const std::uint8_t*>(request.data()),
                         static_cast<int>(request.size()), mapping);
        if (sent <= 0) {
            broken("modbus_reply failed on a read the server hands it");
        }
        std::string answer(static_cast<std::size_t>(sent), '\0');
        if (::recv(ends[1], answer.data(), answer.size(), MSG_WAITALL) != sent) {
            broken("the answer did not arrive whole");
        }
        return answer;
    }
};

void checkRead(const std::string& request, Library& library) {
    const auto function = static_cast<unsigned char>(request[7]);
    const std::uint16_t address = word(request, 8);
    const std::uint16_t count = word(request, 10);
    if ((function != 0x03 && function != 0x04) || request.size() != 12 || count < 1 ||
        count > 125 || std::size_t{address} + count > kav::registerCount) {
        broken("libmodbus gets function " + std::to_string(function) + " of " +
               std::to_string(request.size()) + " bytes, " + std::to_string(count) +
               " registers from " + std::to_string(address));
    }
    const std::string answer = library.reply(request);
    if (answer.size() != 9 + 2 * std::size_t{count} || answer.compare(0, 4, request, 0, 4) != 0 ||
        std::size_t{word(answer, 4)} != answer.size() - 6 || answer[6] != request[6] ||
        static_cast<unsigned char>(answer[7]) != function ||
        static_cast<unsigned char>(answer[8]) != 2 * count) {
        broken("a read's answer is no answer to it (" + std::to_string(answer.size()) +
               " bytes, function " + std::to_string(static_cast<unsigned char>(answer[7])) + ")");
    }
    const std::uint16_t* table =
        function == 0x03 ? library.mapping->tab_registers : library.mapping->tab_input_registers;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (word(answer, 9 + 2 * std::size_t{i}) != table[address + i]) {
            broken("register " + std::to_string(address + i) + " read from the wrong place");
        }
    }
}

void checkCommand(const std::string& request, const kav::RequestAction& action, bool commands) {
    constexpr kav::RemoteCommand asked[] = {kav::RemoteCommand::tare, kav::RemoteCommand::zero,
                                            kav::RemoteCommand::print};
    const auto function = static_cast<unsigned char>(request[7]);
    const bool single = function == 0x06 && request.size() == 12;
    const bool multiple =
        function == 0x10 && request.size() == 15 && word(request, 10) == 1 && request[12] == 2;
    const std::uint16_t value = single ? word(request, 10) : multiple ? word(request, 13) : 0;
    if (!commands || (!single && !multiple) || word(request, 8) != kav::commandRegister ||
        value < 1 || value > 3 || action.asked != asked[value - 1]) {
        broken("a command from function " + std::to_string(function) + " of " +
               std::to_string(request.size()) + " bytes, value " + std::to_string(value) +
               (commands ? "" : ", without commands"));
    }
    const std::string reply = kav::writeReply(request);
    if (single ? reply != request
               : reply.size() != 12 || reply.compare(0, 4, request, 0, 4) != 0 ||
                     word(reply, 4) != 6 || reply.compare(6, 6, request, 6, 6) != 0) {
        broken("a write's confirmation is not the one the protocol gives");
    }
}

void checkException(const std::string& request, const kav::RequestAction& action, bool commands) {
    const auto function = static_cast<unsigned char>(request[7]);
    const auto code = static_cast<unsigned char>(action.code);
    if (code < 1 || code > 3) {
        broken("exception " + std::to_string(code) + " before anything was carried out");
    }
    if (!commands && (function == 0x06 || function == 0x10) && code != 1) {
        broken("a write without commands is answered with " + std::to_string(code));
    }
    const std::string reply = kav::exceptionReply(request, action.code);
    if (reply.size() != 9 || reply.compare(0, 4, request, 0, 4) != 0 || word(reply, 4) != 3 ||
        reply[6] != request[6] || static_cast<unsigned char>(reply[7]) != (function | 0x80) ||
        static_cast<unsigned char>(reply[8]) != code) {
        broken("an exception answer without the request's transaction, unit or function");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    static Library library;
    const int unit = data[0];
    const bool commands = (data[1] & 0x01) != 0;
    const std::size_t piece = data[1] >> 1;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    const Cut whole = cutInto(bytes, 0);
    const Cut pieces = cutInto(bytes, piece);
    if (whole.requests != pieces.requests || whole.broken != pieces.broken) {
        broken("pieces of " + std::to_string(piece) + " bytes cut otherwise than one read");
    }
    for (const std::string& request : whole.requests) {
        if (request.size() < 8 || request.size() > 260 || word(request, 2) != 0 ||
            std::size_t{word(request, 4)} != request.size() - 6) {
            broken("a request of " + std::to_string(request.size()) + " bytes is no MBAP frame");
        }
        const kav::RequestAction action = kav::actionOf(request, unit, commands);
        const bool ours = static_cast<unsigned char>(request[6]) == unit;
        if ((action.kind == kav::RequestAction::drop) == ours) {
            broken(ours ? "a request for this unit is dropped" : "another unit's is answered");
        }
        switch (action.kind) {
            case kav::RequestAction::drop:
                break;
            case kav::RequestAction::library:
                checkRead(request, library);
                break;
            case kav::RequestAction::command:
                checkCommand(request, action, commands);
                break;
            case kav::RequestAction::exception:
                checkException(request, action, commands);
                break;
        }
    }
    return 0;
}
