// The settings file's XML: read with defaults for what is broken, the extended section written
// back as it was read, a save replacing the file durably on the disk thread.
#include "settings_file.h"

#include <QBuffer>
#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "core/tool/file_error.h"
#include "core/tool/file_sync.h"
#include "core/tool/paths.h"
#include "core/tool/port_names.h"
#include "settings/catalog.h"
#include "settings/extended_values_read.h"
#include "settings/file_error_cause.h"

#ifdef _WIN32
#include <windows.h>
#endif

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

// Windows-1252 from 0x80 to 0x9F, where it differs from Latin-1. The five bytes it leaves
// unassigned stay C1 controls, as Windows itself reads them.
constexpr char16_t windows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString fromWindows1252(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text[i] = QChar(byte >= 0x80 && byte < 0xA0 ? windows1252[byte - 0x80] : char16_t{byte});
    }
    return text;
}

// Earlier versions of the tool wrote the file in the system's 8-bit code page, under a
// declaration that may say otherwise. Bytes that are no UTF-8 are such a file.
QString decodedSettings(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (!utf8.hasError()) {
        return text;
    }
#ifdef _WIN32
    // A system running on UTF-8 has no 8-bit code page of its own; Windows-1252 was the common one.
    if (GetACP() != CP_UTF8) {
        QStringDecoder system(QStringDecoder::System);
        return system(bytes);
    }
#endif
    return fromWindows1252(bytes);
}

// A sound file is a few kilobytes; a larger one would only cost memory to read.
constexpr qint64 maxFileSize = 1024 * 1024;
// Levels of elements inside a section. The file is not trusted to be shallow, and every level
// kept costs memory on reading and work on writing.
constexpr std::size_t maxSectionDepth = 256;

// A section as read: its elements and what makes it unusable.
struct Section {
    ExtendedSettings elements;
    bool tooDeep = false;
    // The first entity reference the reader could not resolve inside each of the section's
    // own elements, by the element's index.
    std::map<std::size_t, std::string> unresolved;
};

// Reads the section the reader stands on (its start tag) with everything inside it. The open
// elements wait on a stack of their own, so a deep file never deepens the call stack. Each of
// the section's own elements keeps its text in `document` and what stood before it.
Section readSection(QXmlStreamReader& reader, const QString& document) {
    Section section;
    std::vector<XmlElement> open{{text(reader.name().toString()), {}, {}}};
    // Levels past the limit are followed to their end tags but not kept.
    std::size_t skipped = 0;
    // Offsets in `document`: the end of the last element of the section (or of its start tag),
    // and the start of the element now open at the section's level.
    qint64 gapStart = reader.characterOffset();
    qint64 elementStart = gapStart;
    const auto piece = [&document](qint64 from, qint64 to) {
        return text(document.mid(from, to - from));
    };
    // The reader stands right after a tag's ">" (after text it has looked one character on):
    // the tag starts at the one "<" it holds.
    const auto tagStart = [&] { return document.lastIndexOf(u'<', reader.characterOffset() - 1); };
    while (reader.readNext() != QXmlStreamReader::Invalid) {
        if (reader.isStartElement()) {
            if (skipped > 0 || open.size() > maxSectionDepth) {
                section.tooDeep = true;
                ++skipped;
            } else {
                if (open.size() == 1) {
                    elementStart = tagStart();
                }
                open.push_back({text(reader.name().toString()), {}, {}});
            }
        } else if (reader.isEndElement()) {
            if (skipped > 0) {
                --skipped;
                continue;
            }
            if (open.size() == 1) {
                if (!open.front().children.empty()) {
                    XmlSource last = *open.front().children.back().source;
                    last.after = piece(gapStart, tagStart());
                    open.front().children.back().source =
                        std::make_shared<const XmlSource>(std::move(last));
                }
                break;
            }
            XmlElement closed = std::move(open.back());
            open.pop_back();
            if (open.size() == 1) {
                const qint64 elementEnd = reader.characterOffset();
                closed.source = std::make_shared<const XmlSource>(
                    XmlSource{piece(gapStart, elementStart),
                              piece(elementStart, elementEnd),
                              {},
                              XmlElement{closed.name, closed.text, closed.children}});
                gapStart = elementEnd;
            }
            open.back().children.push_back(std::move(closed));
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            if (skipped == 0) {
                open.back().text += text(reader.text().toString());
            }
        } else if (reader.isEntityReference() && open.size() > 1) {
            // Text of the section itself is never kept, so only references inside its
            // elements would leave a value empty.
            section.unresolved.try_emplace(open.front().children.size(),
                                           "&" + text(reader.name().toString()) + ";");
        }
    }
    section.elements = std::move(open.front().children);
    return section;
}

