// Where the feed listens and what its settings' problems were.
#include "feed_settings.h"

#include <algorithm>

#include "settings/setting_problem.h"

namespace kav {

namespace {

// Where "localhost" listens: the loopback address every client's "localhost" reaches.
constexpr const char* loopbackAddress = "127.0.0.1";

}  // namespace

FeedSettings feedSettings(const FeedSettings& read, bool loopbackOnly) {
    FeedSettings settings = read;
    if (loopbackOnly) {
        // The bind is not looked at, so a bad one is neither said nor keeps the feed off.
        settings.bind = loopbackAddress;
        settings.listen = true;
        std::erase_if(settings.problems,
                      [](const SettingProblem& problem) { return problem.element == "feed/bind"; });
    }
    return settings;
}

void reportFeedSettings(const OperatorLog& log, const std::string& file,
                        const FeedSettings& settings) {
    nameSettingProblems(log, file, settings.problems);
}

}  // namespace kav
