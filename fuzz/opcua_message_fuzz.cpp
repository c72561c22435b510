// Fuzz target: the OPC UA server (the real OpcuaServer with its threads and the scale's address
// space) on one client connection's bytes, handed in as a network would, with no port.
//
// Input layout: the bytes a client sends on one connection, as OPC UA TCP chunks (three letters
// HEL/OPN/MSG/CLO, the chunk type, the chunk's size, its body). They go to the server one chunk
// at a time; what follows the last whole chunk goes in one piece. Before a chunk goes, it gets
// what a client learns from the server's answers, so a recorded session reaches the services:
// a MSG or CLO chunk carries the channel's id and token, and the first chunk of a request whose
// authentication token is a GUID carries the session's. Then the connection closes.
//
// KAV_FUZZ_TRACE=1 prints each chunk sent and each answer (its service and status).
//
// Invariants; a broken one aborts:
//   - no channel outlives its connection;
//   - after any input the server answers a new connection's Hello with an Acknowledge;
//   - the scale's nodes are all there (no client removed them);
//   - pki/rejected/ holds certificates only, at most 100 (refused ones are kept for the
//     operator, not every refused client's bytes).
// A server left with sessions that no answer named (their Create answer did not fit what the
// client said it takes) is made anew, so every input meets the same server.
#include <openssl/x509.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/tool/remote_commands.h"
#include "history/history_writer.h"
#include "opcua/opcua_server.h"

namespace {

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "opcua_message_fuzz: invariant broken: %s\n", what.c_str());
    std::abort();
}

std::uint32_t uint32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    return value;
}