// Reads up to the root element's start tag. The name of an external entity declared on the way
// goes into `externalEntity`: the reader expands it to nothing wherever it is used, or leaves
// out the declarations it would bring.
bool readToRoot(QXmlStreamReader& reader, std::string& externalEntity) {
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            return true;
        }
        if (reader.isDTD()) {
            for (const auto& entity : reader.entityDeclarations()) {
                const bool external = !entity.systemId().isEmpty() || !entity.publicId().isEmpty();
                if (external && entity.notationName().isEmpty() && externalEntity.empty()) {
                    externalEntity = text(entity.name().toString());
                }
            }
        }
    }
    return false;
}

std::string tooDeepProblem(const std::string& section) {
    return _("section") + " \"" + section + "\" " + _("nested deeper than") + " " +
           std::to_string(maxSectionDepth) + " " + _("levels");
}

// Writes the elements as they were read, without recursion: the stack holds, for each open
// element, its children and the next one to write.
void writeElements(QXmlStreamWriter& writer, const ExtendedSettings& elements) {
    std::vector<std::pair<const ExtendedSettings*, std::size_t>> open{{&elements, 0}};
    while (!open.empty()) {
        auto& [siblings, next] = open.back();
        if (next == siblings->size()) {
            open.pop_back();
            if (!open.empty()) {
                writer.writeEndElement();
            }
            continue;
        }
        const XmlElement& element = (*siblings)[next++];
        if (element.children.empty()) {
            writer.writeTextElement(qtext(element.name), qtext(element.text));
            continue;
        }
        writer.writeStartElement(qtext(element.name));
        // Text beside child elements is kept too: the section is handed back as it was read.
        if (!element.text.empty()) {
            writer.writeCharacters(qtext(element.text));
        }
        open.emplace_back(&element.children, 0);
    }
}

bool ownedByTheTool(const std::string& name) {
    return std::find(std::begin(toolOwnedElements), std::end(toolOwnedElements), name) !=
           std::end(toolOwnedElements);
}

// An element as the tool writes it inside "extended": a line break and its indent first.
std::string writtenElement(const XmlElement& element) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QXmlStreamWriter writer(&buffer);
        writer.setAutoFormatting(true);
        writer.writeStartElement("settings");
        writer.writeStartElement("extended");
        writeElements(writer, {XmlElement{element.name, element.text, element.children}});
        writer.writeEndElement();
        writer.writeEndElement();
    }
    const std::string written = bytes.toStdString();
    const std::string open = "<extended>";
    const auto start = written.find(open) + open.size();
    return written.substr(start, written.rfind("\n    </extended>") - start);
}

// The content of "extended" for a section read from a file: every element and everything
// between them as it stood, except the tool's own elements that changed since, and the
// elements the tool added, which go after the last element read.
std::string extendedAsWritten(const ExtendedSettings& extended) {
    std::string content;
    std::string tail;
    for (const XmlElement& element : extended) {
        if (!element.source) {
            content += writtenElement(element);
            continue;
        }
        const XmlSource& source = *element.source;
        content += source.before;
        if (!ownedByTheTool(element.name) || element == source.read) {
            content += source.element;
        } else {
            const std::string written = writtenElement(element);
            content += written.substr(written.find('<'));
        }
        tail = source.after;
    }
    return content + tail;
}

}  // namespace

