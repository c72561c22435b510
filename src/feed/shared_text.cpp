// A shared text's parts appended, joined, compared and printed.
#include "shared_text.h"

#include <ostream>

namespace kav {

SharedText& SharedText::operator=(std::string text) {
    parts_.clear();
    size_ = 0;
    append(std::move(text));
    return *this;
}

void SharedText::append(Part part) {
    size_ += part->size();
    parts_.push_back(std::move(part));
}

void SharedText::append(std::string text) {
    append(std::make_shared<const std::string>(std::move(text)));
}

std::string SharedText::str() const {
    std::string text;
    text.reserve(size_);
    for (const auto& part : parts_) {
        text += *part;
    }
    return text;
}

bool operator==(const SharedText& text, std::string_view other) {
    if (text.size_ != other.size()) {
        return false;
    }
    for (const auto& part : text.parts_) {
        if (other.substr(0, part->size()) != *part) {
            return false;
        }
        other.remove_prefix(part->size());
    }
    return true;
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) {
    for (const auto& part : text.parts_) {
        out << *part;
    }
    return out;
}

}  // namespace kav
