// A connection's bytes cut into Modbus TCP requests, what each asks of the server (a read, a
// command, a refusal, nothing), and the answers the server builds itself.
#include "modbus/modbus_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modbus/register_map.h"

namespace kav {
namespace {

// The requests and the expected answers in these tests are put together by the small builders
// here, not by the server's own encoding, so an error in byte order there cannot cancel itself
// out.
std::string word(std::uint16_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// An MBAP header before `pdu`: its length counts the unit id and the PDU.
std::string adu(const std::string& pdu, std::uint8_t unit = 1, std::uint16_t transaction = 0x1234,
                std::uint16_t protocol = 0) {
    // An empty PDU gives length 1 and a request of 7 bytes, which is how the case of a header
    // alone is made further down.
    return word(transaction) + word(protocol) + word(static_cast<std::uint16_t>(pdu.size() + 1)) +
           static_cast<char>(unit) + pdu;
}
std::string fn(std::uint8_t function) {
    // The count-and-character constructor keeps function 0 as a real byte, and the result is a
    // string, so a following + joins text instead of adding numbers.
    return std::string(1, static_cast<char>(function));
}
std::string read(std::uint8_t function, std::uint16_t address, std::uint16_t count) {
    return fn(function) + word(address) + word(count);
}
std::string write06(std::uint16_t address, std::uint16_t value) {
    return fn(0x06) + word(address) + word(value);
}
// The register count, the byte count and the values are given separately, so a test can make them
// contradict each other. A consistent write of 3 to register 100 is 10 00 64 00 01 02 00 03, eight
// bytes.
std::string write16(std::uint16_t address, std::uint16_t count, std::uint8_t bytes,
                    const std::vector<std::uint16_t>& values) {
    std::string pdu = fn(0x10) + word(address) + word(count) + static_cast<char>(bytes);
    for (const std::uint16_t value : values) {
        pdu += word(value);
    }
    return pdu;
}
// A header with a length of its own, whatever follows.
std::string header(std::uint16_t protocol, std::uint16_t length) {
    // Seven bytes with transaction 1 and unit 1. The length is not derived from anything, so it
    // can announce more, or less, than what the test puts behind it.
    return word(1) + word(protocol) + word(length) + '\x01';
}

using Next = RequestFrames::Next;

// Each case hands all its bytes over in one add() and then calls next() until the bytes are used
// up or the stream is broken. A request's size is its length field plus 6, so length 6 gives 12
// bytes, 2 gives 8 and 254 gives 260.
TEST(RequestFrames, CutsAtTheLengthOfEachHeader) {
    const std::string readMap = adu(read(0x04, 0, registerCount));
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Next> nexts;         // what next() gives, call after call
        std::vector<std::size_t> sizes;  // the size of each request given
    };
    // Lengths 2 to 254 are accepted, and 1 and 255 mark the values just outside. The broken
    // lengths come with only seven bytes, so next() must judge the header at once and not wait for
    // a body. A valid length with a byte missing is merely `none`, since the rest may still
    // arrive.
    const std::vector<Case> cases = {
        {"nothing", "", {Next::none}, {}},
        {"shorter than a header", readMap.substr(0, 6), {Next::none}, {}},
        {"a header alone", readMap.substr(0, 7), {Next::none}, {}},
        {"one read", readMap, {Next::request, Next::none}, {12}},
        {"two requests in one read",
         readMap + adu(write06(100, 1)),
         {Next::request, Next::request, Next::none},
         {12, 12}},
        {"one and a half", readMap + readMap.substr(0, 9), {Next::request, Next::none}, {12}},
        {"the smallest length: unit and function",
         header(0, 2) + fn(0x03),
         {Next::request, Next::none},
         {8}},
        {"the largest length",
         header(0, 254) + std::string(253, '\x03'),
         {Next::request, Next::none},
         {260}},
        {"the largest length, a byte short",
         header(0, 254) + std::string(252, '\x03'),
         {Next::none},
         {}},
        {"another protocol", adu(read(0x03, 0, 1), 1, 1, 1), {Next::broken}, {}},
        {"protocol 0xFFFF", adu(read(0x03, 0, 1), 1, 1, 0xFFFF), {Next::broken}, {}},
        {"length 0", header(0, 0), {Next::broken}, {}},
        {"length 1: a unit without a function", header(0, 1), {Next::broken}, {}},
        {"length 255", header(0, 255), {Next::broken}, {}},
        {"length 0xFFFF", header(0, 0xFFFF), {Next::broken}, {}},
        {"a good request, then another protocol",
         readMap + adu(read(0x03, 0, 1), 1, 1, 2),
         {Next::request, Next::broken},
         {12}},
    };
    for (const Case& c : cases) {
        RequestFrames frames;
        frames.add(c.bytes.data(), c.bytes.size());
        std::vector<std::size_t> sizes;
        // The loop runs once per expected result, so the last entry also proves what happens after
        // the final request: nothing more, or a broken stream.
        for (std::size_t i = 0; i < c.nexts.size(); ++i) {
            std::string request;
            const Next next = frames.next(request);
            // This has to stop the test: each call continues where the one before it left off, so
            // after one wrong result the later ones mean nothing.
            ASSERT_EQ(next, c.nexts[i]) << c.what << ", call " << i;
            if (next == Next::request) {
                sizes.push_back(request.size());
            }
        }
        EXPECT_EQ(sizes, c.sizes) << c.what;
    }
}

// TCP may split a request anywhere, so every split is tried: the request has 15 bytes and the cut
// runs from 1 to 14, through the header, the length field and the value.
TEST(RequestFrames, AHalfRequestWaitsForItsRest) {
    const std::string request = adu(write16(100, 1, 2, {3}), 1, 0xBEEF);
    for (std::size_t cut = 1; cut < request.size(); ++cut) {
        RequestFrames frames;
        std::string taken;
        frames.add(request.data(), cut);
        EXPECT_EQ(frames.next(taken), Next::none) << cut;
        // partial() tells a connection that stopped in the middle of a request from an idle one.
        // It must be true from the first byte on and false again once the request has been taken.
        EXPECT_TRUE(frames.partial()) << cut;
        frames.add(request.data() + cut, request.size() - cut);
        ASSERT_EQ(frames.next(taken), Next::request) << cut;
        // The request comes back with its header, because the unit is checked and the transaction
        // is echoed later from these same bytes.
        EXPECT_EQ(taken, request) << cut;
        EXPECT_FALSE(frames.partial()) << cut;
        EXPECT_EQ(frames.next(taken), Next::none) << cut;
    }
}

// Each request differs from a valid one in a chosen point, and many are wrong in two ways, so the
// table also fixes which check comes first. A foreign unit outranks everything, then the function
// and the right to write, and only then the content of the request.
TEST(RequestAction, WhatEachRequestAsks) {
    using Kind = RequestAction::Kind;
    using E = ModbusException;
    struct Case {
        const char* what;
        std::string request;
        // This stands for the server's decision about the client as a whole; reads of the map have
        // to work with it false.
        bool commands;  // the client may write the command register
        Kind kind;
        // Compared only for an exception, as `asked` is only for a command. Rows that expect a
        // command pass {} here just to reach the last field.
        E code = E::illegalFunction;
        RemoteCommand asked = RemoteCommand::tare;
    };
    // For reads the count is judged before the address: 126 registers also run past the map's end,
    // yet the answer is illegalValue, while 2 registers from 18 give illegalAddress. For writes
    // the start address comes first: count 2 at 99 is illegalAddress, but count 2 at 100 is
    // illegalValue. A request of the wrong size for its function is illegalValue. Register 100 can
    // be written but never read, even by a client that may command.
    const std::vector<Case> cases = {
        // Reads of the map, at either table.
        {"the whole map, input registers", adu(read(0x04, 0, 19)), false, Kind::library},
        {"the whole map, holding registers", adu(read(0x03, 0, 19)), false, Kind::library},
        {"the last register", adu(read(0x03, 18, 1)), false, Kind::library},
        {"a read of 0 registers", adu(read(0x03, 0, 0)), false, Kind::exception, E::illegalValue},
        {"a read of 126 registers", adu(read(0x04, 0, 126)), false, Kind::exception,
         E::illegalValue},
        {"a read past the map's end", adu(read(0x03, 18, 2)), false, Kind::exception,
         E::illegalAddress},
        {"a read of register 19", adu(read(0x04, 19, 1)), false, Kind::exception,
         E::illegalAddress},
        {"a read of the command register", adu(read(0x03, 100, 1)), true, Kind::exception,
         E::illegalAddress},
        {"a read at 0xFFFF", adu(read(0x03, 0xFFFF, 125)), false, Kind::exception,
         E::illegalAddress},
        {"a read without its count", adu(fn(0x03) + word(0)), false, Kind::exception,
         E::illegalValue},
        {"a read of a function alone", adu(fn(0x04)), false, Kind::exception, E::illegalValue},
        {"a read with a byte too many", adu(read(0x03, 0, 19) + "x"), false, Kind::exception,
         E::illegalValue},
        // The command register with each value, by 06 and by 16.
        {"06 of 1: tare", adu(write06(100, 1)), true, Kind::command, {}, RemoteCommand::tare},
        {"06 of 2: zero", adu(write06(100, 2)), true, Kind::command, {}, RemoteCommand::zero},
        {"06 of 3: print", adu(write06(100, 3)), true, Kind::command, {}, RemoteCommand::print},
        {"06 of 0", adu(write06(100, 0)), true, Kind::exception, E::illegalValue},
        {"06 of 4", adu(write06(100, 4)), true, Kind::exception, E::illegalValue},
        {"06 of 0x0101", adu(write06(100, 0x0101)), true, Kind::exception, E::illegalValue},
        {"16 of 1: tare",
         adu(write16(100, 1, 2, {1})),
         true,
         Kind::command,
         {},
         RemoteCommand::tare},
        {"16 of 2: zero",
         adu(write16(100, 1, 2, {2})),
         true,
         Kind::command,
         {},
         RemoteCommand::zero},
        {"16 of 3: print",
         adu(write16(100, 1, 2, {3})),
         true,
         Kind::command,
         {},
         RemoteCommand::print},
        {"16 of 9", adu(write16(100, 1, 2, {9})), true, Kind::exception, E::illegalValue},
        // Another register, or the command register written wrongly.
        {"06 of register 0", adu(write06(0, 1)), true, Kind::exception, E::illegalAddress},
        {"06 of register 101", adu(write06(101, 1)), true, Kind::exception, E::illegalAddress},
        {"16 of register 99", adu(write16(99, 1, 2, {1})), true, Kind::exception,
         E::illegalAddress},
        {"16 of 99 and 100", adu(write16(99, 2, 4, {1, 1})), true, Kind::exception,
         E::illegalAddress},
        {"16 of 100 and 101", adu(write16(100, 2, 4, {1, 1})), true, Kind::exception,
         E::illegalValue},
        {"16 with count 0", adu(write16(100, 0, 0, {})), true, Kind::exception, E::illegalValue},
        {"16 with byte count 4 for one register", adu(write16(100, 1, 4, {1, 0})), true,
         Kind::exception, E::illegalValue},
        {"16 with byte count 1", adu(write16(100, 1, 1, {}) + "\x01"), true, Kind::exception,
         E::illegalValue},
        {"16 with a byte too many", adu(write16(100, 1, 2, {1}) + "x"), true, Kind::exception,
         E::illegalValue},
        {"16 without its value", adu(write16(100, 1, 2, {})), true, Kind::exception,
         E::illegalValue},
        {"06 without its value", adu(fn(0x06) + word(100)), true, Kind::exception, E::illegalValue},
        {"06 with bytes after its value", adu(write06(100, 1) + "x"), true, Kind::exception,
         E::illegalValue},
        // Without commands (or from another address) every write is refused before it is read.
        {"06 of 1 without commands", adu(write06(100, 1)), false, Kind::exception,
         E::illegalFunction},
        {"16 of 1 without commands", adu(write16(100, 1, 2, {1})), false, Kind::exception,
         E::illegalFunction},
        {"06 of another register without commands", adu(write06(5, 1)), false, Kind::exception,
         E::illegalFunction},
        {"a broken 16 without commands", adu(write16(100, 7, 1, {})), false, Kind::exception,
         E::illegalFunction},
        // Functions the map has nothing for, writes among them: refused, whoever asks.
        {"read coils", adu(read(0x01, 0, 1)), true, Kind::exception, E::illegalFunction},
        {"read discrete inputs", adu(read(0x02, 0, 1)), true, Kind::exception, E::illegalFunction},
        {"write a coil", adu(fn(0x05) + word(0) + word(0xFF00)), true, Kind::exception,
         E::illegalFunction},
        {"write coils", adu(fn(0x0F) + word(0) + word(1) + "\x01\x01"), true, Kind::exception,
         E::illegalFunction},
        {"read exception status", adu(fn(0x07)), true, Kind::exception, E::illegalFunction},
        {"report server id", adu(fn(0x11)), true, Kind::exception, E::illegalFunction},
        {"mask write of register 0", adu(fn(0x16) + word(0) + word(0) + word(0xFFFF)), true,
         Kind::exception, E::illegalFunction},
        {"read and write registers 0 to 1",
         adu(fn(0x17) + word(0) + word(2) + word(0) + word(1) + "\x02" + word(7)), true,
         Kind::exception, E::illegalFunction},
        {"device identification", adu(fn(0x2B) + "\x0E\x01\x00"), true, Kind::exception,
         E::illegalFunction},
        {"function 0", adu(fn(0x00)), true, Kind::exception, E::illegalFunction},
        {"an exception's function", adu(fn(0x83) + "\x02"), true, Kind::exception,
         E::illegalFunction},
        // Another unit id: no answer at all, whatever it asks.
        {"a read for unit 2", adu(read(0x04, 0, 19), 2), true, Kind::drop},
        {"a read for unit 0", adu(read(0x03, 0, 19), 0), true, Kind::drop},
        {"a read for unit 255", adu(read(0x03, 0, 19), 255), true, Kind::drop},
        {"a tare for unit 2", adu(write06(100, 1), 2), true, Kind::drop},
        {"an unknown function for unit 2", adu(fn(0x42), 2), true, Kind::drop},
        {"a header alone", adu(""), true, Kind::drop},
    };
    for (const Case& c : cases) {
        // The server's own unit is 1 throughout, so the cases for units 0, 2 and 255 are the
        // foreign ones.
        const RequestAction action = actionOf(c.request, 1, c.commands);
        EXPECT_EQ(action.kind, c.kind) << c.what;
        // The code is looked at only where it has a meaning. A wrong kind has already been
        // reported by the check above, so nothing slips through here.
        if (action.kind == Kind::exception) {
            EXPECT_EQ(action.code, c.code) << c.what;
        }
        if (action.kind == Kind::command) {
            EXPECT_EQ(action.asked, c.asked) << c.what;
        }
    }
}

// The same bytes are served or dropped depending only on the configured unit. Unit 0 gets no
// special treatment as a broadcast: a server set to 0 obeys a command sent to 0, while the table
// above shows a server set to 1 dropping it.
TEST(RequestAction, TheUnitIdIsTheSettings) {
    const std::string forSeven = adu(read(0x04, 0, 19), 7);
    EXPECT_EQ(actionOf(forSeven, 7, false).kind, RequestAction::library);
    EXPECT_EQ(actionOf(forSeven, 1, false).kind, RequestAction::drop);
    const std::string forZero = adu(write06(100, 2), 0);
    EXPECT_EQ(actionOf(forZero, 0, true).kind, RequestAction::command);
    EXPECT_EQ(actionOf(forZero, 0, true).asked, RemoteCommand::zero);
}

// An exception is always 9 bytes with length 3: the unit, the function with 0x80 added and the
// code. Function 0x06 becomes 0x86, 0x04 becomes 0x84 and 0x10 becomes 0x90, so a client can match
// the refusal to its request.
TEST(ServerReplies, AnExceptionKeepsTheTransactionAndTheUnit) {
    const std::string request = adu(write06(100, 1), 9, 0xA1B2);
    // The escaped literals may not contain a zero byte, because a C string ends there. Fields that
    // can be zero are written with word() instead.
    EXPECT_EQ(exceptionReply(request, ModbusException::illegalFunction),
              word(0xA1B2) + word(0) + word(3) + "\x09\x86\x01");
    EXPECT_EQ(exceptionReply(adu(read(0x04, 0, 20), 1, 7), ModbusException::illegalAddress),
              word(7) + word(0) + word(3) + "\x01\x84\x02");
    // Transaction 0 is an ordinary number and is echoed like the others.
    EXPECT_EQ(exceptionReply(adu(write16(100, 1, 2, {1}), 1, 0), ModbusException::deviceBusy),
              word(0) + word(0) + word(3) + "\x01\x90\x06");
    EXPECT_EQ(exceptionReply(request, ModbusException::deviceFailure).back(), '\x04');
}

TEST(ServerReplies, AWriteIsConfirmedAsTheProtocolSays) {
    // 06: the request itself. 16: the address and the count.
    const std::string single = adu(write06(100, 3), 1, 0x0102);
    // The confirmation of function 06 repeats all 12 bytes, including the transaction, so the
    // request can go back unchanged.
    EXPECT_EQ(writeReply(single), single);
    // The byte count and the values are left out: the request has 15 bytes, the answer 12. Its
    // length is 6 for the unit, the function, the address and the count, so sending back the
    // request's own header would announce too much.
    EXPECT_EQ(writeReply(adu(write16(100, 1, 2, {2}), 4, 0x0304)),
              word(0x0304) + word(0) + word(6) + "\x04\x10" + word(100) + word(1));
}

}  // namespace
}  // namespace kav