ParsedSettings parseSettings(QIODevice& device, const SettingsRecord& defaults) {
    ParsedSettings parsed;
    const QByteArray bytes = device.read(maxFileSize + 1);
    if (bytes.size() > maxFileSize) {
        parsed.problems.push_back(_("larger than 1 MB"));
        parsed.whole = false;
        parsed.settings = defaults;
        return parsed;
    }
    // Handed over as text, so the reader leaves the declared encoding aside.
    const QString document = decodedSettings(bytes);
    QXmlStreamReader reader(document);
    std::optional<Section> basic;
    std::optional<Section> extended;
    std::string externalEntity;

    if (readToRoot(reader, externalEntity) && reader.name() == QLatin1String("settings")) {
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("basic") && !basic) {
                basic = readSection(reader, document);
            } else if (reader.name() == QLatin1String("extended") && !extended) {
                extended = readSection(reader, document);
            } else {
                reader.skipCurrentElement();
            }
        }
    } else if (!reader.hasError()) {
        parsed.problems.push_back(_("the root element is not \"settings\""));
        parsed.whole = false;
    }

    if (reader.hasError()) {
        // A document that is not well-formed is not trusted in part: every setting restarts.
        parsed.problems.push_back(_("not well-formed at line") + " " +
                                  std::to_string(reader.lineNumber()) + ": " +
                                  text(reader.errorString()));
        parsed.whole = false;
        parsed.settings = defaults;
        return parsed;
    }
    if (!externalEntity.empty()) {
        // Which values it emptied cannot be told, so none of them is trusted.
        parsed.problems.push_back(_("the external entity") + " \"" + externalEntity + "\" " +
                                  _("cannot be resolved"));
        parsed.whole = false;
        parsed.settings = defaults;
        return parsed;
    }
    // A section too deep to read is broken as a whole: its settings all restart.
    const bool basicUsable = basic && !basic->tooDeep;
    if (!basic) {
        parsed.problems.push_back(_("section") + " \"basic\" " + _("missing"));
    } else if (basic->tooDeep) {
        parsed.problems.push_back(tooDeepProblem("basic"));
    } else {
        for (std::size_t i = 0; i < basic->elements.size(); ++i) {
            const XmlElement& setting = basic->elements[i];
            if (const auto unresolved = basic->unresolved.find(i);
                unresolved != basic->unresolved.end()) {
                parsed.problems.push_back(_("setting") + " \"" + setting.name + "\" " +
                                          _("holds the unresolved entity") + " \"" +
                                          unresolved->second + "\"");
                if (const auto value = defaults.find(setting.name)) {
                    parsed.settings.set(setting.name, *value);
                }
            } else {
                parsed.settings.set(setting.name, setting.text);
            }
        }
    }
    if (!extended) {
        parsed.problems.push_back(_("section") + " \"extended\" " + _("missing"));
    } else if (extended->tooDeep) {
        parsed.problems.push_back(tooDeepProblem("extended"));
        parsed.whole = false;
    } else if (!extended->unresolved.empty()) {
        parsed.problems.push_back(_("section") + " \"extended\" " +
                                  _("holds the unresolved entity") + " \"" +
                                  extended->unresolved.begin()->second + "\"");
        parsed.whole = false;
    } else {
        parsed.extended = std::move(extended->elements);
    }
    for (const auto& [name, value] : defaults.entries()) {
        if (!parsed.settings.find(name)) {
            if (basicUsable) {
                parsed.problems.push_back(_("setting") + " \"" + name + "\" " + _("missing"));
            }
            parsed.settings.set(name, value);
        }
    }
    // The folder in the one spelling a Browse keeps (core/tool/paths.h), so a file written with
    // the other separators names its files as a Browse to the same folder would.
    parsed.settings.set("folder", systemSpelling(parsed.settings.get("folder")));
    if (!isWholeNumber(parsed.settings.get("loginterval"))) {
        parsed.problems.push_back("\"loginterval\" " + _("is no whole number:") + " \"" +
                                  parsed.settings.get("loginterval") + "\"");
        parsed.settings.set("loginterval", defaults.get("loginterval"));
    }
    // Found out now rather than as a failing Connect.
    if (!parseBaudrate(parsed.settings.get("baudrate"))) {
        parsed.problems.push_back("\"baudrate\" " + _("is no whole number:") + " \"" +
                                  parsed.settings.get("baudrate") + "\"");
        parsed.settings.set("baudrate", defaults.get("baudrate"));
    }
    return parsed;
}

namespace {

// The document up to the end of "basic", as the tool writes it; the writer stays inside
// "settings".
void writeBasic(QXmlStreamWriter& writer, const SettingsRecord& settings) {
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement("settings");
    writer.writeStartElement("basic");
    for (const auto& [name, value] : settings.entries()) {
        writer.writeTextElement(qtext(name), qtext(value));
    }
    writer.writeEndElement();
}

// The document with the "extended" section as it was read, save for the tool's changes.
QByteArray documentKeepingExtended(const SettingsRecord& settings,
                                   const ExtendedSettings& extended) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QXmlStreamWriter writer(&buffer);
        writeBasic(writer, settings);
    }
    bytes += QByteArray::fromStdString("\n    <extended>" + extendedAsWritten(extended) +
                                       "</extended>\n</settings>\n");
    return bytes;
}

// Pieces taken out of their file can lean on what stays behind there (a prefix declared on
// the root, an entity of the DTD): such a document does not read back without problems.
bool readsBackSound(QByteArray document, const SettingsRecord& settings) {
    QBuffer buffer(&document);
    buffer.open(QIODevice::ReadOnly);
    return parseSettings(buffer, settings).problems.empty();
}

}  // namespace

