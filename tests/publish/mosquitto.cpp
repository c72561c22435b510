// Starting and stopping the test's mosquitto, and the subscriber that collects what it delivers.
#include "mosquitto.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kav::testing {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::string userName() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? entry->pw_name : "root";
}

}  // namespace

bool acceptsConnections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const bool accepted =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return accepted;
}

Mosquitto::Mosquitto(std::filesystem::path folder, std::string extra, std::string listenerOptions)
    : folder_(std::move(folder)), port_(freeLoopbackPort()) {
    std::filesystem::create_directories(folder_);
    std::ofstream config(folder_ / "mosquitto.conf");
    // Run as root, mosquitto would switch to its own user, who may not write the folder.
    config << "user " << userName() << "\n"
           << "per_listener_settings true\n"
           << "persistence true\n"
           << "persistence_location " << folder_.string() << "/\n"
           << "autosave_interval 0\n"
           << "max_queued_messages 0\n"
           << "log_dest file " << (folder_ / "mosquitto.log").string() << "\n"
           << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
           << "listener " << port_ << " 127.0.0.1\n"
           << listenerOptions << "\n"
           << extra << "\n";
}

Mosquitto::~Mosquitto() {
    stop();
}

bool Mosquitto::start(int extraPort) {
    process_ =
        std::make_unique<Process>(std::vector<std::string>{"/usr/sbin/mosquitto", "-c",
                                                           (folder_ / "mosquitto.conf").string()},
                                  folder_.string());
    return eventually(
        [&] {
            return acceptsConnections(port_) && (extraPort == 0 || acceptsConnections(extraPort));
        },
        std::chrono::seconds(10));
}

void Mosquitto::stop() {
    if (process_) {
        process_->terminate(std::chrono::milliseconds(5000));
        process_.reset();
    }
}

std::string Mosquitto::log() const {
    std::ifstream in(folder_ / "mosquitto.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Subscriber::Subscriber(const std::string& uri, const std::string& filter,
                       const std::string& clientId, bool keepSession)
    : client_(uri, clientId) {
    client_.start_consuming();
    const auto options =
        mqtt::connect_options_builder()
            .mqtt_version(MQTTVERSION_3_1_1)
            .clean_session(!keepSession)
            .automatic_reconnect(std::chrono::milliseconds(100), std::chrono::milliseconds(500))
            .finalize();
    if (!client_.connect(options)->wait_for(std::chrono::seconds(10))) {
        throw std::runtime_error("subscriber could not connect to " + uri);
    }
    if (!client_.subscribe(filter, 1)->wait_for(std::chrono::seconds(10))) {
        throw std::runtime_error("subscriber could not subscribe to " + filter);
    }
}

Subscriber::~Subscriber() {
    try {
        client_.stop_consuming();
        if (client_.is_connected()) {
            client_.disconnect(500)->wait_for(std::chrono::seconds(2));
        }
    } catch (const mqtt::exception&) {
        // A broker that went first leaves nothing to disconnect from.
    }
}

std::vector<Received> Subscriber::waitFor(std::size_t count, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (received_.size() < count && std::chrono::steady_clock::now() < end) {
        mqtt::const_message_ptr message;
        if (client_.try_consume_message_for(&message, std::chrono::milliseconds(50)) && message) {
            take(*message);
        }
    }
    return received_;
}

bool Subscriber::waitForMessage(const std::string& topic, const std::string& payload,
                                std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    const auto found = [&] {
        return std::any_of(received_.begin(), received_.end(), [&](const Received& message) {
            return message.topic == topic && message.payload == payload;
        });
    };
    while (!found() && std::chrono::steady_clock::now() < end) {
        mqtt::const_message_ptr message;
        if (client_.try_consume_message_for(&message, std::chrono::milliseconds(50)) && message) {
            take(*message);
        }
    }
    return found();
}

void Subscriber::take(const mqtt::message& message) {
    Received received{message.get_topic(), message.to_string(), message.is_retained()};
    // The broker sends again what it sent just before it stopped, when this subscriber's
    // acknowledgement did not reach it: that is the broker's own hop, not the publisher's.
    if (message.is_duplicate() &&
        std::find(received_.begin(), received_.end(), received) != received_.end()) {
        return;
    }
    received_.push_back(std::move(received));
}

std::vector<Received> Subscriber::settle(std::chrono::milliseconds quiet) {
    mqtt::const_message_ptr message;
    while (client_.try_consume_message_for(&message, quiet)) {
        if (message) {
            take(*message);
        }
    }
    return received_;
}

std::vector<std::string> Subscriber::payloads(const std::string& topic) const {
    std::vector<std::string> found;
    for (const Received& message : received_) {
        if (message.topic == topic) {
            found.push_back(message.payload);
        }
    }
    return found;
}

}  // namespace kav::testing
