#include "settings_file.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <charconv>

#include "core/tool/port_names.h"
#include "settings/catalog.h"

namespace kav {

namespace {

std::string text(const QString& value) {
    return value.toStdString();
}
QString qtext(const std::string& value) {
    return QString::fromStdString(value);
}

bool isWholeNumber(const std::string& value) {
    int number = 0;
    const auto* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, number);
    return !value.empty() && ec == std::errc{} && ptr == end;
}

// Reads the element the reader stands on (its start tag) with everything inside it.
XmlElement readElement(QXmlStreamReader& reader) {
    XmlElement element{text(reader.name().toString()), {}, {}};
    while (reader.readNext() != QXmlStreamReader::Invalid) {
        if (reader.isStartElement()) {
            element.children.push_back(readElement(reader));
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            element.text += text(reader.text().toString());
        } else if (reader.isEndElement()) {
            break;
        }
    }
    return element;
}

void writeElement(QXmlStreamWriter& writer, const XmlElement& element) {
    if (element.children.empty()) {
        writer.writeTextElement(qtext(element.name), qtext(element.text));
        return;
    }
    writer.writeStartElement(qtext(element.name));
    // Text beside child elements is kept too: the section is handed back as it was read.
    if (!element.text.empty()) {
        writer.writeCharacters(qtext(element.text));
    }
    for (const auto& child : element.children) {
        writeElement(writer, child);
    }
    writer.writeEndElement();
}

}  // namespace

SettingsRecord defaultSettings(const std::string& workingDirectory) {
    SettingsRecord settings;
    settings.set("language", "en");
    settings.set("unit", _("kg"));
    settings.set("comport", _("<please choose>"));
    settings.set("channel", "01");
    settings.set("baudrate", "9600");
    settings.set("folder", workingDirectory);
    settings.set("loginterval", "0");
    settings.set("logonlyaftermotion", "False");
    return settings;
}

ParsedSettings parseSettings(QIODevice& device, const SettingsRecord& defaults) {
    ParsedSettings parsed;
    QXmlStreamReader reader(&device);
    bool sawBasic = false;
    bool sawExtended = false;

    if (reader.readNextStartElement() && reader.name() == QLatin1String("settings")) {
        while (reader.readNextStartElement()) {
            XmlElement section = readElement(reader);
            if (section.name == "basic" && !sawBasic) {
                sawBasic = true;
                for (const auto& setting : section.children) {
                    parsed.settings.set(setting.name, setting.text);
                }
            } else if (section.name == "extended" && !sawExtended) {
                sawExtended = true;
                parsed.extended = std::move(section.children);
            }
        }
    } else if (!reader.hasError()) {
        parsed.problems.push_back("the root element is not \"settings\"");
    }

    if (reader.hasError()) {
        // A document that is not well-formed is not trusted in part: every setting restarts.
        parsed.problems.push_back("not well-formed at line " + std::to_string(reader.lineNumber()) +
                                  ": " + text(reader.errorString()));
        parsed.settings = defaults;
        parsed.extended.clear();
        return parsed;
    }
    if (!sawBasic) {
        parsed.problems.push_back("section \"basic\" missing");
    }
    if (!sawExtended) {
        parsed.problems.push_back("section \"extended\" missing");
    }
    for (const auto& [name, value] : defaults.entries()) {
        if (!parsed.settings.find(name)) {
            if (sawBasic) {
                parsed.problems.push_back("setting \"" + name + "\" missing");
            }
            parsed.settings.set(name, value);
        }
    }
    if (!isWholeNumber(parsed.settings.get("loginterval"))) {
        parsed.problems.push_back("\"loginterval\" is no whole number: \"" +
                                  parsed.settings.get("loginterval") + "\"");
        parsed.settings.set("loginterval", defaults.get("loginterval"));
    }
    return parsed;
}

void writeSettings(QIODevice& device, const SettingsRecord& settings,
                   const ExtendedSettings& extended) {
    QXmlStreamWriter writer(&device);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement("settings");
    writer.writeStartElement("basic");
    for (const auto& [name, value] : settings.entries()) {
        writer.writeTextElement(qtext(name), qtext(value));
    }
    writer.writeEndElement();
    if (extended.empty()) {
        writer.writeEmptyElement("extended");
    } else {
        writer.writeStartElement("extended");
        for (const auto& element : extended) {
            writeElement(writer, element);
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
}

SettingsLoad loadsettings(ToolState& state, const std::string& path,
                          const std::string& workingDirectory) {
    SettingsLoad load;
    const SettingsRecord defaults = defaultSettings(workingDirectory);
    QFile file(qtext(path));
    if (!file.exists()) {
        state.settings = defaults;
        state.extendedsettings.clear();
        state.quickstart = false;
        return load;
    }
    load.found = true;
    if (!file.open(QIODevice::ReadOnly)) {
        load.problems.push_back("cannot be read: " + text(file.errorString()));
        state.settings = defaults;
        state.extendedsettings.clear();
    } else {
        ParsedSettings parsed = parseSettings(file, defaults);
        state.settings = std::move(parsed.settings);
        state.extendedsettings = std::move(parsed.extended);
        load.problems = std::move(parsed.problems);
    }
    state.quickstart = admittedPortName(portNameOf(state.settings.get("comport"))).has_value();
    return load;
}

bool savesettings(Tool& tool, const std::string& path) {
    // Written beside and moved over the old file, so a failed save never leaves half a file.
    QSaveFile file(qtext(path));
    bool saved = file.open(QIODevice::WriteOnly);
    if (saved) {
        writeSettings(file, tool.state.settings, tool.state.extendedsettings);
        saved = file.commit();
    }
    if (!saved) {
        tool.debug("savesettings: " + text(file.errorString()));
        tool.log(_("Error: Save Settings failed"));
        return false;
    }
    tool.log(_("Settings saved"));
    return true;
}

}  // namespace kav