void putUInt32At(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

UA_ByteString viewOf(const std::string& bytes, std::size_t offset) {
    return {bytes.size() - offset,
            reinterpret_cast<UA_Byte*>(const_cast<char*>(bytes.data() + offset))};
}

// The node id at `offset` and the bytes it takes: zero when there is none.
std::size_t nodeIdAt(const std::string& bytes, std::size_t offset, UA_NodeId& id) {
    if (offset >= bytes.size()) {
        return 0;
    }
    UA_ByteString view = viewOf(bytes, offset);
    if (UA_decodeBinary(&view, &id, &UA_TYPES[UA_TYPES_NODEID], nullptr) != UA_STATUSCODE_GOOD) {
        return 0;
    }
    return UA_calcSizeBinary(&id, &UA_TYPES[UA_TYPES_NODEID]);
}

// What a client learns from the server's answers on its connection.
struct Learned {
    std::uint32_t channelId = 0;
    std::uint32_t tokenId = 0;
    UA_NodeId authentication = UA_NODEID_NULL;
    std::vector<UA_NodeId> sessions;
};

// The end of a string or byte string field at `offset` (length -1 is null), or 0 past the end.
std::size_t skipBytes(const std::string& bytes, std::size_t offset) {
    if (offset + 4 > bytes.size()) {
        return 0;
    }
    const std::uint32_t length = uint32At(bytes, offset);
    const std::size_t end = offset + 4 + (length == 0xffffffff ? 0 : length);
    return end <= bytes.size() ? end : 0;
}

void learnFrom(const std::string& answer, Learned& learned) {
    if (answer.size() < 24) {
        return;
    }
    std::size_t offset = 0;
    if (answer.starts_with("OPNF")) {
        // The channel id, the policy, the certificate and the thumbprint, the sequence header.
        offset = skipBytes(answer, 12);
        offset = offset == 0 ? 0 : skipBytes(answer, offset);
        offset = offset == 0 ? 0 : skipBytes(answer, offset);
        if (offset == 0) {
            return;
        }
        offset += 8;
    } else if (answer.starts_with("MSGF")) {
        offset = 24;
    } else {
        return;
    }
    UA_NodeId encoding;
    const std::size_t used = nodeIdAt(answer, offset, encoding);
    if (used == 0) {
        return;
    }
    UA_ByteString body = viewOf(answer, offset + used);
    const UA_NodeId openEncoding = UA_TYPES[UA_TYPES_OPENSECURECHANNELRESPONSE].binaryEncodingId;
    const UA_NodeId createEncoding = UA_TYPES[UA_TYPES_CREATESESSIONRESPONSE].binaryEncodingId;
    if (UA_NodeId_equal(&encoding, &openEncoding)) {
        UA_OpenSecureChannelResponse response;
        if (UA_decodeBinary(&body, &response, &UA_TYPES[UA_TYPES_OPENSECURECHANNELRESPONSE],
                            nullptr) == UA_STATUSCODE_GOOD) {
            learned.channelId = response.securityToken.channelId;
            learned.tokenId = response.securityToken.tokenId;
            UA_OpenSecureChannelResponse_clear(&response);
        }
    } else if (UA_NodeId_equal(&encoding, &createEncoding)) {
        UA_CreateSessionResponse response;
        if (UA_decodeBinary(&body, &response, &UA_TYPES[UA_TYPES_CREATESESSIONRESPONSE], nullptr) ==
            UA_STATUSCODE_GOOD) {
            if (!UA_NodeId_isNull(&response.sessionId)) {
                UA_NodeId_clear(&learned.authentication);
                UA_NodeId_copy(&response.authenticationToken, &learned.authentication);
                UA_NodeId session;
                UA_NodeId_copy(&response.sessionId, &session);
                learned.sessions.push_back(session);
            }
            UA_CreateSessionResponse_clear(&response);
        }
    }
    UA_NodeId_clear(&encoding);
}

// KAV_FUZZ_TRACE=1: each chunk sent and what came back, with each answer's service and status.
bool tracing() {
    static const bool on = std::getenv("KAV_FUZZ_TRACE") != nullptr;
    return on;
}

std::string described(const std::string& chunk) {
    std::string text = chunk.substr(0, 4) + " " + std::to_string(chunk.size()) + " bytes";
    const std::size_t offset = chunk.starts_with("MSG") ? 24 : 0;
    UA_NodeId encoding;
    const std::size_t used = offset == 0 ? 0 : nodeIdAt(chunk, offset, encoding);
    if (used == 0) {
        return text;
    }
    for (std::size_t i = 0; i < UA_TYPES_COUNT; ++i) {
        if (UA_NodeId_equal(&encoding, &UA_TYPES[i].binaryEncodingId)) {
            text += std::string(" ") + UA_TYPES[i].typeName;
            UA_ResponseHeader header;
            UA_ByteString body = viewOf(chunk, offset + used);
            if (std::string_view(UA_TYPES[i].typeName).ends_with("Response") &&
                UA_decodeBinary(&body, &header, &UA_TYPES[UA_TYPES_RESPONSEHEADER], nullptr) ==
                    UA_STATUSCODE_GOOD) {
                text += std::string(" ") + UA_StatusCode_name(header.serviceResult);
                UA_ResponseHeader_clear(&header);
            }
        }
    }
    UA_NodeId_clear(&encoding);
    return text;
}

// A client's chunk with what it learned put in, as a recorded session needs it.
void patch(std::string& chunk, const Learned& learned, bool firstOfMessage) {
    if (chunk.size() < 16 || learned.channelId == 0 ||
        !(chunk.starts_with("MSG") || chunk.starts_with("CLO"))) {
        return;
    }
    putUInt32At(chunk, 8, learned.channelId);
    putUInt32At(chunk, 12, learned.tokenId);
    if (!firstOfMessage || learned.authentication.identifierType != UA_NODEIDTYPE_GUID) {
        return;
    }
    UA_NodeId request;
    const std::size_t used = nodeIdAt(chunk, 24, request);
    UA_NodeId_clear(&request);
    const std::size_t token = 24 + used;
    // A GUID node id: its encoding byte, the namespace (2 bytes), the GUID (16).
    if (used == 0 || token + 19 > chunk.size() || (chunk[token] & 0x3f) != 0x04) {
        return;
    }
    UA_ByteString encoded = UA_BYTESTRING_NULL;
    if (UA_encodeBinary(&learned.authentication, &UA_TYPES[UA_TYPES_NODEID], &encoded) ==
            UA_STATUSCODE_GOOD &&
        encoded.length == 19) {
        std::memcpy(&chunk[token + 1], encoded.data + 1, 18);
    }
    UA_ByteString_clear(&encoded);
}

// In place of open62541's TCP: a connection manager whose connections the target opens, feeds
// and closes itself. The server's callbacks run under the event loop's lock, as TCP's do, so the
// server's own thread and the target never meet inside the server.
class FakeNetwork {
  public:
    FakeNetwork() {
        manager_.owner = this;
        UA_ConnectionManager& cm = manager_.cm;
        cm.eventSource.eventSourceType = UA_EVENTSOURCETYPE_CONNECTIONMANAGER;
        cm.eventSource.name = UA_STRING(const_cast<char*>("fuzz connections"));
        cm.eventSource.start = start;
        cm.eventSource.stop = stop;
        cm.eventSource.free = release;
        cm.protocol = UA_STRING(const_cast<char*>("tcp"));
        cm.openConnection = openConnection;
        cm.sendWithConnection = send;
        cm.closeConnection = closeConnection;
        cm.allocNetworkBuffer = allocBuffer;
        cm.freeNetworkBuffer = freeBuffer;
        closeListen_.callback = closeListenLater;
        closeListen_.application = this;
    }

    // The server's config without TCP, with these connections instead.
    std::string replaceTcp(UA_ServerConfig& config) {
        UA_EventLoop* loop = config.eventLoop;
        const UA_String tcp = UA_STRING(const_cast<char*>("tcp"));
        for (UA_EventSource* source = loop->eventSources; source != nullptr;) {
            UA_EventSource* next = source->next;
            if (source->eventSourceType == UA_EVENTSOURCETYPE_CONNECTIONMANAGER &&
                UA_String_equal(&reinterpret_cast<UA_ConnectionManager*>(source)->protocol, &tcp)) {
                // The default config has started the loop and TCP with it, listening on nothing.
                if (source->state == UA_EVENTSOURCESTATE_STARTED) {
                    source->stop(source);
                }
                if (loop->deregisterEventSource(loop, source) != UA_STATUSCODE_GOOD) {
                    return "cannot take TCP out of the event loop";
                }
                source->free(source);
            }
            source = next;
        }
        loop_ = loop;
        return loop->registerEventSource(loop, &manager_.cm.eventSource) == UA_STATUSCODE_GOOD
                   ? std::string()
                   : "cannot put the fuzz connections into the event loop";
    }

    // A client connects: its id.
    uintptr_t open() {
        const Locked locked(loop_);
        if (!listening_) {
            broken("the server does not listen");
        }
        const uintptr_t id = nextId_++;
        Connection& connection = connections_[id];
        connection.context = listenContext_;
        callback_(&manager_.cm, id, application_, &connection.context,
                  UA_CONNECTIONSTATE_ESTABLISHED, &UA_KEYVALUEMAP_NULL, UA_BYTESTRING_NULL);
        endIfClosed(id);
        return id;
    }

    // Bytes from the client; false once the connection is gone. The answers are learned.
    bool deliver(uintptr_t id, std::string bytes, Learned& learned) {
        const Locked locked(loop_);
        const auto found = connections_.find(id);
        if (found == connections_.end()) {
            return false;
        }
        const UA_ByteString message{bytes.size(), reinterpret_cast<UA_Byte*>(bytes.data())};
        callback_(&manager_.cm, id, application_, &found->second.context,
                  UA_CONNECTIONSTATE_ESTABLISHED, &UA_KEYVALUEMAP_NULL, message);
        for (const std::string& answer : found->second.answers) {
            learnFrom(answer, learned);
        }
        lastAnswers_ = std::move(found->second.answers);
        found->second.answers.clear();
        return !endIfClosed(id);
    }

    // What the server sent on the last delivery.
    const std::vector<std::string>& lastAnswers() const { return lastAnswers_; }

    // The client goes away (if the server did not send it away already).
    void close(uintptr_t id) {
        const Locked locked(loop_);
        const auto found = connections_.find(id);
        if (found != connections_.end()) {
            closing(id, found->second);
        }
    }

  private:
    struct Connection {
        void* context = nullptr;
        bool closing = false;
        std::vector<std::string> answers;
    };
    // open62541 hands this around as the manager: the manager first, then who owns it.
    struct Manager {
        UA_ConnectionManager cm;
        FakeNetwork* owner;
    };
    class Locked {
      public:
        explicit Locked(UA_EventLoop* loop) : loop_(loop) { loop_->lock(loop_); }
        ~Locked() { loop_->unlock(loop_); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

      private:
        UA_EventLoop* loop_;
    };
    static constexpr uintptr_t listenId = 1;

    static FakeNetwork& of(UA_ConnectionManager* cm) {
        return *reinterpret_cast<Manager*>(cm)->owner;
    }
    static FakeNetwork& of(UA_EventSource* source) {
        return of(reinterpret_cast<UA_ConnectionManager*>(source));
    }

    void closing(uintptr_t id, Connection& connection) {
        callback_(&manager_.cm, id, application_, &connection.context, UA_CONNECTIONSTATE_CLOSING,
                  &UA_KEYVALUEMAP_NULL, UA_BYTESTRING_NULL);
        connections_.erase(id);
    }
    // A connection the server closed gets its last callback now, as TCP gives it on its next
    // round: true when it is gone.
    bool endIfClosed(uintptr_t id) {
        const auto found = connections_.find(id);
        if (found == connections_.end()) {
            return true;
        }
        if (!found->second.closing) {
            return false;
        }
        closing(id, found->second);
        return true;
    }

    static UA_StatusCode start(UA_EventSource* source) {
        source->state = UA_EVENTSOURCESTATE_STARTED;
        return UA_STATUSCODE_GOOD;
    }
    static void stop(UA_EventSource* source) {
        FakeNetwork& network = of(source);
        if (network.listening_) {
            source->state = UA_EVENTSOURCESTATE_STOPPING;
            closeConnection(&network.manager_.cm, listenId);
            return;
        }
        source->state = UA_EVENTSOURCESTATE_STOPPED;
    }
    // The memory is the target's.
    static UA_StatusCode release(UA_EventSource*) { return UA_STATUSCODE_GOOD; }

    static UA_StatusCode openConnection(UA_ConnectionManager* cm, const UA_KeyValueMap* params,
                                        void* application, void* context,
                                        UA_ConnectionManager_connectionCallback callback) {
        FakeNetwork& network = of(cm);
        const auto* listen = static_cast<const UA_Boolean*>(UA_KeyValueMap_getScalar(
            params, UA_QUALIFIEDNAME(0, const_cast<char*>("listen")), &UA_TYPES[UA_TYPES_BOOLEAN]));
        if (listen == nullptr || !*listen || network.listening_) {
            return UA_STATUSCODE_BADNOTCONNECTED;
        }
        network.application_ = application;
        network.callback_ = callback;
        network.listenContext_ = context;
        network.listening_ = true;
        callback(cm, listenId, application, &network.listenContext_, UA_CONNECTIONSTATE_ESTABLISHED,
                 &UA_KEYVALUEMAP_NULL, UA_BYTESTRING_NULL);
        return UA_STATUSCODE_GOOD;
    }
    static UA_StatusCode send(UA_ConnectionManager* cm, uintptr_t id, const UA_KeyValueMap*,
                              UA_ByteString* buffer) {
        FakeNetwork& network = of(cm);
        const auto found = network.connections_.find(id);
        const bool open = found != network.connections_.end() && !found->second.closing;
        if (open) {
            found->second.answers.emplace_back(reinterpret_cast<const char*>(buffer->data),
                                               buffer->length);
        }
        UA_ByteString_clear(buffer);
        return open ? UA_STATUSCODE_GOOD : UA_STATUSCODE_BADCONNECTIONCLOSED;
    }
    static UA_StatusCode closeConnection(UA_ConnectionManager* cm, uintptr_t id) {
        FakeNetwork& network = of(cm);
        if (id == listenId) {
            if (!network.listening_ || network.listenClosing_) {
                return UA_STATUSCODE_BADCONNECTIONCLOSED;
            }
            network.listenClosing_ = true;
            network.loop_->addDelayedCallback(network.loop_, &network.closeListen_);
            return UA_STATUSCODE_GOOD;
        }
        const auto found = network.connections_.find(id);
        if (found == network.connections_.end() || found->second.closing) {
            return UA_STATUSCODE_BADCONNECTIONCLOSED;
        }
        found->second.closing = true;
        return UA_STATUSCODE_GOOD;
    }
    static void closeListenLater(void* application, void*) {
        FakeNetwork& network = *static_cast<FakeNetwork*>(application);
        network.callback_(&network.manager_.cm, listenId, network.application_,
                          &network.listenContext_, UA_CONNECTIONSTATE_CLOSING, &UA_KEYVALUEMAP_NULL,
                          UA_BYTESTRING_NULL);
        network.listening_ = false;
        if (network.manager_.cm.eventSource.state == UA_EVENTSOURCESTATE_STOPPING) {
            network.manager_.cm.eventSource.state = UA_EVENTSOURCESTATE_STOPPED;
        }
    }
    static UA_StatusCode allocBuffer(UA_ConnectionManager*, uintptr_t, UA_ByteString* buffer,
                                     size_t size) {
        return UA_ByteString_allocBuffer(buffer, size);
    }
    static void freeBuffer(UA_ConnectionManager*, uintptr_t, UA_ByteString* buffer) {
        UA_ByteString_clear(buffer);
    }

    Manager manager_{};
    UA_EventLoop* loop_ = nullptr;
    UA_DelayedCallback closeListen_{};
    void* application_ = nullptr;
    UA_ConnectionManager_connectionCallback callback_ = nullptr;
    void* listenContext_ = nullptr;
    bool listening_ = false;
    bool listenClosing_ = false;
    uintptr_t nextId_ = listenId + 1;
    std::map<uintptr_t, Connection> connections_;
    std::vector<std::string> lastAnswers_;
};

std::string helloChunk() {
    const std::string url = "opc.tcp://127.0.0.1:4840";
    std::string bytes = "HELF";
    bytes.resize(8 + 20 + 4 + url.size(), '\0');
    putUInt32At(bytes, 4, static_cast<std::uint32_t>(bytes.size()));
    putUInt32At(bytes, 12, 65536);
    putUInt32At(bytes, 16, 65536);
    putUInt32At(bytes, 28, static_cast<std::uint32_t>(url.size()));
    std::memcpy(&bytes[32], url.data(), url.size());
    return bytes;
}

// The server of the whole run with what it needs: a history and a pki/ in a folder of its own.
class Target {
  public:
    Target()
        : folder_(std::filesystem::temp_directory_path() /
                  ("kav-fuzz-opcua-" + std::to_string(::getpid()))),
          history_(makeFolder(folder_) / "kav-history.sqlite",
                   [](const std::string& line) { broken("history: " + line); }) {
        makeServer();
    }
    ~Target() {
        server_.reset();
        network_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    void run(const std::uint8_t* data, std::size_t size) {
        // The updater writes a weight while the client's requests come.
        server_->liveWeight({"12.34", "0.00", "kg", "01", true, false, 1718000000.0, ""});
        const std::string input(reinterpret_cast<const char*>(data), size);
        Learned learned;
        const uintptr_t id = network_->open();
        bool firstOfMessage = true;
        std::size_t at = 0;
        bool open = true;
        while (open && at < input.size()) {
            std::size_t length = input.size() - at;
            if (length >= 8) {
                const std::uint32_t declared = uint32At(input, at + 4);
                if (declared >= 8 && declared <= length) {
                    length = declared;
                }
            }
            std::string chunk = input.substr(at, length);
            patch(chunk, learned, firstOfMessage);
            firstOfMessage = chunk.size() < 4 || chunk[3] != 'C';
            if (tracing()) {
                std::printf("  -> %s\n", described(chunk).c_str());
            }
            open = network_->deliver(id, std::move(chunk), learned);
            if (tracing()) {
                for (const std::string& answer : network_->lastAnswers()) {
                    std::printf("  <- %s\n", described(answer).c_str());
                }
                if (!open) {
                    std::printf("  connection closed by the server\n");
                }
            }
            at += length;
        }
        network_->close(id);
        for (UA_NodeId& session : learned.sessions) {
            UA_Server_closeSession(server_->server(), &session);
            UA_NodeId_clear(&session);
        }
        UA_NodeId_clear(&learned.authentication);
        check();
    }

  private:
    static const std::filesystem::path& makeFolder(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        return folder;
    }

    void makeServer() {
        network_ = std::make_unique<FakeNetwork>();
        kav::OpcuaServerSetup setup;
        setup.security.pki = folder_ / "pki";
        setup.security.bind = "127.0.0.1";
        setup.security.port = 4840;
        setup.security.allowNone = true;
        setup.security.username = "operator";
        setup.security.password = "Waage-7";
        setup.identity = {"KAV", "fuzz", "0001", "0.0"};
        setup.unit = "kg";
        setup.network = [this](UA_ServerConfig& config) { return network_->replaceTcp(config); };
        server_ = std::make_unique<kav::OpcuaServer>(std::move(setup), history_.place(), commands_);
        const std::string problem = server_->start();
        if (!problem.empty()) {
            broken("the server does not start: " + problem);
        }
        size_t ns = 0;
        const UA_String uri = UA_STRING(const_cast<char*>(kav::scaleNamespaceUri));
        if (UA_Server_getNamespaceByName(server_->server(), uri, &ns) != UA_STATUSCODE_GOOD) {
            broken("no scale namespace");
        }
        scaleNamespace_ = static_cast<UA_UInt16>(ns);
    }

    void check() {
        const UA_ServerStatistics statistics = UA_Server_getStatistics(server_->server());
        if (statistics.scs.currentChannelCount != 0) {
            broken(std::to_string(statistics.scs.currentChannelCount) +
                   " channels outlived their connections");
        }
        Learned ignored;
        const uintptr_t probe = network_->open();
        const bool acknowledged = network_->deliver(probe, helloChunk(), ignored) &&
                                  !network_->lastAnswers().empty() &&
                                  network_->lastAnswers().front().starts_with("ACKF");
        network_->close(probe);
        if (!acknowledged) {
            broken("a Hello after the input is not acknowledged");
        }
        for (const char* node : {"Scale", "Scale.CurrentWeight.Gross", "Scale.RegisteredWeight",
                                 "Scale.RegisteredWeight.WeightId"}) {
            UA_NodeClass nodeClass = UA_NODECLASS_UNSPECIFIED;
            if (UA_Server_readNodeClass(server_->server(),
                                        UA_NODEID_STRING(scaleNamespace_, const_cast<char*>(node)),
                                        &nodeClass) != UA_STATUSCODE_GOOD) {
                broken(std::string("the scale's node ") + node + " is gone");
            }
        }
        std::size_t rejected = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator(folder_ / "pki" / "rejected")) {
            std::ifstream file(entry.path(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(file),
                                    std::istreambuf_iterator<char>()};
            const auto* start = reinterpret_cast<const unsigned char*>(bytes.data());
            X509* certificate = d2i_X509(nullptr, &start, static_cast<long>(bytes.size()));
            if (certificate == nullptr) {
                broken("pki/rejected/ keeps " + entry.path().filename().string() +
                       ", no certificate");
            }
            X509_free(certificate);
            ++rejected;
        }
        if (rejected > 100) {
            broken("pki/rejected/ keeps " + std::to_string(rejected) + " files");
        }
        if (UA_Server_getStatistics(server_->server()).ss.currentSessionCount != 0) {
            if (tracing()) {
                std::printf("  sessions left that no answer named: the server is made anew\n");
            }
            server_.reset();
            makeServer();
        }
    }

    std::filesystem::path folder_;
    kav::HistoryWriter history_;
    kav::RemoteCommands commands_;
    std::unique_ptr<FakeNetwork> network_;
    std::unique_ptr<kav::OpcuaServer> server_;
    UA_UInt16 scaleNamespace_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Target target;
    target.run(data, size);
    return 0;
}
