/*
 * Resolves the data folder from an override or the environment, creates and narrows it, and gives
 * the file and path helpers that go with it. The override is process-wide state behind a mutex;
 * the other functions keep nothing between calls and ask the file system each time. Writes report
 * failure as a Status with the system's error text, while reads report it as a missing text.
 */
#include "core/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "core/log.h"

namespace tolvex {

namespace {

// Function-local statics are built at first use, so the override also works for code that runs
// during static initialisation. Touch the value only while holding this mutex.
std::mutex& overrideMutex() {
    static std::mutex m;
    return m;
}
std::string& overrideValue() {
    static std::string v;
    return v;
}

std::string dataParent() {
    // A relative XDG_DATA_HOME is ignored, as the XDG specification asks, and the HOME fallback is
    // used instead.
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    if (!xdg.isEmpty() && xdg.startsWith('/')) return xdg.toStdString();
    QByteArray home = qgetenv("HOME");
    if (home.isEmpty()) home = ".";
    return home.toStdString() + "/.local/share";
}

std::string errnoText(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::string appDataDir() {
    {
        // The returned string is copied before the lock is released, so a concurrent change of the
        // override cannot touch it.
        std::lock_guard lock(overrideMutex());
        if (!overrideValue().empty()) return overrideValue();
    }
    return dataParent() + "/Tolvex";
}

std::string oldAppDataDir() { return dataParent() + "/Velmora"; }

void setAppDataDirOverride(const std::string& path) {
    std::lock_guard lock(overrideMutex());
    overrideValue() = path;
}

std::string ensureAppDataDir() {
    const std::string dir = appDataDir();
    // The move must come before the creation below: once the new folder exists, this branch is
    // skipped and the old data stays where it is. A failed move is only logged, and an empty
    // folder is then created.
    if (!dirExists(dir)) {
        const std::string old = oldAppDataDir();
        if (dirExists(old)) {
            QDir().mkpath(QFileInfo(QString::fromStdString(dir)).absolutePath());
            if (std::rename(old.c_str(), dir.c_str()) != 0) {
                qCWarning(lcStorage, "could not move the old data folder: %s", std::strerror(errno));
            }
        }
    }
    if (!dirExists(dir)) {
        // Its parents get the usual permissions; the folder itself holds secrets and tokens and
        // is never listable by others, not even for the moment after it is made.
        QDir().mkpath(QFileInfo(QString::fromStdString(dir)).absolutePath());
        // EEXIST is no failure: another thread or process may have made the folder since the
        // check.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            qCWarning(lcStorage, "could not create the data folder %s: %s", dir.c_str(), std::strerror(errno));
    }
    // A folder made by an older version (or moved over from the older name) is narrowed too.
    struct stat st {};
    // The mask only takes permissions away: 0755 becomes 0700, and 0500 is left as it is.
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0077) != 0)
        ::chmod(dir.c_str(), st.st_mode & 0700);
    return dir;
}

std::string safeCwd() {
    const std::string dir = appDataDir();
    if (dirExists(dir)) return dir;
    return QDir::tempPath().toStdString();
}

Status writeFileAtomic(const std::string& path, std::string_view data, FileAccess access) {
    const std::string tmp = path + ".tmp~";
    // The umask still narrows 0666 at creation, so under 022 a shared file gets 0644.
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
    ::unlink(tmp.c_str());
    // A leftover from an interrupted write was unlinked just before, since O_EXCL refuses an
    // existing name. It also makes sure the mode applies to a new file and that no link is
    // followed.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return Error{errnoText("cannot create", tmp)};
    // The umask can also take owner bits from the mode given to open, so 0600 is set outright.
    if (access == FileAccess::OwnerOnly) ::fchmod(fd, 0600);
    size_t written = 0;
    // A write may take only part of the data; the loop goes on from the offset reached, and a
    // signal just repeats the call.
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The message is built before close and unlink, which can overwrite errno.
            const std::string err = errnoText("cannot write", tmp);
            ::close(fd);
            ::unlink(tmp.c_str());
            return Error{err};
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const std::string err = errnoText("cannot flush", tmp);
        ::unlink(tmp.c_str());
        return Error{err};
    }
    // The temporary file lies beside the target because rename replaces atomically only within one
    // file system.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string err = errnoText("cannot replace", path);
        ::unlink(tmp.c_str());
        return Error{err};
    }
    return {};
}

std::optional<std::string> readFileText(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // fread returns 0 at the end and on an error alike. An empty file therefore gives "", while a
    // read that fails halfway gives none rather than a truncated text.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return out;
}

BoundedRead readFileTextBounded(const std::string& path, std::uint64_t maxBytes) {
    BoundedRead out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    struct stat st {};
    // If fstat fails the size stays 0 and the limit is enforced by the loop alone.
    if (::fstat(fd, &st) == 0) out.size = static_cast<std::uint64_t>(st.st_size);
    if (out.size > maxBytes) {
        out.tooLarge = true;
        ::close(fd);
        return out;
    }
    // The file may grow while it is read: never hold more than the limit.
    std::string text;
    char buf[65536];
    bool failed = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) break;
        // A file of exactly maxBytes is accepted. With a limit of 100000 and a file that grew
        // meanwhile, reads of 65536 and 40000 bytes make 105536, so the result is too large,
        // carries that size and has no text.
        if (text.size() + static_cast<size_t>(n) > maxBytes) {
            out.tooLarge = true;
            out.size = text.size() + static_cast<size_t>(n);
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!failed && !out.tooLarge) out.text = std::move(text);
    return out;
}

bool fileExists(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file counts and a dangling one does not.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool dirExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string joinPath(std::string_view a, std::string_view b) {
    // An empty first part returns the second untouched, leading slash included; otherwise "/w/"
    // and "/a" give "/w/a".
    if (a.empty()) return std::string(b);
    std::string out(a);
    if (out.back() != '/') out += '/';
    while (!b.empty() && b.front() == '/') b.remove_prefix(1);
    out += b;
    return out;
}

std::string lastPathSegment(const std::string& path) {
    std::string trimmedPath = path;
    while (trimmedPath.size() > 1 && trimmedPath.back() == '/') trimmedPath.pop_back();
    const auto slash = trimmedPath.rfind('/');
    return slash == std::string::npos ? trimmedPath : trimmedPath.substr(slash + 1);
}

namespace {

// The absolute, normalised form of a path with the links of its existing part resolved.
QString canonicalish(const std::string& p) {
    QFileInfo info(QString::fromStdString(p));
    QString abs = QDir::cleanPath(info.absoluteFilePath());
    QString existing = abs;
    QString tail;
    // Only an existing path can be resolved, so missing names move from the end into the tail. If
    // /w/link points to /data, "/w/link/new/a.txt" splits into "/w/link" and "/new/a.txt" and
    // gives "/data/new/a.txt".
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(u'/');
        if (slash <= 0) break;
        tail = existing.mid(slash) + tail;
        existing = existing.left(slash);
    }
    // The result is empty when even the topmost name is missing; the unresolved path is then kept.
    const QString canon = QFileInfo(existing).canonicalFilePath();
    return QDir::cleanPath((canon.isEmpty() ? existing : canon) + tail);
}

}  // namespace

bool isInsideFolder(const std::string& path, const std::string& folder) {
    const QString f = canonicalish(folder);
    const QString p = canonicalish(path);
    // The added slash keeps "/work2/a" from counting as inside "/work".
    return p.startsWith(f + u'/') && p.size() > f.size() + 1;
}

bool samePath(const std::string& a, const std::string& b) { return canonicalish(a) == canonicalish(b); }

}  // namespace tolvex
