// One poll loop for every client: requests cut from each connection's bytes, reads answered by
// libmodbus from a copy of the map, commands carried out on the main thread.
#include "modbus/modbus_server.h"

#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "core/tool/live_weight_age.h"
#ifdef _WIN32
#include "core/tool/windows_error.h"
#endif
#include "modbus/modbus_request.h"

namespace kav {

namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket noSocket = INVALID_SOCKET;
int pollSockets(pollfd* fds, std::size_t count, int timeout) {
    return WSAPoll(fds, static_cast<ULONG>(count), timeout);
}
void closeSocket(Socket socket) {
    ::closesocket(socket);
}
bool setNonBlocking(Socket socket) {
    u_long on = 1;
    return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}
int lastError() {
    return WSAGetLastError();
}
bool wouldBlock(int error) {
    return error == WSAEWOULDBLOCK;
}
bool refusedRight(int error) {
    return error == WSAEACCES;
}
#else
using Socket = int;
constexpr Socket noSocket = -1;
int pollSockets(pollfd* fds, std::size_t count, int timeout) {
    return ::poll(fds, static_cast<nfds_t>(count), timeout);
}
void closeSocket(Socket socket) {
    ::close(socket);
}
bool setNonBlocking(Socket socket) {
    const int flags = ::fcntl(socket, F_GETFL, 0);
    return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}
int lastError() {
    return errno;
}
bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}
bool refusedRight(int error) {
    return error == EACCES || error == EPERM;
}
#endif

// The loop comes round this often when nothing happens, and more often while a command waits.
constexpr int idleWaitMs = 100;
constexpr int commandWaitMs = 5;
// How long a command waits for the main thread: a control code is sent within a pass; a
// journal row waits for its sync.
constexpr auto controlWait = 2000ms;
constexpr auto printWait = 5000ms;

const auto liveFor = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
    std::chrono::duration<double>(liveWeightSeconds));

std::string errorText(int error) {
#ifdef _WIN32
    // Windows says "access denied" (10013) also for a port another program holds.
    return windowsErrorText(static_cast<unsigned long>(error)) +
           (error == WSAEACCES ? " (is another program using the port?)" : "");
#else
    return std::strerror(error);
#endif
}

// An IPv4-mapped IPv6 address is the IPv4 one, as <allow> spells it.
std::string peerAddress(const sockaddr_storage& peer) {
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
        return text;
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
    const std::string address = text;
    return address.starts_with("::ffff:") && address.find('.') != std::string::npos
               ? address.substr(7)
               : address;
}

int peerPort(const sockaddr_storage& peer) {
    return peer.ss_family == AF_INET
               ? ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port)
               : ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
}

