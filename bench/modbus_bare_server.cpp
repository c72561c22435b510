// A bare libmodbus Modbus TCP server, the reference of bench/modbus: the classic multi-client
// shape of libmodbus's own examples (modbus_tcp_listen, a select loop over every socket,
// modbus_receive and modbus_reply), serving a map of the tool's size (19 holding and 19 input
// registers from address 0) on 127.0.0.1.
//
//   kav-modbus-bare --port PORT
//
// Prints "listening PORT" once it listens, then serves until SIGTERM or SIGINT.
#include <modbus.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The tool's map holds 19 registers (src/modbus/register_map.h).
constexpr int registerCount = 19;

volatile std::sig_atomic_t stopAsked = 0;

void onStop(int) {
    stopAsked = 1;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--port") {
            port = std::atoi(argv[i + 1]);
        }
    }
    if (port <= 0) {
        std::fprintf(stderr, "usage: kav-modbus-bare --port PORT\n");
        return 2;
    }
    // SIGTERM ends select() with EINTR; no SA_RESTART, so the loop sees it.
    struct sigaction action {};
    action.sa_handler = onStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    modbus_t* context = modbus_new_tcp("127.0.0.1", port);
    modbus_mapping_t* mapping =
        modbus_mapping_new_start_address(0, 0, 0, 0, 0, registerCount, 0, registerCount);
    if (context == nullptr || mapping == nullptr) {
        std::fprintf(stderr, "kav-modbus-bare: %s\n", modbus_strerror(errno));
        return 1;
    }
    // Values of the same kind as the tool's: a float weight, counters, a unit code.
    for (int i = 0; i < registerCount; ++i) {
        mapping->tab_registers[i] = static_cast<std::uint16_t>(0x4100 + i);
        mapping->tab_input_registers[i] = static_cast<std::uint16_t>(0x4100 + i);
    }
    const int listener = modbus_tcp_listen(context, 64);
    if (listener < 0) {
        std::fprintf(stderr, "kav-modbus-bare: cannot listen on port %d: %s\n", port,
                     modbus_strerror(errno));
        return 1;
    }
    std::printf("listening %d\n", port);
    std::fflush(stdout);

    fd_set watched;
    FD_ZERO(&watched);
    FD_SET(listener, &watched);
    int highest = listener;
    std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    while (stopAsked == 0) {
        fd_set ready = watched;
        if (::select(highest + 1, &ready, nullptr, nullptr, nullptr) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("kav-modbus-bare: select");
            return 1;
        }
        for (int socket = 0; socket <= highest; ++socket) {
            if (!FD_ISSET(socket, &ready)) {
                continue;
            }
            if (socket == listener) {
                const int client = ::accept(listener, nullptr, nullptr);
                if (client < 0) {
                    std::perror("kav-modbus-bare: accept");
                    continue;
                }
                FD_SET(client, &watched);
                highest = client > highest ? client : highest;
                continue;
            }
            modbus_set_socket(context, socket);
            const int size = modbus_receive(context, query);
            if (size > 0) {
                modbus_reply(context, query, size, mapping);
            } else if (size == -1) {
                // The client closed its connection (or sent what is no Modbus TCP).
                ::close(socket);
                FD_CLR(socket, &watched);
                while (highest > listener && !FD_ISSET(highest, &watched)) {
                    --highest;
                }
            }
        }
    }
    for (int socket = 0; socket <= highest; ++socket) {
        if (FD_ISSET(socket, &watched)) {
            ::close(socket);
        }
    }
    modbus_mapping_free(mapping);
    modbus_free(context);
    return 0;
}
