// The texts of the scale's frames, field by field at their widths.
#include "frames.h"

#include <algorithm>
#include <cstdio>

namespace kav::sim {

namespace {

std::string leftAligned(std::string_view text, std::size_t width) {
    std::string field(text.substr(0, width));
    field.resize(width, ' ');
    return field;
}

}  // namespace

std::string weightField(long long value) {
    const long long shown = std::clamp(value, -99999LL, 999999LL);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%6lld", shown);
    return buffer;
}

std::string liveFrameText(const LiveReading& reading) {
    std::string text;
    text.reserve(liveFrameLength);
    text += STX;
    text += static_cast<char>('0' + std::clamp(reading.decimals, 0, 9));
    text += weightField(reading.net);
    text += reading.tareActive ? 'N' : ' ';
    text += ' ';
    text += reading.stable ? '1' : '0';
    text += "  ";
    text += leftAligned(reading.scale, 2);
    text += "      ";
    text += weightField(reading.tare);
    return text;
}

std::string storedRecordText(const StoredRecord& record) {
    std::string text;
    text.reserve(storedRecordLength);
    text += leftAligned(record.number, 5) + ' ';
    text += leftAligned(record.date, 10) + ' ';
    text += leftAligned(record.time, 8) + ' ';
    text += record.sign;
    text += leftAligned(record.amount, 6) + ' ';
    text += leftAligned(record.unit, 2) + "  ";
    text += leftAligned(record.tare, 5) + ' ';
    text += leftAligned(record.article, 5) + ' ';
    text += leftAligned(record.lot, 16);
    return text;
}

std::vector<std::string> readoutTexts(const std::vector<StoredRecord>& records, std::size_t count) {
    count = std::min(count, records.size());
    std::vector<std::string> texts{std::string(acknowledgement)};
    for (std::size_t i = 0; i < count; ++i) {
        texts.push_back(storedRecordText(records[i]));
    }
    if (count > 0 && count == records.size()) {
        texts.back() += acknowledgement;
    }
    return texts;
}

std::string keyFrameText(Key key) {
    const char digit = key == Key::Print ? '2' : key == Key::Add ? '4' : '6';
    return {STX, digit, digit, STX, digit, digit};
}

std::string framed(std::string_view text) {
    std::string frame(text);
    frame += ETX;
    return frame;
}

}  // namespace kav::sim
