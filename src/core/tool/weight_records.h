#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kav {

// One logged weight: members in the order they are served.
using WeightRecord = std::vector<std::pair<std::string, std::string>>;

// The weight record list shared with the feed thread. The main thread appends, the feed
// reads; the JSON text is kept up to date on every append so that a reader only copies bytes.
class WeightRecordList {
public:
    WeightRecordList();

    void append(const WeightRecord& record);
    std::vector<WeightRecord> records() const;
    // The whole list as a JSON array.
    std::string json() const;

private:
    mutable std::mutex mutex_;
    std::vector<WeightRecord> records_;
    std::string jsonBody_;  // the array without its closing bracket
};

// Appends `text` as a JSON string with every character outside ASCII as a \u escape.
void appendJsonString(std::string& out, std::string_view text);
// Appends a JSON object of text members with ", " and ": " separators.
void appendJsonObject(std::string& out, const WeightRecord& record);

}  // namespace kav
