#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <set>

namespace kav {

// Something the feed holds open for a client: closed by the feed when it must make room or end.
class FeedPeer {
  public:
    virtual ~FeedPeer() = default;
    virtual void close() = 0;
};

class EventStream;

// The feed's open connections, shared by the server and every connection so that a connection
// that outlives the server (its last handler dropped at shutdown) still finds it.
struct FeedConnections {
    std::size_t open = 0;
    // Connections still waiting for their request, oldest first: the first to go for a newcomer.
    std::list<std::weak_ptr<FeedPeer>> waiting;
    std::list<std::weak_ptr<FeedPeer>> all;
    std::set<EventStream*> streams;
    bool stopping = false;
};

}  // namespace kav
