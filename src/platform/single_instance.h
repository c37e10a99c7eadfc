#pragma once
// One running program per user. The first process listens on a local socket in the user's runtime
// folder (owner-only); a later start hands its link (or nothing, meaning "come to the front") to
// that process and ends. This is how links opened from the desktop reach the running window.
#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Longest link accepted from another process; anything longer is dropped.
    static constexpr int kMaxLinkBytes = 16384;
    // Later starts waiting to finish their line at once; past this the one waiting longest is let
    // go, so that connections that send nothing cannot use up the program's descriptors.
    static constexpr int kMaxWaitingPeers = 16;

    // One program per user and data folder: a start with another data folder is another program.
    explicit SingleInstance(QObject* parent = nullptr);
    SingleInstance(std::string name, QObject* parent);
    ~SingleInstance() override;

    // True when a running process of this user took `link` (empty: only come to the front).
    bool handOff(const std::string& link, int timeoutMs = 2000);
    // Starts listening for later starts; false when the socket cannot be made.
    bool listen();
    // The socket's full path.
    std::string socketPath() const;

    // The link a start was asked to open: the first argument with the "tolvex:" scheme or an
    // "https://" address, or none.
    static std::optional<std::string> linkFromArguments(const std::vector<std::string>& arguments);

Q_SIGNALS:
    // A later start's link; empty when it only asked to come to the front.
    void linkArrived(const QString& link);

private:
    struct Listener;
    // Reads what a later start sent; the first whole line is its link.
    void readPeer(Listener* listener, int peerFd);

    std::string name_;
    std::unique_ptr<Listener> listener_;
};

}  // namespace tolvex
