// The JSON bodies of the entries, built member by member.
#include "format/entry_json.h"

#include "core/tool/weight_records.h"

namespace kav {

namespace {

void appendMember(std::string& out, std::string_view name) {
    if (out.size() > 1) {
        out += ", ";
    }
    appendJsonString(out, name);
    out += ": ";
}

void appendText(std::string& out, std::string_view name, std::string_view text) {
    appendMember(out, name);
    appendJsonString(out, text);
}

void appendRaw(std::string& out, std::string_view name, std::string_view raw) {
    appendMember(out, name);
    out += raw;
}

}  // namespace

std::string jsonNumber(std::string_view text) {
    // JSON's grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i - start;
    };
    if (i < text.size() && text[i] == '-') {
        ++i;
    }
    const std::size_t intStart = i;
    const std::size_t whole = digits();
    bool valid = whole > 0 && !(whole > 1 && text[intStart] == '0');
    if (valid && i < text.size() && text[i] == '.') {
        ++i;
        valid = digits() > 0;
    }
    if (valid && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        valid = digits() > 0;
    }
    return valid && i == text.size() ? std::string(text) : std::string("null");
}

std::string liveWeightJson(const LiveWeight& weight, long long ageMs) {
    std::string out = "{";
    appendRaw(out, "weight", jsonNumber(weight.weight));
    appendRaw(out, "tare", jsonNumber(weight.tare));
    appendText(out, "unit", weight.unit);
    appendRaw(out, "stable", weight.stable ? "true" : "false");
    appendRaw(out, "tared", weight.tared ? "true" : "false");
    appendText(out, "scale", weight.scale);
    appendText(out, "time", weight.time);
    appendRaw(out, "age_ms", std::to_string(ageMs < 0 ? 0 : ageMs));
    out += "}";
    return out;
}

std::string recordJson(const LoggedRecord& record) {
    return withId(record.id, {}, recordBody(record));
}

std::string withId(std::uint64_t id, std::string_view history, std::string_view body) {
    std::string out = "{";
    appendRaw(out, "id", std::to_string(id));
    if (!history.empty()) {
        appendText(out, "history", history);
    }
    if (body.size() > 2) {
        out += ", ";
        out += body.substr(1);
    } else {
        out += "}";
    }
    return out;
}

std::string recordBody(const LoggedRecord& record) {
    std::string out = "{";
    appendText(out, "time", record.time);
    appendRaw(out, "weight", jsonNumber(record.weight));
    appendRaw(out, "tare", jsonNumber(record.tare));
    appendText(out, "unit", record.unit);
    out += "}";
    return out;
}

std::string cellsJson(const Cells& cells) {
    std::string out = "[";
    for (const std::string& cell : cells) {
        if (out.size() > 1) {
            out += ", ";
        }
        appendJsonString(out, cell);
    }
    out += "]";
    return out;
}

std::string journalJson(const JournalEntry& entry) {
    std::string out = "{";
    appendText(out, "kind", entry.kind);
    std::string rows = "[";
    for (const Cells& row : entry.rows) {
        if (rows.size() > 1) {
            rows += ", ";
        }
        rows += cellsJson(row);
    }
    rows += "]";
    appendRaw(out, "rows", rows);
    out += "}";
    return out;
}

std::string readoutJson(const ReadoutSaved& readout) {
    std::string out = "{";
    appendText(out, "file", readout.file);
    appendRaw(out, "records", std::to_string(readout.rows.size()));
    appendRaw(out, "trash", std::to_string(readout.trash));
    if (!readout.rejected.empty()) {
        std::string texts = "[";
        for (const std::string& text : readout.rejected) {
            if (texts.size() > 1) {
                texts += ", ";
            }
            appendJsonString(texts, text);
        }
        appendRaw(out, "rejected", texts + "]");
    }
    out += "}";
    return out;
}

}  // namespace kav
