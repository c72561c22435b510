// The server's two threads: one answers the clients, one writes what the main thread handed
// over; method calls go to the main thread and wait, bounded, for its answer.
#include "opcua/opcua_server.h"

#include <kav_opcua_nodesets/types_scales_generated.h>
#include <open62541/plugin/log_stdout.h>
#include <open62541/server_config_default.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/tool/live_weight_age.h"
#include "opcua/weight_values.h"

namespace kav {

namespace {

using namespace std::chrono_literals;

// How long a call waits for the main thread: a control code is sent within a pass; a journal
// row waits for its sync.
constexpr auto controlWait = 2000ms;
constexpr auto printWait = 5000ms;
// The server's loop comes round at least this often, so a stop never waits long for it; each
// round makes room for new sessions where it is short.
constexpr double serverTickMs = 100;

const auto liveFor = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
    std::chrono::duration<double>(liveWeightSeconds));

UA_DateTime dateTimeOf(double seconds) {
    return UA_DATETIME_UNIX_EPOCH + static_cast<UA_DateTime>(seconds * UA_DATETIME_SEC);
}

// One value written with its status and, where known, when the scale measured it.
void writeValue(UA_Server* server, const UA_NodeId& node, void* value, const UA_DataType& type,
                UA_StatusCode status, std::optional<double> measured) {
    UA_DataValue data;
    UA_DataValue_init(&data);
    UA_Variant_setScalar(&data.value, value, &type);
    data.hasValue = true;
    data.status = status;
    data.hasStatus = status != UA_STATUSCODE_GOOD;
    if (measured) {
        data.sourceTimestamp = dateTimeOf(*measured);
        data.hasSourceTimestamp = true;
    }
    UA_Server_writeDataValue(server, node, data);
}

// Every member of a weight item at once, good or bad alike: a bad one carries zeros, never a
// weight that is no longer true.
void writeWeight(UA_Server* server, const WeightNodes& nodes, const WeightNumbers& numbers,
                 UA_StatusCode status, std::optional<double> measured) {
    UA_WeightType weight{numbers.gross, numbers.net, numbers.tare};
    writeValue(server, nodes.value, &weight, UA_TYPES_SCALES[UA_TYPES_SCALES_WEIGHTTYPE], status,
               measured);
    double gross = numbers.gross;
    double net = numbers.net;
    double tare = numbers.tare;
    writeValue(server, nodes.gross, &gross, UA_TYPES[UA_TYPES_DOUBLE], status, measured);
    writeValue(server, nodes.net, &net, UA_TYPES[UA_TYPES_DOUBLE], status, measured);
    writeValue(server, nodes.tare, &tare, UA_TYPES[UA_TYPES_DOUBLE], status, measured);
    UA_Boolean stable = numbers.stable;
    writeValue(server, nodes.stable, &stable, UA_TYPES[UA_TYPES_BOOLEAN], status, measured);
    UA_TareMode mode = numbers.tared ? UA_TAREMODE_MEASUREDTARE_1 : UA_TAREMODE_NONE_0;
    writeValue(server, nodes.tareMode, &mode, UA_TYPES_SCALES[UA_TYPES_SCALES_TAREMODE], status,
               measured);
    UA_Boolean never = false;
    writeValue(server, nodes.overload, &never, UA_TYPES[UA_TYPES_BOOLEAN], status, measured);
    writeValue(server, nodes.underload, &never, UA_TYPES[UA_TYPES_BOOLEAN], status, measured);
}

void writeUnit(UA_Server* server, const WeightNodes& nodes, const std::string& unit) {
    UA_EUInformation information;
    UA_EUInformation_init(&information);
    information.namespaceUri =
        UA_STRING(const_cast<char*>("http://www.opcfoundation.org/UA/units/un/cefact"));
    information.unitId = uneceUnitId(unit);
    information.displayName =
        UA_LOCALIZEDTEXT(const_cast<char*>(""), const_cast<char*>(unit.c_str()));
    writeValue(server, nodes.units, &information, UA_TYPES[UA_TYPES_EUINFORMATION],
               UA_STATUSCODE_GOOD, std::nullopt);
}

UA_StatusCode onMethod(UA_Server*, const UA_NodeId* sessionId, void* sessionContext,
                       const UA_NodeId* methodId, void* methodContext, const UA_NodeId* objectId,
                       void*, size_t, const UA_Variant*, size_t, UA_Variant*) {
    return static_cast<OpcuaServer*>(methodContext)
        ->callMethod(*methodId, *objectId, sessionContext, *sessionId);
}

UA_StatusCode statusOf(RemoteOutcome outcome) {
    switch (outcome) {
        case RemoteOutcome::done:
            return UA_STATUSCODE_GOOD;
        case RemoteOutcome::notConnected:
            return UA_STATUSCODE_BADNOTCONNECTED;
        case RemoteOutcome::refused:
            return UA_STATUSCODE_BADINVALIDSTATE;
        case RemoteOutcome::failed:
            return UA_STATUSCODE_BADCOMMUNICATIONERROR;
        case RemoteOutcome::timedOut:
            return UA_STATUSCODE_BADTIMEOUT;
    }
    return UA_STATUSCODE_BADINTERNALERROR;
}

std::string sessionName(const UA_NodeId& session) {
    UA_String text = UA_STRING_NULL;
    UA_NodeId_print(&session, &text);
    std::string name(reinterpret_cast<const char*>(text.data), text.length);
    UA_String_clear(&text);
    return "OPC UA session " + name;
}

// A session holds its place until its timeout (an hour at most) once its client has gone without
// closing it, and so does one never activated: 32 of them would keep every other client out.
// When fewer than sessionReserve places are free, the sessions silent for longest give way, if
// silent for quietSessionSeconds and with no Publish waiting (a subscriber's); a client of one
// that is closed opens another.
constexpr std::size_t sessionReserve = 4;
constexpr double quietSessionSeconds = 5;

void makeRoomForSessions(UA_Server* server) {
    const std::size_t places = UA_Server_getConfig(server)->maxSessions;
    const std::size_t sessions = UA_Server_getStatistics(server).ss.currentSessionCount;
    if (sessions + sessionReserve <= places) {
        return;
    }
    UA_Variant value;
    UA_Variant_init(&value);
    const UA_NodeId list = UA_NODEID_NUMERIC(
        0, UA_NS0ID_SERVER_SERVERDIAGNOSTICS_SESSIONSDIAGNOSTICSSUMMARY_SESSIONDIAGNOSTICSARRAY);
    if (UA_Server_readValue(server, list, &value) != UA_STATUSCODE_GOOD ||
        !UA_Variant_hasArrayType(&value, &UA_TYPES[UA_TYPES_SESSIONDIAGNOSTICSDATATYPE])) {
        UA_Variant_clear(&value);
        return;
    }
    const auto* diagnostics = static_cast<const UA_SessionDiagnosticsDataType*>(value.data);
    const UA_DateTime quietSince =
        UA_DateTime_now() - static_cast<UA_DateTime>(quietSessionSeconds * UA_DATETIME_SEC);
    std::vector<const UA_SessionDiagnosticsDataType*> quiet;
    for (std::size_t i = 0; i < value.arrayLength; ++i) {
        if (diagnostics[i].clientLastContactTime < quietSince &&
            diagnostics[i].currentPublishRequestsInQueue == 0) {
            quiet.push_back(&diagnostics[i]);
        }
    }
    std::sort(quiet.begin(), quiet.end(), [](const auto* a, const auto* b) {
        return a->clientLastContactTime < b->clientLastContactTime;
    });
    const std::size_t closing = std::min(quiet.size(), sessions + sessionReserve - places);
    for (std::size_t i = 0; i < closing; ++i) {
        UA_Server_closeSession(server, &quiet[i]->sessionId);
    }
    UA_Variant_clear(&value);
}

void tick(UA_Server* server, void*) {
    makeRoomForSessions(server);
}

// open62541 1.4 waits for its next timer in epoll_wait with the time left cut down to whole
// milliseconds: for the last fraction of a millisecond before every timer (each subscription's
// publishing, every 10 ms at the fastest) it polls without waiting, round after round, which
// took 9 % of a core with one subscriber. That fraction is slept here instead; a client's
// request that comes meanwhile waits for it, less than a millisecond.
void sleepOutLastMillisecond(UA_EventLoop* loop) {
    const UA_DateTime left = loop->nextCyclicTime(loop) - loop->dateTime_nowMonotonic(loop);
    if (left > 0 && left < UA_DATETIME_MSEC) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(left * (1000 / UA_DATETIME_USEC)));
    }
}