// Everything sent, or false: a client that does not take its answers is dropped, the loop never
// waits for it.
bool sendAll(Socket socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
#ifdef _WIN32
        const int count =
            ::send(socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
#else
        const ssize_t count =
            ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
#endif
        if (count <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

// libmodbus's context and the copy of the map its replies read.
struct ModbusServer::Library {
    modbus_t* context = nullptr;
    modbus_mapping_t* mapping = nullptr;
    ~Library() {
        if (mapping != nullptr) {
            modbus_mapping_free(mapping);
        }
        if (context != nullptr) {
            modbus_free(context);
        }
    }
};

struct ModbusServer::Client {
    Socket socket = noSocket;
    std::string address;  // as <allow> names it
    std::string name;     // address and port, for the trace
    RequestFrames frames;
    Clock::time_point lastHeard{};
    // A command waiting for the main thread, and the request it answers.
    std::optional<std::future<RemoteOutcome>> pending;
    std::string pendingRequest;
    Clock::time_point pendingUntil{};
    bool gone = false;
};

ModbusServer::ModbusServer(ModbusSettings settings, std::string unit,
                           std::shared_ptr<const HistoryPlace> history, RemoteCommands& commands)
    : settings_(std::move(settings)),
      commands_(commands),
      history_(std::move(history)),
      library_(std::make_unique<Library>()) {
    source_.unit = std::move(unit);
}

ModbusServer::~ModbusServer() {
    stop();
}

std::string ModbusServer::address() const {
    const std::string& bind = settings_.bind;
    const std::string host = bind.find(':') != std::string::npos ? "[" + bind + "]" : bind;
    return host + ":" + std::to_string(port_ == 0 ? settings_.port : port_);
}

std::string ModbusServer::start() {
#ifdef _WIN32
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return "Winsock does not start";
    }
#endif
    sockaddr_storage where{};
    socklen_t size = 0;
    const bool v6 = settings_.bind.find(':') != std::string::npos;
    if (v6) {
        auto* v6where = reinterpret_cast<sockaddr_in6*>(&where);
        v6where->sin6_family = AF_INET6;
        v6where->sin6_port = htons(static_cast<std::uint16_t>(settings_.port));
        ::inet_pton(AF_INET6, settings_.bind.c_str(), &v6where->sin6_addr);
        size = sizeof(sockaddr_in6);
    } else {
        auto* v4where = reinterpret_cast<sockaddr_in*>(&where);
        v4where->sin_family = AF_INET;
        v4where->sin_port = htons(static_cast<std::uint16_t>(settings_.port));
        ::inet_pton(AF_INET, settings_.bind.c_str(), &v4where->sin_addr);
        size = sizeof(sockaddr_in);
    }
    const Socket listener = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (listener == noSocket) {
        return "no socket: " + errorText(lastError());
    }
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                 sizeof(on));
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&where), size) != 0) {
        const int error = lastError();
        closeSocket(listener);
        if (refusedRight(error) && settings_.port < 1024) {
            return "port " + std::to_string(settings_.port) +
                   " is below 1024 and this system lets only privileged programs use it: give "
                   "the program the right (CAP_NET_BIND_SERVICE) or choose a port from 1024 in "
                   "<modbus><port>";
        }
        return "cannot listen on " + address() + ": " + errorText(error);
    }
    if (::listen(listener, 64) != 0 || !setNonBlocking(listener)) {
        const int error = lastError();
        closeSocket(listener);
        return "cannot listen on " + address() + ": " + errorText(error);
    }
    sockaddr_storage bound{};
    socklen_t boundSize = sizeof(bound);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &boundSize);
    port_ = peerPort(bound);

    library_->context = modbus_new_tcp("127.0.0.1", 0);
    library_->mapping =
        modbus_mapping_new_start_address(0, 0, 0, 0, 0, registerCount, 0, registerCount);
    if (library_->context == nullptr || library_->mapping == nullptr) {
        closeSocket(listener);
        return "libmodbus has no memory";
    }
    listener_ = static_cast<std::intptr_t>(listener);
    running_ = true;
    thread_ = std::thread([this] { serve(); });
    return {};
}

void ModbusServer::stop() {
    running_ = false;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listener_ != -1) {
        closeSocket(static_cast<Socket>(listener_));
        listener_ = -1;
    }
}

void ModbusServer::liveWeight(const LiveWeight& weight) {
    const std::lock_guard lock(mutex_);
    frame_ = FrameValues{weight.weight, weight.tare, weight.unit, weight.stable, weight.tared};
    frameAt_ = Clock::now();
    ++source_.frames;
}

void ModbusServer::linkClosed() {
    const std::lock_guard lock(mutex_);
    frame_.reset();
}

void ModbusServer::historyWritten() {
    const std::lock_guard lock(mutex_);
    historyNews_ = true;
}

void ModbusServer::setToolBits(std::uint16_t bits) {
    const std::lock_guard lock(mutex_);
    source_.toolBits = bits;
}

Registers ModbusServer::registers() {
    const std::lock_guard lock(mutex_);
    MapSource source = source_;
    if (frame_ && Clock::now() - frameAt_ < liveFor) {
        source.frame = frame_;
    }
    return registersOf(source);
}

