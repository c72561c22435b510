#pragma once

#include <string>
#include <vector>

#include "core/tool/settings_record.h"

namespace kav {

struct Tool;

// Where the feed listens: <feed><bind>127.0.0.1</bind><port>8112</port></feed> in the
// settings' extended section. Without them: every interface, the tool's port. A bind that is
// no address keeps the feed off rather than opening it to the network.
struct FeedSettings {
    std::string bind;  // an IP address; empty for every interface
    int port = 0;
    bool listen = true;                 // false: the bind named no address, so the feed stays off
    std::vector<std::string> problems;  // values that were not usable, each with its default
};

// `loopbackOnly`: the settings file could not be read as a whole, so what it says about the
// network is unknown; the feed listens on 127.0.0.1 alone, whatever the section holds.
FeedSettings feedSettings(const ExtendedSettings& extended, int defaultPort,
                          bool loopbackOnly = false);

// Each unusable value as a line "<file>: <problem>" in the operator log and the trace.
void reportFeedSettings(Tool& tool, const std::string& file, const FeedSettings& settings);

}  // namespace kav