// The loop's own ways to add and change a repeated callback, which the two below hand on to.
std::atomic<decltype(UA_EventLoop::addCyclicCallback)> loopAddCyclic{nullptr};
std::atomic<decltype(UA_EventLoop::modifyCyclicCallback)> loopModifyCyclic{nullptr};

// Every repeated callback the server makes runs on a grid of its interval counted from one
// origin, so those of the same interval (each subscription's publishing) come due in the same
// turn of the loop. open62541 1.4 starts each at the moment it was made and lines up only those
// made within a quarter of an interval of another: five subscribers at 10 ms woke the server's
// thread for its timers up to 500 times a second instead of 100. A callback that falls behind
// takes the grid's next point.
UA_StatusCode addCyclicOnGrid(UA_EventLoop* loop, UA_Callback callback, void* application,
                              void* data, UA_Double intervalMs, UA_DateTime* baseTime,
                              UA_TimerPolicy policy, UA_UInt64* callbackId) {
    UA_DateTime origin = 0;
    if (baseTime == nullptr) {
        baseTime = &origin;
        policy = UA_TIMER_HANDLE_CYCLEMISS_WITH_BASETIME;
    }
    return loopAddCyclic.load()(loop, callback, application, data, intervalMs, baseTime, policy,
                                callbackId);
}

