// The feed's open connections and event streams, counted in all and by client address.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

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
// A connection still waiting for its request, and the client address it came from.
struct WaitingPeer {
    std::weak_ptr<FeedPeer> peer;
    std::string address;
};

struct FeedConnections {
    std::size_t open = 0;
    // Connections still waiting for their request, oldest first: the first to go for a newcomer.
    std::list<WaitingPeer> waiting;
    // Connections before and in their answer (not event streams), by client address.
    std::map<std::string, std::size_t> byAddress;
    std::list<std::weak_ptr<FeedPeer>> all;
    std::set<EventStream*> streams;
    // Open event streams by client address.
    std::map<std::string, std::size_t> streamsByAddress;
    bool stopping = false;
};

}  // namespace kav
