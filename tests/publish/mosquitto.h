// A mosquitto broker of the test's own on loopback, and a subscriber that keeps its session.
#pragma once

#include <mqtt/async_client.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace kav::testing {

// True when a TCP connection to 127.0.0.1:`port` is accepted.
bool acceptsConnections(int port);

// Debian's mosquitto on loopback with a configuration of its own in `folder`. Its sessions and
// retained messages are kept across a stop and start, as a site's broker keeps them.
class Mosquitto {
  public:
    // `extra` goes into the configuration after the plain listener on `port()`.
    explicit Mosquitto(std::filesystem::path folder, std::string extra = {},
                       std::string listenerOptions = "allow_anonymous true");
    ~Mosquitto();

    int port() const { return port_; }
    std::string uri() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    // Starts it and waits until it takes connections; false (with its log) when it does not.
    bool start(int extraPort = 0);
    void stop();
    std::string log() const;

  private:
    std::filesystem::path folder_;
    int port_;
    std::unique_ptr<Process> process_;
};

struct Received {
    std::string topic;
    std::string payload;
    bool retained = false;
    bool operator==(const Received&) const = default;
};

// A subscriber on the topics under `filter`, QoS 1, with a session the broker keeps while it
// is away, so nothing published meanwhile is lost to it.
class Subscriber {
  public:
    Subscriber(const std::string& uri, const std::string& filter, const std::string& clientId,
               bool keepSession = true);
    ~Subscriber();

    // Waits until `count` messages have come in all (or `limit` has passed); returns them all.
    std::vector<Received> waitFor(std::size_t count,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits until `payload` has come on `topic` (or `limit` has passed); true when it has.
    bool waitForMessage(const std::string& topic, const std::string& payload,
                        std::chrono::milliseconds limit = std::chrono::seconds(20));
    // What has come so far, after waiting `quiet` for more.
    std::vector<Received> settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
    // Only those of one topic.
    std::vector<std::string> payloads(const std::string& topic) const;

  private:
    void take(const mqtt::message& message);

    mqtt::async_client client_;
    std::vector<Received> received_;
};

}  // namespace kav::testing