UA_StatusCode modifyCyclicOnGrid(UA_EventLoop* loop, UA_UInt64 callbackId, UA_Double intervalMs,
                                 UA_DateTime* baseTime, UA_TimerPolicy policy) {
    UA_DateTime origin = 0;
    if (baseTime == nullptr) {
        baseTime = &origin;
        policy = UA_TIMER_HANDLE_CYCLEMISS_WITH_BASETIME;
    }
    return loopModifyCyclic.load()(loop, callbackId, intervalMs, baseTime, policy);
}

// The server's loop (its own) with the two above in place of its own ways.
void putTimersOnGrid(UA_EventLoop* loop) {
    if (loop->addCyclicCallback != addCyclicOnGrid) {
        loopAddCyclic = loop->addCyclicCallback;
        loop->addCyclicCallback = addCyclicOnGrid;
    }
    if (loop->modifyCyclicCallback != modifyCyclicOnGrid) {
        loopModifyCyclic = loop->modifyCyclicCallback;
        loop->modifyCyclicCallback = modifyCyclicOnGrid;
    }
}

// open62541's own log on stdout: its errors, or as much as KAV_OPCUA_LOG asks for ("warning",
// "info", "debug") when an integrator looks for why a client is refused.
UA_LogLevel libraryLogLevel() {
    const char* asked = std::getenv("KAV_OPCUA_LOG");
    const std::string level = asked == nullptr ? "" : asked;
    return level == "debug"     ? UA_LOGLEVEL_DEBUG
           : level == "info"    ? UA_LOGLEVEL_INFO
           : level == "warning" ? UA_LOGLEVEL_WARNING
                                : UA_LOGLEVEL_ERROR;
}

}  // namespace

OpcuaServer::OpcuaServer(OpcuaServerSetup setup, std::shared_ptr<const HistoryPlace> history,
                         RemoteCommands& commands)
    : setup_(std::move(setup)), commands_(commands), history_(std::move(history)) {}

OpcuaServer::~OpcuaServer() {
    stop();
}

std::string OpcuaServer::url() const {
    const std::string& bind = setup_.security.bind;
    const std::string host = bind.find(':') != std::string::npos ? "[" + bind + "]" : bind;
    return "opc.tcp://" + host + ":" + std::to_string(setup_.security.port);
}

