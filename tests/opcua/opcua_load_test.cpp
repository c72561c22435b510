// Hostile OPC UA clients on loopback against the real kav-setup reading kav-scale-sim: floods of
// connections and sessions left behind, malformed bytes after a valid Hello, endless chunks, huge
// browse requests. Through all of it the line logs records, the feed serves a fresh weight, a
// well-behaved client reads Gross and the tool's process stays alive.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <open62541/client.h>
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>
#include <open62541/plugin/create_certificate.h>
#include <open62541/plugin/log_stdout.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "feed/feed_client.h"
#include "support/loopback_socket.h"
#include "support/tool_folder_test.h"

namespace kav::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// ---------------------------------------------------------------------------------------------
// The binary protocol by hand, so a test can send what no library client would.

void putUInt32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

std::uint32_t uint32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    return value;
}

void putString(std::string& out, const std::string& text) {
    putUInt32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// A chunk: three letters, the chunk type ('F', 'C' or 'A'), its size, then `body`.
std::string chunk(const char* type, char chunkType, const std::string& body) {
    std::string out(type, 3);
    out.push_back(chunkType);
    putUInt32(out, static_cast<std::uint32_t>(body.size() + 8));
    return out + body;
}

std::string helloChunk(const std::string& url) {
    std::string body;
    putUInt32(body, 0);      // protocol version
    putUInt32(body, 65536);  // receive buffer
    putUInt32(body, 65536);  // send buffer
    putUInt32(body, 0);      // max message size: any
    putUInt32(body, 0);      // max chunk count: any
    putString(body, url);
    return chunk("HEL", 'F', body);
}

// A request or response as the protocol carries it: its encoding's node id, then its fields.
std::string encodedMessage(const void* message, const UA_DataType& type) {
    std::string out;
    UA_ByteString bytes = UA_BYTESTRING_NULL;
    if (UA_encodeBinary(&type.binaryEncodingId, &UA_TYPES[UA_TYPES_NODEID], &bytes) ==
        UA_STATUSCODE_GOOD) {
        out.assign(reinterpret_cast<const char*>(bytes.data), bytes.length);
    }
    UA_ByteString_clear(&bytes);
    if (UA_encodeBinary(message, &type, &bytes) == UA_STATUSCODE_GOOD) {
        out.append(reinterpret_cast<const char*>(bytes.data), bytes.length);
    }
    UA_ByteString_clear(&bytes);
    return out;
}

// Decodes `type` after its encoding's node id at `offset`; false when it is another message.
bool decodedMessage(const std::string& bytes, std::size_t offset, void* message,
                    const UA_DataType& type) {
    if (offset >= bytes.size()) {
        return false;
    }
    UA_ByteString view{bytes.size() - offset,
                       reinterpret_cast<UA_Byte*>(const_cast<char*>(bytes.data() + offset))};
    UA_NodeId encoding;
    if (UA_decodeBinary(&view, &encoding, &UA_TYPES[UA_TYPES_NODEID], nullptr) !=
        UA_STATUSCODE_GOOD) {
        return false;
    }
    const bool same = UA_NodeId_equal(&encoding, &type.binaryEncodingId);
    const std::size_t used = UA_calcSizeBinary(&encoding, &UA_TYPES[UA_TYPES_NODEID]);
    UA_NodeId_clear(&encoding);
    if (!same) {
        return false;
    }
    view.data += used;
    view.length -= used;
    return UA_decodeBinary(&view, message, &type, nullptr) == UA_STATUSCODE_GOOD;
}

// One loopback TCP connection to the server, speaking the protocol by hand: a Hello, a channel
// without security, an anonymous session, and whatever bytes a test wants to send.
class RawClient {
  public:
    RawClient(int port, std::string url) : socket_(port, true), url_(std::move(url)) {}

    bool connected() const { return socket_.connected(); }

    // Sends everything, waiting at most `limit` for room: false when the server stopped taking.
    bool send(const std::string& bytes, milliseconds limit = 2000ms) {
        return socket_.send(bytes, limit);
    }

    // The next whole chunk within `limit`: empty when none came or the connection ended.
    std::string receive(milliseconds limit = 3000ms) {
        return socket_.receive(
            [](const std::string& buffered) -> std::ptrdiff_t {
                if (buffered.size() < 8) {
                    return 0;
                }
                const std::uint32_t size = uint32At(buffered, 4);
                return size < 8 ? -1 : static_cast<std::ptrdiff_t>(size);
            },
            limit);
    }

    // Whether the server ended the connection (an ERR chunk or the close) within `limit`.
    bool endedByServer(milliseconds limit) {
        return socket_.endedByServer(
            limit, [](const std::string& buffered) { return buffered.starts_with("ERR"); });
    }

    bool hello() { return send(helloChunk(url_)) && receive().starts_with("ACKF"); }

    // A channel without security; `certificate` is sent as the client's when not empty.
    bool openChannel(const std::string& certificate = {}) {
        UA_OpenSecureChannelRequest request;
        UA_OpenSecureChannelRequest_init(&request);
        request.requestHeader.timestamp = UA_DateTime_now();
        request.requestHeader.timeoutHint = 5000;
        request.requestType = UA_SECURITYTOKENREQUESTTYPE_ISSUE;
        request.securityMode = UA_MESSAGESECURITYMODE_NONE;
        request.requestedLifetime = 600000;
        std::string body;
        putUInt32(body, 0);  // no channel yet
        putString(body, "http://opcfoundation.org/UA/SecurityPolicy#None");
        if (certificate.empty()) {
            putUInt32(body, 0xffffffff);
        } else {
            putString(body, certificate);
        }
        putUInt32(body, 0xffffffff);  // no thumbprint
        putUInt32(body, ++sequence_);
        putUInt32(body, ++requestId_);
        body += encodedMessage(&request, UA_TYPES[UA_TYPES_OPENSECURECHANNELREQUEST]);
        if (!send(chunk("OPN", 'F', body))) {
            return false;
        }
        const std::string answer = receive();
        if (!answer.starts_with("OPNF") || answer.size() < 12) {
            return false;
        }
        // After the header: the channel id, the policy, no certificate, no thumbprint, then the
        // sequence header.
        const std::size_t policyLength = uint32At(answer, 12);
        const std::size_t offset = 16 + policyLength + 4 + 4 + 8;
        UA_OpenSecureChannelResponse response;
        const bool decoded =
            decodedMessage(answer, offset, &response, UA_TYPES[UA_TYPES_OPENSECURECHANNELRESPONSE]);
        if (decoded) {
            channelId_ = response.securityToken.channelId;
            tokenId_ = response.securityToken.tokenId;
            UA_OpenSecureChannelResponse_clear(&response);
        }
        return decoded && channelId_ != 0;
    }

    // The body of a MSG chunk on the open channel: headers and the request.
    std::string messageBody(const std::string& request) {
        std::string body;
        putUInt32(body, channelId_);
        putUInt32(body, tokenId_);
        putUInt32(body, ++sequence_);
        putUInt32(body, ++requestId_);
        return body + request;
    }

    // Sends a request in one chunk and decodes the answer as `responseType`.
    template <typename Response>
    std::optional<Response> call(void* request, const UA_DataType& requestType,
                                 const UA_DataType& responseType) {
        auto* header = static_cast<UA_RequestHeader*>(request);
        UA_NodeId_copy(&authentication_, &header->authenticationToken);
        header->timestamp = UA_DateTime_now();
        header->timeoutHint = 5000;
        const bool sent =
            send(chunk("MSG", 'F', messageBody(encodedMessage(request, requestType))));
        UA_NodeId_clear(&header->authenticationToken);
        if (!sent) {
            return std::nullopt;
        }
        const std::string answer = receive();
        Response response;
        if (!answer.starts_with("MSGF") || !decodedMessage(answer, 24, &response, responseType)) {
            return std::nullopt;
        }
        return response;
    }

    // An anonymous session, created and activated: its status (a bad one when refused).
    UA_StatusCode openSession() {
        UA_CreateSessionRequest create;
        UA_CreateSessionRequest_init(&create);
        create.clientDescription.applicationUri = UA_STRING(const_cast<char*>("urn:kav:hostile"));
        create.clientDescription.applicationType = UA_APPLICATIONTYPE_CLIENT;
        create.endpointUrl = UA_STRING(const_cast<char*>(url_.c_str()));
        create.sessionName = UA_STRING(const_cast<char*>("left behind"));
        create.requestedSessionTimeout = 3600000;
        auto created =
            call<UA_CreateSessionResponse>(&create, UA_TYPES[UA_TYPES_CREATESESSIONREQUEST],
                                           UA_TYPES[UA_TYPES_CREATESESSIONRESPONSE]);
        if (!created) {
            return UA_STATUSCODE_BADCOMMUNICATIONERROR;
        }
        const UA_StatusCode status = created->responseHeader.serviceResult;
        std::string policy = "open62541-anonymous-policy";
        for (size_t i = 0; i < created->serverEndpointsSize; ++i) {
            const UA_EndpointDescription& endpoint = created->serverEndpoints[i];
            for (size_t j = 0; j < endpoint.userIdentityTokensSize; ++j) {
                const UA_UserTokenPolicy& token = endpoint.userIdentityTokens[j];
                if (token.tokenType == UA_USERTOKENTYPE_ANONYMOUS) {
                    policy.assign(reinterpret_cast<const char*>(token.policyId.data),
                                  token.policyId.length);
                }
            }
        }
        UA_NodeId_copy(&created->authenticationToken, &authentication_);
        UA_CreateSessionResponse_clear(&*created);
        if (status != UA_STATUSCODE_GOOD) {
            return status;
        }
        UA_ActivateSessionRequest activate;
        UA_ActivateSessionRequest_init(&activate);
        UA_AnonymousIdentityToken token;
        UA_AnonymousIdentityToken_init(&token);
        token.policyId = UA_STRING(const_cast<char*>(policy.c_str()));
        UA_ExtensionObject_setValue(&activate.userIdentityToken, &token,
                                    &UA_TYPES[UA_TYPES_ANONYMOUSIDENTITYTOKEN]);
        auto activated =
            call<UA_ActivateSessionResponse>(&activate, UA_TYPES[UA_TYPES_ACTIVATESESSIONREQUEST],
                                             UA_TYPES[UA_TYPES_ACTIVATESESSIONRESPONSE]);
        if (!activated) {
            return UA_STATUSCODE_BADCOMMUNICATIONERROR;
        }
        const UA_StatusCode result = activated->responseHeader.serviceResult;
        UA_ActivateSessionResponse_clear(&*activated);
        return result;
    }

  private:
    LoopbackSocket socket_;
    std::string url_;
    std::uint32_t channelId_ = 0;
    std::uint32_t tokenId_ = 0;
    std::uint32_t sequence_ = 0;
    std::uint32_t requestId_ = 0;
    UA_NodeId authentication_ = UA_NODEID_NULL;
};

// ---------------------------------------------------------------------------------------------
// The library's own client for the well-behaved reader and the huge browse requests.

struct ClientDeleter {
    void operator()(UA_Client* client) const {
        UA_Client_disconnect(client);
        UA_Client_delete(client);
    }
};
using Client = std::unique_ptr<UA_Client, ClientDeleter>;

// A connected client, or none; each request waits at most `timeout`.
Client connectClient(const std::string& url, milliseconds timeout) {
    UA_ClientConfig config;
    std::memset(&config, 0, sizeof(config));
    config.logging = UA_Log_Stdout_new(UA_LOGLEVEL_FATAL);
    UA_ClientConfig_setDefault(&config);
    config.timeout = static_cast<UA_UInt32>(timeout.count());
    Client client(UA_Client_newWithConfig(&config));
    if (client && UA_Client_connect(client.get(), url.c_str()) != UA_STATUSCODE_GOOD) {
        client.reset();
    }
    return client;
}

const char* const scaleNamespace = "urn:kav-setup:scale";

// What a fresh client reads as Gross: its status and value.
struct GrossRead {
    UA_StatusCode status = UA_STATUSCODE_BADNOTCONNECTED;
    double value = 0;
};

GrossRead readGross(const std::string& url) {
    GrossRead read;
    Client client = connectClient(url, 3000ms);
    if (!client) {
        return read;
    }
    UA_UInt16 ns = 0;
    UA_String uri = UA_STRING(const_cast<char*>(scaleNamespace));
    read.status = UA_Client_NamespaceGetIndex(client.get(), &uri, &ns);
    if (read.status != UA_STATUSCODE_GOOD) {
        return read;
    }
    UA_Variant value;
    UA_Variant_init(&value);
    read.status = UA_Client_readValueAttribute(
        client.get(), UA_NODEID_STRING(ns, const_cast<char*>("Scale.CurrentWeight.Gross")), &value);
    if (read.status == UA_STATUSCODE_GOOD) {
        if (UA_Variant_hasScalarType(&value, &UA_TYPES[UA_TYPES_DOUBLE])) {
            read.value = *static_cast<const double*>(value.data);
        } else {
            read.status = UA_STATUSCODE_BADTYPEMISMATCH;
        }
    }
    UA_Variant_clear(&value);
    return read;
}

// Every node reachable from Root by forward references, one browse request per round.
std::vector<UA_NodeId> everyNode(UA_Client* client) {
    std::vector<UA_NodeId> nodes{UA_NODEID_NUMERIC(0, UA_NS0ID_ROOTFOLDER)};
    std::vector<UA_NodeId> round = nodes;
    while (!round.empty() && nodes.size() < 50000) {
        std::vector<UA_NodeId> next;
        for (std::size_t first = 0; first < round.size(); first += 1000) {
            const std::size_t count = std::min<std::size_t>(1000, round.size() - first);
            std::vector<UA_BrowseDescription> descriptions(count);
            for (std::size_t i = 0; i < count; ++i) {
                UA_BrowseDescription_init(&descriptions[i]);
                descriptions[i].nodeId = round[first + i];
                descriptions[i].browseDirection = UA_BROWSEDIRECTION_FORWARD;
                descriptions[i].referenceTypeId =
                    UA_NODEID_NUMERIC(0, UA_NS0ID_HIERARCHICALREFERENCES);
                descriptions[i].includeSubtypes = true;
                descriptions[i].resultMask = UA_BROWSERESULTMASK_NONE;
            }
            UA_BrowseRequest request;
            UA_BrowseRequest_init(&request);
            request.nodesToBrowse = descriptions.data();
            request.nodesToBrowseSize = count;
            UA_BrowseResponse response = UA_Client_Service_browse(client, request);
            for (std::size_t i = 0; i < response.resultsSize; ++i) {
                const UA_BrowseResult& result = response.results[i];
                for (std::size_t j = 0; j < result.referencesSize; ++j) {
                    const UA_NodeId& target = result.references[j].nodeId.nodeId;
                    const bool known = std::any_of(
                        nodes.begin(), nodes.end(),
                        [&](const UA_NodeId& n) { return UA_NodeId_equal(&n, &target); });
                    if (!known && result.references[j].nodeId.serverIndex == 0) {
                        UA_NodeId copy;
                        UA_NodeId_copy(&target, &copy);
                        nodes.push_back(copy);
                        next.push_back(copy);
                    }
                }
            }
            UA_BrowseResponse_clear(&response);
        }
        round = std::move(next);
    }
    return nodes;
}

// The simulated scale's load, as a fresh client must read it.
bool goodRead(const GrossRead& read) {
    return read.status == UA_STATUSCODE_GOOD && read.value == 12.34;
}

// ---------------------------------------------------------------------------------------------

class OpcuaLoadTest : public ToolFolderTest {
  protected:
    void SetUp() override {
        ToolFolderTest::SetUp();
        opcuaPort = freeLoopbackPort();
        url = "opc.tcp://127.0.0.1:" + std::to_string(opcuaPort);
        startScale({"--rate", "10", "--decimals", "2"});
        scale->say("load 1234");
        writeFile(file("kav-com.xml"),
                  settingsFor(scale->link(), home(), "9600", 1,
                              "<feed><port>" + std::to_string(port) +
                                  "</port><bind>127.0.0.1</bind></feed><opcua><port>" +
                                  std::to_string(opcuaPort) + "</port></opcua>"));
        tool = startServing();
        ASSERT_TRUE(eventually([&] { return lineCount(file("data.csv")) >= 1; }, 15s)) << trace();
        // Once the server answers and the weight has settled on the load.
        ASSERT_TRUE(eventually([&] { return goodRead(readGross(url)) || !tool->running(); }, 20s))
            << tool->output() << trace();
        startKb = residentKb(tool->pid());
    }
    void TearDown() override {
        if (tool) {
            EXPECT_EQ(tool->terminate(10s), 0) << tool->errors();
        }
    }

    // The feed's newest weight's age in ms, or -1 when it does not answer with one.
    long long latestAge() {
        try {
            FeedClient feed(port);
            const std::string answer = feed.get("/api/latest");
            std::smatch found;
            static const std::regex age("\"age_ms\": ([0-9]+)");
            if (answer.starts_with("HTTP/1.0 200") && std::regex_search(answer, found, age)) {
                return std::stoll(found[1]);
            }
        } catch (const std::exception&) {
            // A refused or broken connection: counted as a miss by the caller.
        }
        return -1;
    }

    // Checks the line, the feed and a fresh client while `attack` runs on threads of its own,
    // then once more after it. What was seen is printed as figures.
    void whileAttacked(const std::string& name, const std::function<void()>& attack) {
        const int recordsBefore = lineCount(file("data.csv"));
        std::atomic<bool> done{false};
        std::mutex mutex;
        std::condition_variable finished;
        const auto start = Clock::now();
        std::thread attacker([&] {
            attack();
            const std::lock_guard lock(mutex);
            done = true;
            finished.notify_all();
        });
        long long worstAge = 0;
        int feedAnswers = 0;
        int feedMisses = 0;
        int readsGood = 0;
        int readsBad = 0;
        long long slowestRead = 0;
        while (!done) {
            const long long age = latestAge();
            if (age < 0) {
                ++feedMisses;
            } else {
                ++feedAnswers;
                worstAge = std::max(worstAge, age);
            }
            const auto readStart = Clock::now();
            const GrossRead read = readGross(url);
            slowestRead = std::max(slowestRead, msSince(readStart));
            (goodRead(read) ? readsGood : readsBad)++;
            EXPECT_TRUE(tool->running()) << name << ": the tool ended\n" << tool->errors();
            // Paced by the attack's end, never longer than one check's interval.
            std::unique_lock lock(mutex);
            finished.wait_for(lock, 50ms, [&] { return done.load(); });
        }
        attacker.join();
        const long long attackMs = msSince(start);
        // After it: the feed and the line at once, a fresh client within `recovery`.
        ASSERT_TRUE(tool->running()) << tool->errors();
        const long long age = latestAge();
        EXPECT_GE(age, 0) << name;
        EXPECT_LT(age, 2000) << name;
        const auto after = Clock::now();
        GrossRead read;
        EXPECT_TRUE(eventually([&] { return goodRead(read = readGross(url)); }, recovery))
            << name << ": " << UA_StatusCode_name(read.status) << ", Gross " << read.value;
        const long long recovered = msSince(after);
        EXPECT_TRUE(eventually([&] { return lineCount(file("data.csv")) > recordsBefore; }, 5s))
            << name << ": no record logged";
        std::printf(
            "[%s] attack %lld ms; feed %d answers (worst age %lld ms), %d misses; "
            "fresh client %d good reads, %d failed (slowest %lld ms), one in %lld ms "
            "after; records %d -> %d; memory %ld kB -> %ld kB\n",
            name.c_str(), attackMs, feedAnswers, worstAge, feedMisses, readsGood, readsBad,
            slowestRead, recovered, recordsBefore, lineCount(file("data.csv")), startKb,
            residentKb(tool->pid()));
        EXPECT_EQ(feedMisses, 0) << name;
        EXPECT_LT(worstAge, 2000) << name;
        EXPECT_LT(residentKb(tool->pid()) - startKb, 64 * 1024) << name << ": memory grew";
        if (!mayLockOut) {
            EXPECT_GT(readsGood, 0) << name;
        }
    }
    // How long after an attack a fresh client may wait for a place.
    milliseconds recovery = 3000ms;
    // The attack may keep every fresh client out while it lasts (all sessions taken).
    bool mayLockOut = false;

    int opcuaPort = 0;
    std::string url;
    std::unique_ptr<Process> tool;
    long startKb = 0;
};

// Thousands of connections that say Hello and are left open, far more than the server's 40
// channels, then sessions opened and left behind without a close, more than its 32.
TEST_F(OpcuaLoadTest, FloodsOfConnectionsAndSessionsLeftBehind) {
    constexpr int connections = 10000;
    constexpr int heldAtOnce = 500;
    constexpr int sessions = 200;
    // Sessions left behind give way after some quiet seconds, once places run short.
    recovery = 10000ms;
    mayLockOut = true;
    int acknowledged = 0;
    int refused = 0;
    int sessionsOpened = 0;
    int sessionsRefused = 0;
    long long helloMs = 0;
    long long sessionMs = 0;
    whileAttacked("flood", [&] {
        auto start = Clock::now();
        std::vector<std::unique_ptr<RawClient>> held;
        for (int i = 0; i < connections; ++i) {
            auto client = std::make_unique<RawClient>(opcuaPort, url);
            const bool acked = client->connected() && client->hello();
            (acked ? acknowledged : refused)++;
            held.push_back(std::move(client));
            if (held.size() >= heldAtOnce) {
                held.clear();
            }
        }
        held.clear();
        helloMs = msSince(start);
        start = Clock::now();
        for (int i = 0; i < sessions; ++i) {
            RawClient client(opcuaPort, url);
            const UA_StatusCode status = client.hello() && client.openChannel()
                                             ? client.openSession()
                                             : UA_STATUSCODE_BADCONNECTIONREJECTED;
            (status == UA_STATUSCODE_GOOD ? sessionsOpened : sessionsRefused)++;
            // Left behind: the connection goes without closing the session.
        }
        sessionMs = msSince(start);
    });
    std::printf(
        "[flood] %d connections with Hello in %lld ms: %d acknowledged, %d refused or cut; "
        "%d sessions left behind in %lld ms: %d opened, %d refused\n",
        connections, helloMs, acknowledged, refused, sessions, sessionMs, sessionsOpened,
        sessionsRefused);
    EXPECT_GT(acknowledged, 0);
}

// After a valid Hello, bytes no client should send: random ones, impossible chunk sizes, unknown
// messages and policies, requests on a channel that is not there, half chunks left hanging.
TEST_F(OpcuaLoadTest, MalformedBytesAfterAValidHello) {
    std::mt19937 random(20240611);
    const auto randomBytes = [&](std::size_t most) {
        std::string bytes(std::uniform_int_distribution<std::size_t>(1, most)(random), '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random());
        }
        return bytes;
    };
    // What follows the Hello, and whether it comes after a channel was opened.
    struct Case {
        const char* name;
        bool opened;
        std::function<std::string(RawClient&)> bytes;
    };
    const std::vector<Case> cases = {
        {"random bytes", false, [&](RawClient&) { return randomBytes(4096); }},
        {"random bytes on an open channel", true, [&](RawClient&) { return randomBytes(4096); }},
        {"a chunk of 4 GiB", false,
         [&](RawClient&) {
             std::string bytes = "MSGF";
             putUInt32(bytes, 0xffffffff);
             return bytes + randomBytes(64);
         }},
        {"a chunk shorter than its header", false,
         [](RawClient&) { return std::string("OPNF\x04\0\0\0", 8); }},
        {"an unknown message type", false,
         [&](RawClient&) { return chunk("XYZ", 'F', randomBytes(64)); }},
        {"a second Hello", false, [&](RawClient&) { return helloChunk(url); }},
        {"a request without a channel", false,
         [&](RawClient&) { return chunk("MSG", 'F', randomBytes(256)); }},
        {"a policy the server does not know", false,
         [](RawClient&) {
             std::string body;
             putUInt32(body, 0);
             putString(body, "http://opcfoundation.org/UA/SecurityPolicy#Nothing");
             putUInt32(body, 0xffffffff);
             putUInt32(body, 0xffffffff);
             putUInt32(body, 1);
             putUInt32(body, 1);
             return chunk("OPN", 'F', body);
         }},
        {"a request on another channel", true,
         [&](RawClient&) {
             std::string body;
             putUInt32(body, 0x7fffffff);
             putUInt32(body, 1);
             putUInt32(body, 2);
             putUInt32(body, 2);
             return chunk("MSG", 'F', body + randomBytes(256));
         }},
        {"a request of random bytes on an open channel", true,
         [&](RawClient& client) {
             return chunk("MSG", 'F', client.messageBody(randomBytes(2048)));
         }},
    };
    constexpr int rounds = 200;
    int sent = 0;
    int ended = 0;
    std::vector<std::unique_ptr<RawClient>> hanging;
    whileAttacked("malformed", [&] {
        for (int round = 0; round < rounds; ++round) {
            for (const Case& item : cases) {
                RawClient client(opcuaPort, url);
                if (!client.hello() || (item.opened && !client.openChannel())) {
                    ADD_FAILURE() << item.name << ": no channel before the bytes";
                    continue;
                }
                ++sent;
                if (client.send(item.bytes(client)) && client.endedByServer(1000ms)) {
                    ++ended;
                }
            }
            // Half a chunk, left hanging: the server waits for the rest that never comes.
            auto half = std::make_unique<RawClient>(opcuaPort, url);
            if (half->hello()) {
                std::string bytes = "MSGF";
                putUInt32(bytes, 4096);
                half->send(bytes + randomBytes(100));
                hanging.push_back(std::move(half));
            }
        }
    });
    std::printf(
        "[malformed] %d malformed messages after a Hello: the server ended %d of those "
        "connections within 1 s; %zu half chunks left hanging\n",
        sent, ended, hanging.size());
    EXPECT_GT(ended, sent / 2);
}

// Chunks that never end a message, on channels opened without security: the server must cut
// each before it holds more than a bounded message, not keep them all.
TEST_F(OpcuaLoadTest, EndlessChunksAreCutOff) {
    constexpr int streams = 4;
    constexpr std::size_t most = 32u << 20;  // per stream, if the server takes it all
    std::vector<std::size_t> taken(streams, 0);
    long peakKb = 0;
    whileAttacked("endless chunks", [&] {
        std::vector<std::thread> senders;
        for (int i = 0; i < streams; ++i) {
            senders.emplace_back([&, i] {
                RawClient client(opcuaPort, url);
                if (!client.hello() || !client.openChannel()) {
                    return;
                }
                const std::string filler(65536 - 24, 'x');
                while (taken[i] < most) {
                    if (!client.send(chunk("MSG", 'C', client.messageBody(filler)), 1000ms)) {
                        break;
                    }
                    taken[i] += 65536;
                }
            });
        }
        for (std::thread& sender : senders) {
            sender.join();
        }
        peakKb = residentKb(tool->pid());
    });
    for (int i = 0; i < streams; ++i) {
        std::printf("[endless chunks] stream %d: %zu kB sent before the server stopped it\n", i,
                    taken[i] / 1024);
        EXPECT_LT(taken[i], most) << "stream " << i << " was never cut off";
    }
    std::printf("[endless chunks] memory %ld kB at the start, %ld kB after the streams\n", startKb,
                peakKb);
    EXPECT_LT(peakKb - startKb, 64 * 1024);
}

// Certificates the server refuses, sent by a client without security: junk by the thousand and
// hundreds of real certificates, each another. What the server keeps of them for the operator
// (pki/rejected/) stays a handful of files.
TEST_F(OpcuaLoadTest, RefusedCertificatesKeepFewFiles) {
    UA_String subject[] = {UA_STRING_STATIC("CN=hostile")};
    UA_String alternative[] = {UA_STRING_STATIC("URI:urn:kav:hostile")};
    UA_ByteString key = UA_BYTESTRING_NULL;
    UA_ByteString made = UA_BYTESTRING_NULL;
    UA_Logger* logger = UA_Log_Stdout_new(UA_LOGLEVEL_FATAL);
    ASSERT_EQ(UA_CreateCertificate(logger, subject, 1, alternative, 1, UA_CERTIFICATEFORMAT_DER,
                                   nullptr, &key, &made),
              UA_STATUSCODE_GOOD);
    logger->clear(logger);
    const std::string certificate(reinterpret_cast<const char*>(made.data), made.length);
    UA_ByteString_clear(&key);
    UA_ByteString_clear(&made);

    constexpr int junk = 2000;
    constexpr int real = 300;
    std::mt19937 random(7);
    int refused = 0;
    whileAttacked("refused certificates", [&] {
        for (int i = 0; i < junk + real; ++i) {
            std::string sent = certificate;
            if (i < junk) {
                sent.resize(std::uniform_int_distribution<std::size_t>(1, 4000)(random));
                for (char& byte : sent) {
                    byte = static_cast<char>(random());
                }
            } else {
                // Another signature: the same certificate to a parser, another thumbprint.
                sent[sent.size() - 1 - (i % 200)] ^= static_cast<char>(1 + i / 200);
            }
            RawClient client(opcuaPort, url);
            refused += client.hello() && !client.openChannel(sent);
        }
    });
    std::size_t kept = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(scratch.path() / "pki" / "rejected")) {
        kept += entry.is_regular_file();
    }
    std::printf(
        "[refused certificates] %d of %d channels with a refused certificate; %zu files "
        "kept in pki/rejected/\n",
        refused, junk + real, kept);
    EXPECT_EQ(refused, junk + real);
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, 100u);
}

