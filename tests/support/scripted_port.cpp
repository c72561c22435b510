// The scripted port's bytes, silences and failures played back, and what is written kept.
#include "scripted_port.h"

namespace kav::testing {

void ScriptedPort::feed(std::string_view bytes) {
    for (const char c : bytes) {
        incoming_.push_back({ReadResult::Status::byte, static_cast<std::uint8_t>(c), {}, false});
    }
}

void ScriptedPort::feedSilence(int passes) {
    for (int i = 0; i < passes; ++i) {
        incoming_.push_back({});
    }
}

void ScriptedPort::feedFailures(int count) {
    for (int i = 0; i < count; ++i) {
        incoming_.push_back({ReadResult::Status::failure, 0, "device reports readiness", false});
    }
}

void ScriptedPort::configure(const PortSettings& portSettings) {
    settings = portSettings;
}

void ScriptedPort::open() {
    if (failOpen) {
        const char* reason = openFailure == PortError::Kind::permission ? "Permission denied"
                             : openFailure == PortError::Kind::busy     ? "Device or resource busy"
                                                                    : "No such file or directory";
        throw PortError::openFailed(settings.name, reason, openFailure);
    }
    open_ = true;
    openedAt.push_back(settings.baudrate);
}

ReadResult ScriptedPort::readByte() {
    ++reads;
    if (!open_) {
        return {ReadResult::Status::failure, 0, "Attempting to use a port that is not open", false};
    }
    if (incoming_.empty()) {
        return {};
    }
    ReadResult next = incoming_.front();
    incoming_.pop_front();
    return next;
}

void ScriptedPort::write(const std::string& bytes) {
    if (failWrite || !open_) {
        throw PortError("write failed");
    }
    writes.push_back(bytes);
}

void ScriptedPort::close() {
    if (open_) {
        ++closes;
    }
    open_ = false;
}

std::string ScriptedPort::written() const {
    std::string all;
    for (const auto& bytes : writes) {
        all += bytes;
    }
    return all;
}

}  // namespace kav::testing