void ModbusServer::takeHistoryNews() {
    {
        const std::lock_guard lock(mutex_);
        if (!historyNews_) {
            return;
        }
        historyNews_ = false;
    }
    const std::optional<HistoryConnection::NewestRecord> newest = history_.newestRecord();
    if (newest) {
        const std::lock_guard lock(mutex_);
        source_.lastRecordId = newest->id;
        source_.historyId = newest->history;
    }
}

namespace {

// Clients that read as fast as they can keep this thread busy; below the main thread's
// priority, the line's frames are read first even on a machine of one core.
void yieldToTheLine() {
#ifdef _WIN32
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
#endif
}

}  // namespace

void ModbusServer::serve() {
    yieldToTheLine();
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<pollfd> polled;
    // After an accept the system refused (no descriptors left), the listener rests a while
    // rather than waking the loop at once again.
    Clock::time_point acceptAgain{};
    while (running_) {
        takeHistoryNews();
        polled.clear();
        const bool accepting = Clock::now() >= acceptAgain;
        polled.push_back(
            {static_cast<Socket>(listener_), static_cast<short>(accepting ? POLLIN : 0), 0});
        bool waiting = false;
        for (const auto& client : clients) {
            // While its command waits, a client's further requests wait in the socket.
            polled.push_back({client->socket, static_cast<short>(client->pending ? 0 : POLLIN), 0});
            waiting = waiting || client->pending.has_value();
        }
        const int ready =
            pollSockets(polled.data(), polled.size(), waiting ? commandWaitMs : idleWaitMs);
        if (ready < 0) {
            continue;
        }
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& client = *clients[i];
            if (client.pending) {
                finishCommand(client, false);
            } else if ((polled[i + 1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
                client.gone = !readFrom(client);
            }
        }
        std::erase_if(clients, [](const std::unique_ptr<Client>& client) {
            if (client->gone) {
                closeSocket(client->socket);
            }
            return client->gone;
        });
        if ((polled[0].revents & POLLIN) != 0) {
            for (;;) {
                sockaddr_storage peer{};
                socklen_t size = sizeof(peer);
                const Socket socket = ::accept(static_cast<Socket>(listener_),
                                               reinterpret_cast<sockaddr*>(&peer), &size);
                if (socket == noSocket) {
                    if (!wouldBlock(lastError())) {
                        acceptAgain = Clock::now() + std::chrono::milliseconds(idleWaitMs);
                    }
                    break;
                }
                if (!setNonBlocking(socket)) {
                    closeSocket(socket);
                    continue;
                }
                const int on = 1;
                ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                             sizeof(on));
                if (clients.size() >= maxClients) {
                    // The place of the one quiet the longest: a client that connects and says
                    // nothing cannot keep the others out.
                    const auto quiet = std::min_element(
                        clients.begin(), clients.end(), [](const auto& a, const auto& b) {
                            return !a->pending && (b->pending || a->lastHeard < b->lastHeard);
                        });
                    if ((*quiet)->pending) {
                        closeSocket(socket);
                        continue;
                    }
                    closeSocket((*quiet)->socket);
                    clients.erase(quiet);
                }
                auto client = std::make_unique<Client>();
                client->socket = socket;
                client->address = peerAddress(peer);
                client->name = client->address + ":" + std::to_string(peerPort(peer));
                client->lastHeard = Clock::now();
                clients.push_back(std::move(client));
            }
        }
    }
    for (const auto& client : clients) {
        if (client->pending) {
            finishCommand(*client, true);
        }
        closeSocket(client->socket);
    }
}

bool ModbusServer::readFrom(Client& client) {
    char buffer[1024];
#ifdef _WIN32
    const int count = ::recv(client.socket, buffer, sizeof(buffer), 0);
#else
    const ssize_t count = ::recv(client.socket, buffer, sizeof(buffer), 0);
#endif
    if (count == 0) {
        return false;
    }
    if (count < 0) {
        return wouldBlock(lastError());
    }
    client.lastHeard = Clock::now();
    client.frames.add(buffer, static_cast<std::size_t>(count));
    return answerWaiting(client);
}

