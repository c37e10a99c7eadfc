#pragma once
// Recursive folder watching through inotify: one watch per folder, new sub-folders picked up as
// they appear. Symbolic links are never followed and a folder reached twice (bind mounts) is
// watched once, so a link loop cannot make the watcher hang. Folders named ".git" and the
// application's staging folders (core/paths.h) are skipped.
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

    // The watches of one folder tree before events are delivered anywhere. Walking a large tree
    // takes a while, so it can be made on a worker and handed to `start` on the UI thread; events
    // that happen in between wait in the queue. Closes its queue unless a watcher adopts it.
    class Prepared {
    public:
        Prepared() = default;
        Prepared(Prepared&& other) noexcept;
        Prepared& operator=(Prepared&& other) noexcept;
        Prepared(const Prepared&) = delete;
        Prepared& operator=(const Prepared&) = delete;
        ~Prepared();

        bool ok() const { return fd_ >= 0 && !paths_.empty(); }

    private:
        friend class FolderWatcher;
        // Watches the folder and its sub-folders; files already inside are added to `found`
        // (when given), since they may have appeared before the watch existed.
        void addTree(const std::string& dir, std::vector<std::string>* found = nullptr);
        void close();

        using FolderId = std::pair<unsigned long, unsigned long>;  // (device, inode)
        struct Watched {
            std::string path;
            FolderId id;
        };
        int fd_ = -1;
        std::map<int, Watched> paths_;  // by watch descriptor
        std::set<FolderId> seen_;
    };

    explicit FolderWatcher(QObject* parent = nullptr);
    ~FolderWatcher() override;

    // Sets up the watches of a folder and everything below it; safe on any thread.
    static Prepared prepare(const std::string& folder);
    // Watches the folder and everything below it; false (and no watcher) when it cannot start.
    bool start(const std::string& folder, Handler onChange);
    // Starts delivering the events of watches made by `prepare`; false when they are unusable.
    bool start(Prepared prepared, Handler onChange);
    void stop();
    bool active() const { return state_.fd_ >= 0; }
    size_t watchedFolders() const { return state_.paths_.size(); }
    // Reads and delivers the events already queued, without waiting for the event loop.
    void drain();

    // True when a path segment is exactly ".git" (".github" is not).
    static bool isInsideGitFolder(const std::string& path);

private:
    Prepared state_;
    std::unique_ptr<QSocketNotifier> notifier_;
    Handler handler_;
};

}  // namespace tolvex
