// The Modbus TCP server of the scale on a thread of its own: the register map read by any
// client, the command register written only where the settings allow it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/tool/modbus_values.h"
#include "core/tool/remote_commands.h"
#include "core/tool/tool_events.h"
#include "history/history_connection.h"
#include "modbus/register_map.h"

namespace kav {

// The main thread tells it (a ToolEvents listener, and `setToolBits`) and returns at once; the
// server's thread answers every client from one poll loop, so a client that sends nothing, or
// half a request, holds no other. A command waits for the main thread's answer without holding
// the loop.
class ModbusServer : public ToolEvents {
  public:
    ModbusServer(ModbusSettings settings, std::string unit,
                 std::shared_ptr<const HistoryPlace> history, RemoteCommands& commands);
    ~ModbusServer() override;
    ModbusServer(const ModbusServer&) = delete;
    ModbusServer& operator=(const ModbusServer&) = delete;

    // Listens: empty on success, else why not (a port below 1024 the system refuses says so).
    std::string start();
    void stop();
    // "127.0.0.1:502"
    std::string address() const;
    // The port it listens on (the one asked for, or the system's choice for port 0 in tests).
    int port() const { return port_; }

    void liveWeight(const LiveWeight& weight) override;
    void linkClosed() override;
    void historyWritten() override;
    // Bits 3 to 7 of the status register (sum open, read-out, port, history, broker).
    void setToolBits(std::uint16_t bits);

    // The map as a read now finds it.
    Registers registers();
    // On the main thread, for the trace: the writes refused since the last call (the trace is
    // the main thread's), at most `maxNotes` of them and a count of the rest.
    std::vector<std::string> takeNotes();
    static constexpr std::size_t maxNotes = 20;

    // Clients served at once; a further one takes the place of the one quiet the longest.
    static constexpr std::size_t maxClients = 64;

  private:
    struct Client;
    void serve();
    bool readFrom(Client& client);
    // Answers the whole requests the client's bytes hold; false when it is to be dropped.
    bool answerWaiting(Client& client);
    void answer(Client& client, const std::string& request);
    void finishCommand(Client& client, bool force);
    void takeHistoryNews();
    void note(std::string line);
    static bool isWrite(const std::string& request);

    using Clock = std::chrono::steady_clock;

    ModbusSettings settings_;
    RemoteCommands& commands_;
    HistoryConnection history_;
    int port_ = 0;
    std::intptr_t listener_ = -1;
    std::thread thread_;
    std::atomic<bool> running_{false};
    struct Library;
    std::unique_ptr<Library> library_;

    std::mutex mutex_;
    MapSource source_;
    std::optional<FrameValues> frame_;
    Clock::time_point frameAt_{};
    bool historyNews_ = true;
    std::vector<std::string> notes_;
    std::size_t notesLeftOut_ = 0;
};

}  // namespace kav
