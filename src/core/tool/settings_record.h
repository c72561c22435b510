// The settings as held in memory: the basic ones by name, the extended section as its elements.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kav {

// Setting names -> texts, kept in the order they were read or first set.
class SettingsRecord {
  public:
    std::optional<std::string> find(std::string_view name) const;
    // The text of a setting, or an empty text when it is not there.
    std::string get(std::string_view name) const;
    void set(std::string_view name, std::string value);

    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
    bool operator==(const SettingsRecord&) const = default;

    // Typed views of the settings that are not plain texts; the load has put a usable value in
    // the place of a bad one.
    int loginterval() const;
    int baudrate() const;
    bool logonlyaftermotion() const;
    void setLoginterval(int seconds) { set("loginterval", std::to_string(seconds)); }
    void setLogonlyaftermotion(bool on) { set("logonlyaftermotion", on ? "True" : "False"); }

  private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// A yes/no text of the settings file: "True" or "False" as the tool writes them, "true" or
// "false" as people type them, blanks around them ignored; nothing for any other text. Every
// yes/no setting, basic or extended, is read with it.
std::optional<bool> parseSettingsBool(std::string_view text);
// A baud rate: a whole number from 1, blanks around it ignored; nothing for any other text.
std::optional<int> parseBaudrate(std::string_view text);

struct XmlSource;

// An element of the settings file's "extended" section: kept, never interpreted.
struct XmlElement {
    std::string name;
    std::string text;
    std::vector<XmlElement> children;
    // Where it stood in the file; only for the section's own elements read from a file.
    std::shared_ptr<const XmlSource> source = {};

    // Name, text and children: where an element came from is no part of what it says.
    bool operator==(const XmlElement& other) const {
        return name == other.name && text == other.text && children == other.children;
    }
};

// An element of "extended" as it stood in the file, so that a save can write back what the
// tool did not change exactly as it was: comments, attributes, CDATA, references and layout.
struct XmlSource {
    std::string before;   // from the end of the element before it (or the start tag) to it
    std::string element;  // the element itself
    std::string after;    // for the section's last element: from its end to the end tag
    XmlElement read;      // the element as read, to tell whether it has changed since
};

using ExtendedSettings = std::vector<XmlElement>;

// The first element of that name among `elements`, or nothing.
const XmlElement* findElement(const std::vector<XmlElement>& elements, std::string_view name);
// The element at a path of names, e.g. {"feed", "port"}, or nothing.
const XmlElement* findElement(const ExtendedSettings& extended,
                              std::initializer_list<std::string_view> path);
// Sets the text of the element at a path, creating what is missing; the rest is kept.
void setElementText(ExtendedSettings& extended, std::initializer_list<std::string_view> path,
                    std::string text);
// A yes/no element of the section, such as <reconnect>: false when missing or neither yes nor
// no.
bool extendedChoice(const ExtendedSettings& extended, std::string_view name);

}  // namespace kav