void writeSettings(QIODevice& device, const SettingsRecord& settings,
                   const ExtendedSettings& extended) {
    const bool readFromFile = std::any_of(extended.begin(), extended.end(),
                                          [](const XmlElement& element) { return element.source; });
    if (readFromFile) {
        const QByteArray kept = documentKeepingExtended(settings, extended);
        if (readsBackSound(kept, settings)) {
            device.write(kept);
            return;
        }
    }
    QXmlStreamWriter writer(&device);
    writeBasic(writer, settings);
    if (extended.empty()) {
        writer.writeEmptyElement("extended");
    } else {
        writer.writeStartElement("extended");
        writeElements(writer, extended);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
}

SettingsLoad loadsettings(ToolState& state, const std::string& path,
                          const std::string& workingDirectory) {
    SettingsLoad load;
    // A file that is not there is no broken one; a load that reads it says otherwise below.
    state.settingsUnreadable = false;
    const SettingsRecord defaults = defaultSettings(workingDirectory);
    // A link in the file's place is there, even when it leads nowhere: it is refused below.
    std::error_code missing;
    const auto status = std::filesystem::symlink_status(pathFromUtf8(path), missing);
    if (status.type() == std::filesystem::file_type::not_found) {
        state.settings = defaults;
        state.extendedsettings.clear();
        state.extendedValues = readExtendedValues(state.extendedsettings, state.settings);
        return load;
    }
    load.found = true;
    QFile file;
    // Never through a link, and a FIFO or a device is refused at once instead of waited on.
    std::FILE* opened = openFile(pathFromUtf8(path), "rb");
    const int cause = errno;
    if (opened == nullptr ||
        !file.open(opened, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (opened != nullptr) {
            std::fclose(opened);
        }
        load.problems.push_back(_("cannot be read:") + " " + fileErrorCause(opened ? EIO : cause));
        state.settings = defaults;
        state.extendedsettings.clear();
    } else {
        ParsedSettings parsed = parseSettings(file, defaults);
        state.settings = std::move(parsed.settings);
        state.extendedsettings = std::move(parsed.extended);
        load.problems = std::move(parsed.problems);
        load.whole = parsed.whole;
    }
    // Read once here: the tool acts on these values, the tree is kept for the save.
    state.extendedValues = readExtendedValues(state.extendedsettings, state.settings);
    load.portAdmitted = admittedPortName(portNameOf(state.settings.get("comport"))).has_value();
    state.settingsUnreadable = !load.whole;
    if (!load.whole) {
        // Said where the file's problems are said: the log pane and the service's stderr line.
        load.problems.push_back(_("nothing listens beyond loopback until the file can be read:") +
                                " " + _("the HTTP feed on 127.0.0.1 only, MQTT off"));
    }
    return load;
}

namespace {

// Writes `text` as "<path>.new", puts it on the disk and moves it over the file, so a failed
// save or a power cut leaves the old settings or the new ones, never half a file. Runs on the
// disk thread; throws FileError.
void replaceDurably(const std::string& path, const std::string& text) {
    const std::filesystem::path file = pathFromUtf8(path);
    std::filesystem::path fresh = file;
    fresh += ".new";
    // A leftover is an earlier save cut short, or a link someone put there: the name is made
    // anew, never followed.
    std::error_code leftover;
    std::filesystem::remove(fresh, leftover);
    std::FILE* out = createFile(fresh);
    if (out == nullptr) {
        throw FileError(fileErrorCause(errno), path);
    }
    const bool written =
        std::fwrite(text.data(), 1, text.size(), out) == text.size() && syncStream(out);
    const int cause = errno;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        std::error_code ignored;
        std::filesystem::remove(fresh, ignored);
        throw FileError(std::strerror(written ? errno : cause), path);
    }
    if (!renameDurably(fresh, file)) {
        const int renameCause = errno;
        std::error_code ignored;
        std::filesystem::remove(fresh, ignored);
        throw FileError(std::strerror(renameCause), path);
    }
}

}  // namespace

bool savesettings(const SettingsPlace& place, const std::string& path) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    writeSettings(buffer, place.settings, place.extended);
    auto saved = std::make_shared<bool>(false);
    place.disk.run([path, text = buffer.data().toStdString()] { replaceDurably(path, text); },
                   [log = place.log, saved](std::exception_ptr failure) {
                       if (failure) {
                           try {
                               std::rethrow_exception(failure);
                           } catch (const std::exception& error) {
                               log.debug(std::string("savesettings: ") + error.what());
                           }
                           log.log(_("Error: Save Settings failed"));
                           return;
                       }
                       *saved = true;
                       log.log(_("Settings saved"));
                   });
    // Known at once only where the disk work runs on this thread; otherwise handed over.
    return *saved || place.disk.threaded();
}

}  // namespace kav