bool ModbusServer::answerWaiting(Client& client) {
    std::string request;
    // While a command waits, the requests after it wait too: answers keep their order.
    while (!client.pending) {
        const RequestFrames::Next next = client.frames.next(request);
        if (next == RequestFrames::Next::broken) {
            return false;
        }
        if (next == RequestFrames::Next::none) {
            return true;
        }
        answer(client, request);
        if (client.gone) {
            return false;
        }
    }
    return true;
}

bool ModbusServer::isWrite(const std::string& request) {
    const auto function = static_cast<unsigned char>(request[7]);
    return function == 0x06 || function == 0x10;
}

void ModbusServer::note(std::string line) {
    const std::lock_guard lock(mutex_);
    if (notes_.size() < maxNotes) {
        notes_.push_back(std::move(line));
    } else {
        ++notesLeftOut_;
    }
}

std::vector<std::string> ModbusServer::takeNotes() {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> taken;
    taken.swap(notes_);
    if (notesLeftOut_ > 0) {
        taken.push_back(std::to_string(notesLeftOut_) + " more refused Modbus writes");
        notesLeftOut_ = 0;
    }
    return taken;
}

void ModbusServer::answer(Client& client, const std::string& request) {
    const bool allowed =
        settings_.commands &&
        (settings_.allowEvery || std::find(settings_.allow.begin(), settings_.allow.end(),
                                           client.address) != settings_.allow.end());
    const RequestAction action = actionOf(request, settings_.unit, allowed);
    switch (action.kind) {
        case RequestAction::drop:
            return;
        case RequestAction::exception:
            if (action.code == ModbusException::illegalFunction && isWrite(request)) {
                note("Modbus write from " + client.name + " refused: " +
                     (!settings_.commands ? "<commands> is not True"
                                          : "its address is not in <allow>"));
            }
            client.gone = !sendAll(client.socket, exceptionReply(request, action.code));
            return;
        case RequestAction::command:
            client.pending = commands_.post(action.asked, "Modbus client " + client.name);
            client.pendingRequest = request;
            client.pendingUntil =
                Clock::now() + (action.asked == RemoteCommand::print ? printWait : controlWait);
            return;
        case RequestAction::library:
            break;
    }
    const Registers map = registers();
    std::copy(map.begin(), map.end(), library_->mapping->tab_registers);
    std::copy(map.begin(), map.end(), library_->mapping->tab_input_registers);
    modbus_set_socket(library_->context, static_cast<int>(client.socket));
    const int replied =
        modbus_reply(library_->context, reinterpret_cast<const std::uint8_t*>(request.data()),
                     static_cast<int>(request.size()), library_->mapping);
    client.gone = replied < 0;
}

void ModbusServer::finishCommand(Client& client, bool force) {
    std::future<RemoteOutcome>& answer = *client.pending;
    const bool ready = answer.wait_for(0s) == std::future_status::ready;
    if (!ready && !force && Clock::now() < client.pendingUntil) {
        return;
    }
    RemoteOutcome outcome = RemoteOutcome::timedOut;
    if (ready) {
        try {
            outcome = answer.get();
        } catch (const std::future_error&) {
            // Dropped unanswered on the main thread: the client hears the failure, where the
            // exception would end the tool from this thread.
            outcome = RemoteOutcome::failed;
        }
    }
    const std::string& request = client.pendingRequest;
    const std::string reply = outcome == RemoteOutcome::done ? writeReply(request)
                              : outcome == RemoteOutcome::timedOut
                                  ? exceptionReply(request, ModbusException::deviceBusy)
                                  : exceptionReply(request, ModbusException::deviceFailure);
    client.pending.reset();
    client.gone = !sendAll(client.socket, reply) || !answerWaiting(client);
}

}  // namespace kav
