// What works around the engine for one run: the history, spreadsheets, MQTT and the HTTP feed.
#pragma once

#include <QTimer>
#include <memory>
#include <string>

#include "feed/feed_service.h"
#include "history/history_pruner.h"
#include "history/history_writer.h"
#ifndef KAV_WITHOUT_MQTT
#include "publish/mqtt_publisher.h"
#endif
#include "sheets/spreadsheets.h"
#ifndef KAV_WITHOUT_OPCUA
#include "opcua/opcua_server.h"
#endif
#ifndef KAV_WITHOUT_MODBUS
#include "modbus/modbus_server.h"
#endif

namespace kav {

struct Tool;

// What works around the engine for one run, set up in this one place for the window and the
// console alike: the history (always: it holds what the files hold), the spreadsheet beside a
// read-out, the MQTT publisher and the HTTP feed, each as the settings say.
class ToolServices {
  public:
    // Which of them a run wants: a command-line action neither serves nor publishes.
    struct Choice {
        bool feed = true;
        bool mqtt = true;
        bool opcua = true;
        bool modbus = true;
    };

    ToolServices(Tool& tool, const std::string& settingsPath, Choice choice);
    ~ToolServices();
    ToolServices(const ToolServices&) = delete;
    ToolServices& operator=(const ToolServices&) = delete;

    // Run by the main loop before its first wait: the feed and the OPC UA and Modbus servers
    // bind their ports.
    void start();
    // Frees the servers' ports and ends the broker's session (the tool is about to start
    // anew).
    void stop();

  private:
#ifndef KAV_WITHOUT_MODBUS
    void tellModbusBits();
#endif

    Tool& tool_;
    std::string settingsPath_;
    // Declared before what reads it, so it goes last.
    std::unique_ptr<HistoryWriter> history_;
    std::unique_ptr<HistoryPruner> pruner_;
    // Now and then: a file that went or was damaged, entries that wait in memory.
    QTimer historyCheck_;
    ReadoutSheets readoutSheets_;
#ifndef KAV_WITHOUT_MQTT
    std::unique_ptr<MqttPublisher> publisher_;
    // The publisher's notices reach the log between events.
    QTimer publisherNotices_;
#endif
#ifndef KAV_WITHOUT_OPCUA
    std::unique_ptr<OpcuaServer> opcua_;
    bool opcuaWanted_ = false;
#endif
#ifndef KAV_WITHOUT_MODBUS
    std::unique_ptr<ModbusServer> modbus_;
    bool modbusWanted_ = false;
    // The status register's bits the registers cannot know from the frames, told now and then.
    QTimer modbusBits_;
#endif
    std::unique_ptr<FeedService> feed_;
    // False when the settings' bind is no address of this machine: the feed stays off.
    bool feedListens_ = false;
};

}  // namespace kav
