// Windows only: FormatMessage's words for an error code, as UTF-8.
#include "core/tool/windows_error.h"

#include <windows.h>

#include <filesystem>

#include "core/tool/paths.h"

namespace kav {

std::string windowsErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD size = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = size > 0 ? utf8FromPath(std::filesystem::path(std::wstring(buffer, size)))
                                : "error " + std::to_string(code);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

}  // namespace kav
