// Where the feed listens, as the settings read at load say and as the run allows, and the
// problems of those settings into the log.
#pragma once

#include <string>

#include "core/tool/extended_values.h"
#include "core/tool/operator_log.h"

namespace kav {

// `loopbackOnly`: the settings file could not be read as a whole, so what it says about the
// network is unknown; the feed listens on 127.0.0.1 alone, whatever <feed><bind> said.
FeedSettings feedSettings(const FeedSettings& read, bool loopbackOnly);

// Each unusable value as a line "<file>: <problem>" in the operator log and the trace.
void reportFeedSettings(const OperatorLog& log, const std::string& file,
                        const FeedSettings& settings);

}  // namespace kav