// Browse requests as large as the server takes: every node of the address space, references in
// both directions without a limit, every field of each; four clients at once.
TEST_F(OpcuaLoadTest, HugeBrowseRequests) {
    Client crawler = connectClient(url, 10000ms);
    ASSERT_TRUE(crawler);
    std::vector<UA_NodeId> nodes = everyNode(crawler.get());
    ASSERT_GT(nodes.size(), 1000u);
    constexpr int clients = 4;
    constexpr int requestsEach = 25;
    std::atomic<long long> references{0};
    std::atomic<long long> slowest{0};
    std::atomic<int> good{0};
    std::atomic<int> failed{0};
    UA_StatusCode tooMany = UA_STATUSCODE_GOOD;
    whileAttacked("huge browse", [&] {
        std::vector<std::thread> browsers;
        for (int c = 0; c < clients; ++c) {
            browsers.emplace_back([&, c] {
                Client client = connectClient(url, 20000ms);
                if (!client) {
                    failed += requestsEach;
                    return;
                }
                for (int r = 0; r < requestsEach; ++r) {
                    const std::size_t first = ((c * requestsEach + r) * 1000) % nodes.size();
                    std::vector<UA_BrowseDescription> descriptions(1000);
                    for (std::size_t i = 0; i < descriptions.size(); ++i) {
                        UA_BrowseDescription_init(&descriptions[i]);
                        descriptions[i].nodeId = nodes[(first + i) % nodes.size()];
                        descriptions[i].browseDirection = UA_BROWSEDIRECTION_BOTH;
                        descriptions[i].includeSubtypes = true;
                        descriptions[i].resultMask = UA_BROWSERESULTMASK_ALL;
                    }
                    UA_BrowseRequest request;
                    UA_BrowseRequest_init(&request);
                    request.requestedMaxReferencesPerNode = 0;
                    request.nodesToBrowse = descriptions.data();
                    request.nodesToBrowseSize = descriptions.size();
                    const auto start = Clock::now();
                    UA_BrowseResponse response = UA_Client_Service_browse(client.get(), request);
                    slowest = std::max(slowest.load(), msSince(start));
                    if (response.responseHeader.serviceResult == UA_STATUSCODE_GOOD) {
                        ++good;
                        for (std::size_t i = 0; i < response.resultsSize; ++i) {
                            references +=
                                static_cast<long long>(response.results[i].referencesSize);
                        }
                    } else {
                        ++failed;
                    }
                    UA_BrowseResponse_clear(&response);
                }
            });
        }
        // One request more than the server takes at once is refused as a whole.
        std::vector<UA_BrowseDescription> descriptions(nodes.size() < 1001 ? 1001 : nodes.size());
        for (std::size_t i = 0; i < descriptions.size(); ++i) {
            UA_BrowseDescription_init(&descriptions[i]);
            descriptions[i].nodeId = nodes[i % nodes.size()];
            descriptions[i].browseDirection = UA_BROWSEDIRECTION_BOTH;
            descriptions[i].resultMask = UA_BROWSERESULTMASK_ALL;
        }
        UA_BrowseRequest request;
        UA_BrowseRequest_init(&request);
        request.nodesToBrowse = descriptions.data();
        request.nodesToBrowseSize = descriptions.size();
        UA_BrowseResponse response = UA_Client_Service_browse(crawler.get(), request);
        tooMany = response.responseHeader.serviceResult;
        UA_BrowseResponse_clear(&response);
        for (std::thread& browser : browsers) {
            browser.join();
        }
    });
    std::printf(
        "[huge browse] %zu nodes; %d requests of 1000 nodes answered (%lld references), "
        "%d failed, slowest %lld ms; %zu nodes at once: %s\n",
        nodes.size(), good.load(), references.load(), failed.load(), slowest.load(), nodes.size(),
        UA_StatusCode_name(tooMany));
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(tooMany, UA_STATUSCODE_BADTOOMANYOPERATIONS);
    for (UA_NodeId& node : nodes) {
        UA_NodeId_clear(&node);
    }
}

