// Loaded with LD_PRELOAD into a Qt Widgets program (the tool or the bare window) for
// bench/start-up: at the first QBackingStore::flush, the moment the window's first picture
// goes to the screen, it writes the wall-clock time (seconds since the epoch) to the file
// named by KAV_FIRST_PAINT_FILE, then hands the call on to Qt.
#include <dlfcn.h>

#include <QBackingStore>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using Flush = void (*)(QBackingStore*, const QRegion&, QWindow*, const QPoint&);

Flush qtFlush() {
    static Flush next = [] {
        void* found = ::dlsym(RTLD_NEXT, "_ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint");
        Flush function = nullptr;
        std::memcpy(&function, &found, sizeof function);
        return function;
    }();
    return next;
}

void reportOnce() {
    static bool reported = false;
    if (reported) {
        return;
    }
    reported = true;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (const char* path = std::getenv("KAV_FIRST_PAINT_FILE")) {
        if (std::FILE* file = std::fopen(path, "w")) {
            std::fprintf(file, "%lld.%06ld\n", static_cast<long long>(now.tv_sec),
                         now.tv_nsec / 1000);
            std::fclose(file);
        }
    }
}

}  // namespace

void QBackingStore::flush(const QRegion& region, QWindow* window, const QPoint& offset) {
    reportOnce();
    qtFlush()(this, region, window, offset);
}
