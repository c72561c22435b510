// The OPC UA server of the scale on threads of its own: the live weight and the last record
// as the Scales model's members, its methods handed to the main thread.
#pragma once

#include <open62541/server.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/tool/remote_commands.h"
#include "core/tool/tool_events.h"
#include "core/tool/worker.h"
#include "history/history_connection.h"
#include "opcua/opcua_security.h"
#include "opcua/scale_model.h"

namespace kav {

// What the server is started with.
struct OpcuaServerSetup {
    OpcuaSecurity security;
    ScaleIdentity identity;
    std::string unit;  // the settings' unit, until a frame names its own
    // For the fuzz target: puts its own connections into the config's event loop in place of
    // TCP before the server is made. Empty on success, else why not.
    std::function<std::string(UA_ServerConfig&)> network;
};

// The main thread tells it (a ToolEvents listener) and returns at once: a frame is handed to
// the updater thread, which writes it into the address space; the server's own thread answers
// the clients. A method call waits on the server's thread for the main thread's answer, never
// the other way round.
class OpcuaServer : public ToolEvents {
  public:
    OpcuaServer(OpcuaServerSetup setup, std::shared_ptr<const HistoryPlace> history,
                RemoteCommands& commands);
    ~OpcuaServer() override;
    OpcuaServer(const OpcuaServer&) = delete;
    OpcuaServer& operator=(const OpcuaServer&) = delete;

    // Builds the address space and listens: empty on success, else why not.
    std::string start();
    void stop();
    // Where clients reach it: "opc.tcp://127.0.0.1:4840".
    std::string url() const;

    void liveWeight(const LiveWeight& weight) override;
    void linkClosed() override;
    void historyWritten() override;

    // For the fuzz target and tests: the server's address space once started.
    UA_Server* server() { return server_; }
    // A method call from the server's thread: the outcome as a status code.
    UA_StatusCode callMethod(const UA_NodeId& method, const UA_NodeId& object,
                             const void* sessionContext, const UA_NodeId& session);

  private:
    using Clock = std::chrono::steady_clock;

    void update();
    void writeLive(const LiveWeight& weight);
    void writeSilent();
    void writeRegistered();

    OpcuaServerSetup setup_;
    RemoteCommands& commands_;
    HistoryConnection history_;
    UA_Server* server_ = nullptr;
    ScaleNodes nodes_;
    std::thread serving_;
    std::atomic<bool> running_{false};
    Worker updater_;

    // Handed over by the main thread, taken by the updater.
    std::mutex mutex_;
    std::optional<LiveWeight> latest_;
    Clock::time_point latestAt_{};
    std::uint64_t frames_ = 0;
    bool closed_ = true;
    bool historyNews_ = true;

    // The updater's own: what it wrote last.
    std::uint64_t written_ = 0;
    bool silentWritten_ = false;
    std::string unitWritten_;
};

}  // namespace kav