// An anonymous client may read, not change: nodes it adds or values it writes (megabytes each,
// in hundreds of writable members of the models) would grow the server, nodes it deletes take
// the scale away from every other client.
TEST_F(OpcuaLoadTest, AnonymousClientsChangeNothing) {
    Client client = connectClient(url, 10000ms);
    ASSERT_TRUE(client);
    UA_UInt16 ns = 0;
    UA_String uri = UA_STRING(const_cast<char*>(scaleNamespace));
    ASSERT_EQ(UA_Client_NamespaceGetIndex(client.get(), &uri, &ns), UA_STATUSCODE_GOOD);
    std::vector<UA_NodeId> nodes = everyNode(client.get());
    constexpr int rounds = 20;
    int added = 0;
    int writable = 0;
    int written = 0;
    whileAttacked("changes", [&] {
        for (int round = 0; round < rounds; ++round) {
            std::vector<UA_AddNodesItem> items(1000);
            std::vector<UA_VariableAttributes> attributes(items.size(),
                                                          UA_VariableAttributes_default);
            for (std::size_t i = 0; i < items.size(); ++i) {
                UA_AddNodesItem_init(&items[i]);
                items[i].parentNodeId.nodeId = UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER);
                items[i].referenceTypeId = UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES);
                items[i].browseName = UA_QUALIFIEDNAME(1, const_cast<char*>("junk"));
                items[i].nodeClass = UA_NODECLASS_VARIABLE;
                items[i].typeDefinition.nodeId =
                    UA_NODEID_NUMERIC(0, UA_NS0ID_BASEDATAVARIABLETYPE);
                UA_ExtensionObject_setValue(&items[i].nodeAttributes, &attributes[i],
                                            &UA_TYPES[UA_TYPES_VARIABLEATTRIBUTES]);
            }
            UA_AddNodesRequest request;
            UA_AddNodesRequest_init(&request);
            request.nodesToAdd = items.data();
            request.nodesToAddSize = items.size();
            UA_AddNodesResponse response = UA_Client_Service_addNodes(client.get(), request);
            for (std::size_t i = 0; i < response.resultsSize; ++i) {
                added += response.results[i].statusCode == UA_STATUSCODE_GOOD;
            }
            UA_AddNodesResponse_clear(&response);
        }
        // Every variable a model marks writable, written back with the value it holds.
        for (std::size_t first = 0; first < nodes.size(); first += 500) {
            const std::size_t count = std::min<std::size_t>(500, nodes.size() - first);
            std::vector<UA_ReadValueId> reads(2 * count);
            for (std::size_t i = 0; i < count; ++i) {
                UA_ReadValueId_init(&reads[2 * i]);
                reads[2 * i].nodeId = nodes[first + i];
                reads[2 * i].attributeId = UA_ATTRIBUTEID_ACCESSLEVEL;
                UA_ReadValueId_init(&reads[2 * i + 1]);
                reads[2 * i + 1].nodeId = nodes[first + i];
                reads[2 * i + 1].attributeId = UA_ATTRIBUTEID_VALUE;
            }
            UA_ReadRequest read;
            UA_ReadRequest_init(&read);
            read.nodesToRead = reads.data();
            read.nodesToReadSize = reads.size();
            UA_ReadResponse values = UA_Client_Service_read(client.get(), read);
            std::vector<UA_WriteValue> writes;
            for (std::size_t i = 0; i + 1 < values.resultsSize; i += 2) {
                const UA_DataValue& level = values.results[i];
                if (!level.hasValue ||
                    !UA_Variant_hasScalarType(&level.value, &UA_TYPES[UA_TYPES_BYTE]) ||
                    (*static_cast<const UA_Byte*>(level.value.data) & UA_ACCESSLEVELMASK_WRITE) ==
                        0) {
                    continue;
                }
                UA_WriteValue write;
                UA_WriteValue_init(&write);
                write.nodeId = nodes[first + i / 2];
                write.attributeId = UA_ATTRIBUTEID_VALUE;
                write.value.value = values.results[i + 1].value;
                write.value.hasValue = true;
                writes.push_back(write);
            }
            writable += static_cast<int>(writes.size());
            if (!writes.empty()) {
                UA_WriteRequest request;
                UA_WriteRequest_init(&request);
                request.nodesToWrite = writes.data();
                request.nodesToWriteSize = writes.size();
                UA_WriteResponse response = UA_Client_Service_write(client.get(), request);
                for (std::size_t i = 0; i < response.resultsSize; ++i) {
                    written += response.results[i] == UA_STATUSCODE_GOOD;
                }
                UA_WriteResponse_clear(&response);
            }
            UA_ReadResponse_clear(&values);
        }
    });
    UA_DeleteNodesItem item;
    UA_DeleteNodesItem_init(&item);
    item.nodeId = UA_NODEID_STRING(ns, const_cast<char*>("Scale"));
    item.deleteTargetReferences = true;
    UA_DeleteNodesRequest request;
    UA_DeleteNodesRequest_init(&request);
    request.nodesToDelete = &item;
    request.nodesToDeleteSize = 1;
    UA_DeleteNodesResponse response = UA_Client_Service_deleteNodes(client.get(), request);
    const UA_StatusCode deleted =
        response.resultsSize == 1 ? response.results[0] : response.responseHeader.serviceResult;
    UA_DeleteNodesResponse_clear(&response);
    std::printf(
        "[changes] an anonymous client added %d of %d nodes, wrote %d of %d writable "
        "variables; deleting the scale: %s\n",
        added, rounds * 1000, written, writable, UA_StatusCode_name(deleted));
    EXPECT_EQ(added, 0);
    EXPECT_GT(writable, 0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(deleted, UA_STATUSCODE_BADUSERACCESSDENIED);
    EXPECT_TRUE(goodRead(readGross(url)));
    for (UA_NodeId& node : nodes) {
        UA_NodeId_clear(&node);
    }
}

}  // namespace
}  // namespace kav::testing
