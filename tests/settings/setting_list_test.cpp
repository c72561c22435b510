// The list of every setting against the README's settings tables and the defaults the tool
// starts with: the three cannot drift apart.
#include "settings/setting_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "settings/default_settings.h"
#include "settings/extended_values_read.h"

namespace kav::testing {
namespace {

struct Row {
    std::string section;
    std::string element;
    std::string fallback;
    std::string onBad;
    bool operator==(const Row&) const = default;
};

std::vector<std::string> cellsOf(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t start = 1;
    for (std::size_t end = line.find(" |", start); end != std::string::npos;
         end = line.find(" |", start)) {
        std::string cell = line.substr(start, end - start);
        cells.push_back(cell.substr(cell.find_first_not_of(' ')));
        start = end + 2;
    }
    return cells;
}

// The rows of the tables that follow "`basic`:" and "`extended` (each element optional):".
std::vector<Row> readmeRows() {
    std::ifstream in(KAV_README_PATH);
    std::vector<Row> rows;
    std::string section;
    std::string line;
    while (std::getline(in, line)) {
        if (line == "`basic`:") {
            section = "basic";
        } else if (line.starts_with("`extended` (")) {
            section = "extended";
        } else if (!section.empty() && line.starts_with("| `")) {
            const std::vector<std::string> cells = cellsOf(line);
            if (cells.size() == 4) {
                // "`<feed><port>`" is named "<feed><port>".
                rows.push_back(
                    {section, cells[0].substr(1, cells[0].size() - 2), cells[1], cells[3]});
            }
        } else if (!section.empty() && !line.starts_with("|") && !rows.empty() &&
                   rows.back().section == section) {
            section.clear();
        }
    }
    return rows;
}

TEST(SettingList, IsWhatTheReadmeTablesSay) {
    std::vector<Row> listed;
    for (const SettingEntry& entry : settingList()) {
        listed.push_back({entry.section == SettingEntry::Section::basic ? "basic" : "extended",
                          std::string(entry.element), std::string(entry.fallback),
                          std::string(entry.onBad)});
    }
    EXPECT_EQ(readmeRows(), listed);
}

TEST(SettingList, NamesTheDefaultsTheToolStartsWith) {
    const SettingsRecord defaults = defaultSettings("/work");
    std::vector<std::string> basic;
    for (const SettingEntry& entry : settingList()) {
        if (entry.section != SettingEntry::Section::basic) {
            continue;
        }
        basic.emplace_back(entry.element);
        const std::string fallback(entry.fallback);
        if (fallback.starts_with('`')) {
            EXPECT_EQ("`" + defaults.get(entry.element) + "`",
                      fallback.substr(0, fallback.find('`', 1) + 1))
                << entry.element;
        }
    }
    std::vector<std::string> names;
    for (const auto& [name, value] : defaults.entries()) {
        names.push_back(name);
    }
    EXPECT_EQ(basic, names);
}

// The extended settings read from an empty section take the list's defaults, and a bad value
// is replaced by the same default.
TEST(SettingList, NamesTheExtendedDefaultsTheReadTakes) {
    const ExtendedValues none = readExtendedValues({}, {});
    const auto shown = [](bool on) { return std::string(on ? "True" : "False"); };
    const auto badOne = [](std::initializer_list<std::string_view> path) {
        ExtendedSettings extended;
        setElementText(extended, path, "bad");
        return readExtendedValues(extended, {});
    };
    const struct {
        std::string_view element;
        std::string taken;
        SettingProblems problems;
    } cases[] = {
        {"<feed><port>", std::to_string(none.feed.port), badOne({"feed", "port"}).feed.problems},
        {"<history><keepdays>", std::to_string(none.history.keepdays),
         badOne({"history", "keepdays"}).history.problems},
        {"<reconnect>", shown(none.choices.reconnect), badOne({"reconnect"}).choices.problems},
        {"<spreadsheet>", shown(none.choices.spreadsheet),
         badOne({"spreadsheet"}).choices.problems},
    };
    for (const auto& c : cases) {
        const auto entry = std::ranges::find(settingList(), c.element, &SettingEntry::element);
        ASSERT_NE(entry, settingList().end()) << c.element;
        EXPECT_EQ(entry->fallback, "`" + c.taken + "`") << c.element;
        ASSERT_EQ(c.problems.size(), 1u) << c.element;
        EXPECT_EQ(c.problems.front().instead, c.taken) << c.element;
    }
    EXPECT_EQ(none.feed.bind, "");
    EXPECT_FALSE(none.mqtt.present);
    EXPECT_FALSE(none.opcua.listen);
    EXPECT_EQ(none.contact, "");
    ExtendedSettings named;
    setElementText(named, {"contact"}, "\n  Werkstatt Süd, 0711 123\n");
    EXPECT_EQ(readExtendedValues(named, {}).contact, "Werkstatt Süd, 0711 123");
}

}  // namespace
}  // namespace kav::testing
