// The services of a run set up as the settings say; a damaged file opens nothing to the network.
#include "app/tool_services.h"

#include <cstdlib>

#include "core/tool/constants.h"
#include "core/tool/tool.h"
#include "feed/feed_settings.h"
#include "settings/setting_problem.h"
#include "settings/settings_file.h"
#ifndef KAV_WITHOUT_MQTT
#include "publish/mqtt_start.h"
#endif
#ifndef KAV_WITHOUT_OPCUA
#include "opcua/opcua_start.h"
#endif
#ifndef KAV_WITHOUT_MODBUS
#include "modbus/modbus_start.h"
#endif

namespace kav {

ToolServices::ToolServices(Tool& tool, const std::string& settingsPath, Choice choice)
    : tool_(tool),
      settingsPath_(settingsPath),
      history_(std::make_unique<HistoryWriter>(
          std::string(historyfile),
          [&tool](const std::string& line) {
              tool.debug(line);
              tool.log(line);
          },
          std::function<double()>(),
          [&tool] {
              // Where the files are now: the folder may change in the settings dialog.
              const SettingsRecord& settings = tool.state.settings;
              return HistorySources{settings.get("folder"), tool.state.workingdirectory,
                                    settings.get("unit")};
          },
          &tool.state.disk)),
      readoutSheets_(tool.state.extendedValues.choices, tool.state.line.weight, tool.state.disk,
                     tool.operatorLog()) {
    ToolState& state = tool.state;
    // A settings file there but not readable as a whole may have said "127.0.0.1" or "no
    // MQTT": nothing is opened to the network on what it might have said.
    const bool failClosed = state.settingsUnreadable && (choice.feed || choice.mqtt);
    if (failClosed) {
        // The operator was told with the file's problems (settings/settings_file.h).
        tool.debug(settingsPath +
                   " cannot be read as a whole: the HTTP feed on 127.0.0.1 only, "
                   "MQTT not started");
    }
    // Written where the files are, read by the feed and the publisher once on the disk.
    state.events.setHistory(history_.get());
    history_->setOnDurable([&tool] { tool.state.events.historyWritten(); });
    const HistoryKeeping& keeping = state.extendedValues.history;
    nameSettingProblems(tool.operatorLog(), settingsPath, keeping.problems);
    pruner_ = std::make_unique<HistoryPruner>(history_->place(), keeping.keepdays);
    pruner_->start();
    state.events.add(*pruner_);
    QObject::connect(&historyCheck_, &QTimer::timeout, [this] {
        if (history_->check()) {
            tool_.state.events.historyWritten();
        }
        for (const std::string& note : pruner_->takeNotes()) {
            tool_.debug(note);
        }
    });
    historyCheck_.start(1000);
    state.events.add(readoutSheets_);
#ifndef KAV_WITHOUT_MQTT
    if (choice.mqtt && !failClosed) {
        publisher_ = startMqtt(
            tool.operatorLog(), state.events,
            completeMqttSettings(state.extendedValues.mqtt, std::getenv("KAV_MQTT_PASSWORD")),
            settingsPath, *history_);
        // An older run's queue may have been imported into the history just now.
        pruner_->historyWritten();
    }
    if (publisher_) {
        QObject::connect(&publisherNotices_, &QTimer::timeout, [this] {
            reportNotices(tool_.operatorLog(), *publisher_);
            tool_.state.screen.brokerstatus = brokerstatus(publisher_->status());
        });
        publisherNotices_.start(250);
    }
#endif
#ifndef KAV_WITHOUT_OPCUA
    // Like the feed: nothing on the network from what a damaged file might have said.
    opcuaWanted_ = choice.opcua && !failClosed;
#endif
#ifndef KAV_WITHOUT_MODBUS
    modbusWanted_ = choice.modbus && !failClosed;
#endif
    if (choice.feed) {
        const FeedSettings settings = feedSettings(state.extendedValues.feed, failClosed);
        reportFeedSettings(tool.operatorLog(), settingsPath, settings);
        feedListens_ = settings.listen;
        feed_ = std::make_unique<FeedService>(state.weightdata, state.line.mode, history_->place(),
                                              settings.port, settings.bind);
        state.events.add(feed_->hub());
    }
}

ToolServices::~ToolServices() {
    // What waits for the disk is reported while everything that listens is still there.
    tool_.state.disk.finish();
    stop();
    historyCheck_.stop();
    tool_.state.events.remove(*pruner_);
    pruner_->stop();
    tool_.state.events.setHistory(nullptr);
}

void ToolServices::start() {
    if (feed_ && feedListens_) {
        startFeed(tool_.operatorLog(), *feed_);
    }
#ifndef KAV_WITHOUT_OPCUA
    if (opcuaWanted_ && !opcua_) {
        const ToolState& state = tool_.state;
        opcua_ = startOpcua(tool_.operatorLog(), tool_.state.events, state.extendedValues.opcua,
                            {settingsPath_, std::string(opcuaPkiFolder), state.settings.get("unit"),
                             std::string(programversion)},
                            history_->place(), tool_.state.remote);
    }
#endif
#ifndef KAV_WITHOUT_MODBUS
    if (modbusWanted_ && !modbus_) {
        const ToolState& state = tool_.state;
        modbus_ = startModbus(tool_.operatorLog(), tool_.state.events, state.extendedValues.modbus,
                              settingsPath_, state.settings.get("unit"), history_->place(),
                              tool_.state.remote);
    }
    if (modbus_) {
        QObject::connect(&modbusBits_, &QTimer::timeout, [this] { tellModbusBits(); });
        tellModbusBits();
        modbusBits_.start(100);
    }
#endif
}

#ifndef KAV_WITHOUT_MODBUS
void ToolServices::tellModbusBits() {
    const ToolState& state = tool_.state;
    std::uint16_t bits = 0;
    bits |= state.line.total.isZero() ? 0 : sumOpenBit;
    bits |= state.line.mode == Mode::read ? readoutBit : 0;
    bits |= state.line.isRun ? portOpenBit : 0;
    bits |= history_->writing() ? historyBit : 0;
#ifndef KAV_WITHOUT_MQTT
    bits |= publisher_ && publisher_->status().connected ? brokerBit : 0;
#endif
    modbus_->setToolBits(bits);
    for (const std::string& note : modbus_->takeNotes()) {
        tool_.debug(note);
    }
}
#endif

void ToolServices::stop() {
    // Removing a listener twice (stop, then the destructor) does nothing.
    tool_.state.events.remove(readoutSheets_);
#ifndef KAV_WITHOUT_MQTT
    publisherNotices_.stop();
#endif
#ifndef KAV_WITHOUT_OPCUA
    if (opcua_) {
        tool_.state.events.remove(*opcua_);
        opcua_.reset();
    }
    opcuaWanted_ = false;
#endif
#ifndef KAV_WITHOUT_MODBUS
    modbusBits_.stop();
    if (modbus_) {
        tool_.state.events.remove(*modbus_);
        modbus_.reset();
    }
    modbusWanted_ = false;
#endif
    if (feed_) {
        tool_.state.events.remove(feed_->hub());
        feed_->stop();
        feed_.reset();
    }
#ifndef KAV_WITHOUT_MQTT
    if (publisher_) {
        tool_.state.events.remove(*publisher_);
        publisher_.reset();
    }
#endif
}

}  // namespace kav