std::string OpcuaServer::start() {
    UA_ServerConfig config;
    std::memset(&config, 0, sizeof(config));
    config.logging = UA_Log_Stdout_new(libraryLogLevel());
    std::string problem = configureSecurity(&config, setup_.security);
    if (!problem.empty()) {
        UA_ServerConfig_clean(&config);
        return problem;
    }
    UA_Array_delete(config.serverUrls, config.serverUrlsSize, &UA_TYPES[UA_TYPES_STRING]);
    config.serverUrls = UA_String_new();
    *config.serverUrls = UA_STRING_ALLOC(url().c_str());
    config.serverUrlsSize = 1;
    UA_String_clear(&config.applicationDescription.applicationUri);
    config.applicationDescription.applicationUri = UA_STRING_ALLOC(serverApplicationUri);
    config.customDataTypes = modelDataTypes();
    // A subscriber may ask for every frame: sampling on each write, publishing every 10 ms.
    config.samplingIntervalLimits.min = 0;
    config.publishingIntervalLimits.min = 10;
    // A second tool on the same port fails to start instead of sharing it (open62541 sets
    // SO_REUSEPORT otherwise, and clients would land on either).
    config.tcpReuseAddr = false;
    // What a hostile client may take: channels, sessions and the work of one request.
    config.maxSecureChannels = 40;
    config.maxSessions = 32;
    // A message's chunks are kept until its last: without a bound, a client streaming chunks
    // that never end one grows the tool until the system ends it. A request here (a browse or
    // read of 1000 nodes) is tens of kB; 128 chunks of the smallest size a client may use.
    config.tcpMaxMsgSize = 1 << 20;
    config.tcpMaxChunks = 128;
    config.maxSubscriptions = 64;
    config.maxMonitoredItems = 1000;
    config.maxNodesPerRead = 1000;
    config.maxNodesPerBrowse = 1000;
    config.maxReferencesPerNode = 1000;
    config.maxNodesPerTranslateBrowsePathsToNodeIds = 1000;
    if (setup_.network) {
        problem = setup_.network(config);
        if (!problem.empty()) {
            UA_ServerConfig_clean(&config);
            return problem;
        }
    }
    server_ = UA_Server_newWithConfig(&config);
    if (server_ == nullptr) {
        return "cannot make the server";
    }
    putTimersOnGrid(UA_Server_getConfig(server_)->eventLoop);
    problem = trustClientCertificates(UA_Server_getConfig(server_), setup_.security.pki);
    if (problem.empty()) {
        problem = buildScaleModel(server_, setup_.identity, nodes_);
    }
    if (problem.empty()) {
        for (const UA_NodeId* method : {&nodes_.setTare, &nodes_.setZero, &nodes_.registerWeight,
                                        &nodes_.clearTare, &nodes_.setPresetTare}) {
            UA_Server_setNodeContext(server_, *method, this);
            UA_Server_setMethodNodeCallback(server_, *method, onMethod);
        }
        writeUnit(server_, nodes_.current, setup_.unit);
        writeUnit(server_, nodes_.registered, setup_.unit);
        unitWritten_ = setup_.unit;
        writeSilent();
        silentWritten_ = true;
        writeRegistered();
        UA_Server_addRepeatedCallback(server_, tick, nullptr, serverTickMs, nullptr);
        const UA_StatusCode started = UA_Server_run_startup(server_);
        if (started != UA_STATUSCODE_GOOD) {
            problem = "cannot listen on " + url() + ": " + UA_StatusCode_name(started);
        }
    }
    if (!problem.empty()) {
        UA_Server_delete(server_);
        server_ = nullptr;
        clearScaleNodes(nodes_);
        return problem;
    }
    running_ = true;
    serving_ = std::thread([this] {
        UA_EventLoop* loop = UA_Server_getConfig(server_)->eventLoop;
        while (running_) {
            sleepOutLastMillisecond(loop);
            UA_Server_run_iterate(server_, true);
        }
    });
    updater_.start([this] { update(); });
    return {};
}

void OpcuaServer::stop() {
    if (server_ == nullptr) {
        return;
    }
    updater_.stop();
    running_ = false;
    if (serving_.joinable()) {
        serving_.join();
    }
    UA_Server_run_shutdown(server_);
    UA_Server_delete(server_);
    server_ = nullptr;
    clearScaleNodes(nodes_);
}

void OpcuaServer::liveWeight(const LiveWeight& weight) {
    {
        const std::lock_guard lock(mutex_);
        latest_ = weight;
        latestAt_ = Clock::now();
        ++frames_;
        closed_ = false;
    }
    updater_.wake();
}

