#pragma once
// Recursive folder watching through inotify: one watch per folder, new sub-folders picked up as
// they appear. Symbolic links are never followed and a folder reached twice (bind mounts) is
// watched once, so a link loop cannot make the watcher hang. Folders named ".git" are skipped.
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QSocketNotifier;

namespace tolvex {

class FolderWatcher : public QObject {
    Q_OBJECT
public:
    // Called on the UI thread with the full path of every changed entry, in event order.
    using Handler = std::function<void(const std::string& path)>;

    explicit FolderWatcher(QObject* parent = nullptr);
    ~FolderWatcher() override;

    // Watches the folder and everything below it; false (and no watcher) when it cannot start.
    bool start(const std::string& folder, Handler onChange);
    void stop();
    bool active() const { return fd_ >= 0; }
    size_t watchedFolders() const { return paths_.size(); }
    // Reads and delivers the events already queued, without waiting for the event loop.
    void drain();

    // True when a path segment is exactly ".git" (".github" is not).
    static bool isInsideGitFolder(const std::string& path);

private:
    // Watches the folder and its sub-folders; files already inside are added to `found` (when
    // given), since they may have appeared before the watch existed.
    void addTree(const std::string& dir, std::vector<std::string>* found = nullptr);

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    Handler handler_;
    using FolderId = std::pair<unsigned long, unsigned long>;  // (device, inode)
    struct Watched {
        std::string path;
        FolderId id;
    };
    std::map<int, Watched> paths_;  // by watch descriptor
    std::set<FolderId> seen_;
};

}  // namespace tolvex
