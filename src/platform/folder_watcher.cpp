/*
 * Watches a folder tree through inotify and passes the path of each reported change to a handler.
 * prepare() opens the descriptor and registers the tree without needing a watcher object; start()
 * takes that result over and lets a socket notifier call drain() when events are readable. drain()
 * turns watch descriptors back into paths and extends the tree as folders appear. The Prepared
 * value owns the descriptor along with the two tables, paths by watch descriptor and folder
 * identities already seen, which have to change together.
 */
#include "platform/folder_watcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/log.h"
#include "core/paths.h"

namespace tolvex {

namespace {

// The last two flags are conditions, not events: the path must be a folder and not a symbolic link
// at the moment the watch is added, even if it changed after the lstat check.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

}  // namespace

FolderWatcher::FolderWatcher(QObject* parent) : QObject(parent) {}

FolderWatcher::~FolderWatcher() { stop(); }

// Compares whole path segments: "src/.git/HEAD" matches at its second segment, while
// "src/.gitignore" does not.
bool FolderWatcher::isInsideGitFolder(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, ".git") == 0 && end - start == 4) return true;
        start = end + 1;
    }
    return false;
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// this object.
FolderWatcher::Prepared::Prepared(Prepared&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), paths_(std::move(other.paths_)), seen_(std::move(other.seen_)) {}

FolderWatcher::Prepared& FolderWatcher::Prepared::operator=(Prepared&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        paths_ = std::move(other.paths_);
        seen_ = std::move(other.seen_);
    }
    return *this;
}

FolderWatcher::Prepared::~Prepared() { close(); }

void FolderWatcher::Prepared::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    paths_.clear();
    seen_.clear();
}

FolderWatcher::Prepared FolderWatcher::prepare(const std::string& folder) {
    Prepared out;
    struct stat st {};
    // lstat does not follow links, so a root that is itself a symbolic link yields an empty
    // result.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
    out.fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (out.fd_ < 0) {
        qCWarning(lcCore, "folder watching unavailable: %s", std::strerror(errno));
        return out;
    }
    out.addTree(folder);
    // Without a single watch the descriptor could never report anything, so it is released here.
    if (out.paths_.empty()) out.close();
    return out;
}

bool FolderWatcher::start(const std::string& folder, Handler onChange) {
    stop();
    return start(prepare(folder), std::move(onChange));
}

bool FolderWatcher::start(Prepared prepared, Handler onChange) {
    // Runs before the check, so a failed start also ends the previous watch.
    stop();
    if (!prepared.ok()) return false;
    state_ = std::move(prepared);
    handler_ = std::move(onChange);
    notifier_ = std::make_unique<QSocketNotifier>(state_.fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });
    return true;
}

void FolderWatcher::stop() {
    // The notifier goes first because it refers to the descriptor that close() releases.
    notifier_.reset();
    state_.close();
    handler_ = nullptr;
}

// Adds watches for `dir` and the folders below it. When `found` is given, it also collects entries
// not known to be folders, since files created before the watch existed produce no event of their
// own.
void FolderWatcher::Prepared::addTree(const std::string& dir, std::vector<std::string>* found) {
    // Iterative, so a very deep tree cannot exhaust the stack.
    std::vector<std::string> pending{dir};
    while (!pending.empty()) {
        const std::string path = std::move(pending.back());
        pending.pop_back();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        const FolderId id{static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino)};
        // Device and inode identify a folder whatever path leads to it, so one already watched is
        // not walked again.
        if (seen_.count(id)) continue;
        // The watch comes before the listing: an entry created in between is then reported as an
        // event, whereas the opposite order could miss it.
        const int wd = ::inotify_add_watch(fd_, path.c_str(), kMask);
        if (wd < 0) continue;
        seen_.insert(id);
        paths_[wd] = Watched{path, id};
        DIR* d = ::opendir(path.c_str());
        if (!d) continue;
        while (dirent* ent = ::readdir(d)) {
            const std::string name = ent->d_name;
            if (name == "." || name == ".." || name == ".git" || isStagingFolderName(name)) continue;
            if (found && ent->d_type != DT_DIR) found->push_back(path + "/" + name);
            // Some file systems do not fill in the type; such entries are queued too, and the
            // lstat above drops those that are not folders.
            if (ent->d_type != DT_DIR && ent->d_type != DT_UNKNOWN) continue;
            pending.push_back(path + "/" + name);
        }
        ::closedir(d);
    }
}

void FolderWatcher::drain() {
    if (state_.fd_ < 0) return;
    // Events are read in place through a cast pointer, hence the alignment.
    alignas(inotify_event) char buf[16384];
    std::vector<std::string> changed;
    for (;;) {
        const ssize_t n = ::read(state_.fd_, buf, sizeof buf);
        // The descriptor is non-blocking, so read fails once the queue is empty and ends the loop.
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            // Records vary in length, the name following the fixed part, so the offset advances by
            // both before any `continue`.
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_IGNORED) {
                // The folder is gone; its inode may come back for a new folder.
                if (auto gone = state_.paths_.find(ev->wd); gone != state_.paths_.end()) {
                    state_.seen_.erase(gone->second.id);
                    state_.paths_.erase(gone);
                }
                continue;
            }
            const auto it = state_.paths_.find(ev->wd);
            // Events whose watch has no entry in the table cannot be mapped to a path.
            if (it == state_.paths_.end()) continue;
            // An event about the watched folder itself carries no name, so the folder's own path
            // is reported.
            const std::string path = ev->len ? it->second.path + "/" + ev->name : it->second.path;
            changed.push_back(path);
            // The new folder's path is already in `changed`; only the descent is withheld for git
            // and staging folders.
            if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && !isInsideGitFolder(path) &&
                !isStagingFolderName(lastPathSegment(path)))
                state_.addTree(path, &changed);
        }
    }
    // The handler may stop or restart this watcher; deliver from a copy.
    const Handler handler = handler_;
    // Works on local copies only; if the handler stops the watcher midway, the remaining paths
    // still go to the copied handler.
    for (const auto& path : changed)
        if (handler) handler(path);
}

}  // namespace tolvex