void OpcuaServer::linkClosed() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    updater_.wake();
}

void OpcuaServer::historyWritten() {
    {
        const std::lock_guard lock(mutex_);
        historyNews_ = true;
    }
    updater_.wake();
}

void OpcuaServer::update() {
    for (;;) {
        Worker::TimePoint deadline = Worker::TimePoint::max();
        {
            const std::lock_guard lock(mutex_);
            if (latest_ && !closed_ && !silentWritten_) {
                deadline = latestAt_ + liveFor;
            }
        }
        if (updater_.waitUntil(deadline)) {
            return;
        }
        updater_.takeWake();
        std::optional<LiveWeight> latest;
        bool live = false;
        bool news = false;
        std::uint64_t frames = 0;
        {
            const std::lock_guard lock(mutex_);
            live = latest_ && !closed_ && Clock::now() - latestAt_ < liveFor;
            if (live && frames_ != written_) {
                latest = latest_;
            }
            frames = frames_;
            news = historyNews_;
            historyNews_ = false;
        }
        if (latest) {
            writeLive(*latest);
            written_ = frames;
        } else if (!live && !silentWritten_) {
            writeSilent();
            silentWritten_ = true;
        }
        if (news) {
            writeRegistered();
        }
    }
}

void OpcuaServer::writeLive(const LiveWeight& weight) {
    const std::optional<WeightNumbers> numbers = weightNumbers(weight);
    if (!numbers) {
        writeSilent();
        silentWritten_ = true;
        return;
    }
    if (!weight.unit.empty() && weight.unit != unitWritten_) {
        writeUnit(server_, nodes_.current, weight.unit);
        unitWritten_ = weight.unit;
    }
    writeWeight(server_, nodes_.current, *numbers, UA_STATUSCODE_GOOD, weight.seconds);
    silentWritten_ = false;
}

void OpcuaServer::writeSilent() {
    writeWeight(server_, nodes_.current, WeightNumbers{}, UA_STATUSCODE_BADCOMMUNICATIONERROR,
                std::nullopt);
}

void OpcuaServer::writeRegistered() {
    const std::optional<HistoryConnection::NewestRecord> newest = history_.newestRecord();
    if (!newest) {
        return;
    }
    const std::optional<WeightNumbers> numbers =
        newest->id == 0 ? std::nullopt : weightNumbers(newest->values.weight, newest->values.tare);
    const UA_StatusCode status =
        numbers ? UA_STATUSCODE_GOOD : UA_STATUSCODE_BADWAITINGFORINITIALDATA;
    WeightNumbers values = numbers.value_or(WeightNumbers{});
    values.stable = numbers.has_value();
    values.tared = values.tare != 0;
    writeWeight(server_, nodes_.registered, values, status, std::nullopt);
    std::string id = newest->id == 0 ? std::string() : std::to_string(newest->id);
    UA_String text = UA_STRING(const_cast<char*>(id.c_str()));
    writeValue(server_, nodes_.registered.weightId, &text, UA_TYPES[UA_TYPES_STRING], status,
               std::nullopt);
}

UA_StatusCode OpcuaServer::callMethod(const UA_NodeId& method, const UA_NodeId& object,
                                      const void* sessionContext, const UA_NodeId& session) {
    if (!UA_NodeId_equal(&object, &nodes_.scale)) {
        return UA_STATUSCODE_BADMETHODINVALID;
    }
    if (!isUserSession(sessionContext)) {
        return UA_STATUSCODE_BADUSERACCESSDENIED;
    }
    if (UA_NodeId_equal(&method, &nodes_.setTare)) {
        return statusOf(commands_.submit(RemoteCommand::tare, sessionName(session), controlWait));
    }
    if (UA_NodeId_equal(&method, &nodes_.setZero)) {
        return statusOf(commands_.submit(RemoteCommand::zero, sessionName(session), controlWait));
    }
    if (UA_NodeId_equal(&method, &nodes_.registerWeight)) {
        return statusOf(commands_.submit(RemoteCommand::print, sessionName(session), printWait));
    }
    // ClearTare and SetPresetTare: the scale's codes have neither.
    return UA_STATUSCODE_BADNOTSUPPORTED;
}

}  // namespace kav
