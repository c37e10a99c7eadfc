// Preloaded by the start-up bench into each program it starts: writes "first flush" to standard
// error when the program first hands a painted window to the display, then lets the flush go on.
// Qt's paint log would tell the same moment, but it writes a line for every widget painted, which
// costs a program in proportion to its widgets and so would weigh on the measured program alone.
#include <QBackingStore>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>

void QBackingStore::flush(const QRegion& region, QWindow* window, const QPoint& offset) {
    using Flush = void (*)(QBackingStore*, const QRegion&, QWindow*, const QPoint&);
    static const auto next =
        reinterpret_cast<Flush>(dlsym(RTLD_NEXT, "_ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint"));
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
        static constexpr char kLine[] = "first flush\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    }
    if (next) next(this, region, window, offset);
}
