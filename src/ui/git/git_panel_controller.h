#pragma once
// The git panel without its widgets: what the panel shows (the last snapshot of the workspace
// repository and the user's selections) and every flow it runs on the repository. Questions,
// toasts and dialogs go through a small port, so tests drive the flows with scripted answers
// and the views stay thin.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "services/git/git_api.h"
#include "services/git/git_graph.h"

namespace tolvex {

class AppState;
class DiffTab;

// What the commit confirmation shows; the texts are made by the controller.
struct GitCommitConfirm {
    std::vector<GitChange> files;
    std::string message;
    std::string branch;
    bool push = false;
    bool amend = false;
    bool partial = false;
    QString title;    // also the confirm button's label
    QString summary;  // how many files go where
    QString rest;     // "The rest of the changes stay pending." when partial, else empty
    QString noFiles;  // the text of an empty file box
};

enum class GitSwitchChoice { cancel, plain, stash };

// The questions and feedback of the panel's flows.
class GitPanelPort {
public:
    virtual ~GitPanelPort() = default;
    // The text of the language in force.
    virtual QString tr(const char* en, const char* es) const = 0;
    virtual void toast(const QString& message) = 0;
    virtual QCoro::Task<bool> confirm(QString message, QString title, QString confirmLabel) = 0;
    virtual QCoro::Task<bool> confirmDestructive(QString message, QString title, QString confirmLabel,
                                                 int holdSeconds) = 0;
    // None when cancelled.
    virtual QCoro::Task<std::optional<QString>> prompt(QString title, QString hint, QString initial) = 0;
    virtual QCoro::Task<GitSwitchChoice> askSwitch(QString title, QString message) = 0;
    // The details stay alive until the answer; nothing is kept after it.
    virtual QCoro::Task<bool> confirmCommit(const GitCommitConfirm& details) = 0;
};

class GitPanelController : public QObject {
    Q_OBJECT
public:
    GitPanelController(AppState& state, GitPanelPort& port, QObject* parent = nullptr);
    ~GitPanelController() override;

    // Applies the git state's snapshot when there is one and loads (silently after that apply).
    void start();
    QCoro::Task<void> load(bool silent = false);
    void apply(const GitSnapshot& snapshot);
    using Operation = std::function<QCoro::Task<GitResult>(std::shared_ptr<GitApi>)>;
    // Runs one changing operation: busy while it runs, the error banner on failure, a toast on
    // success, then the workspace reload and the git refresh, which run even when the panel was
    // closed meanwhile. False when another operation was running.
    QCoro::Task<bool> exec(Operation operation, QString okMessage = {}, bool reloadWorkspace = true);

    // ---- what the views read ----
    int tab = 0;
    std::string message;  // the commit message being typed
    std::vector<GitBranch> branches;
    std::string branch;
    std::vector<GitChange> changes;
    std::vector<GitCommit> log;
    std::vector<GitStash> stashes;
    std::optional<std::string> repoState;
    bool loading = true;
    bool busy = false;
    std::optional<std::string> error;
    std::optional<std::string> hint;
    std::optional<GitChange> selectedChange;
    std::set<std::string> selectedPaths;
    std::optional<GitCommit> selectedCommit;
    std::optional<GitCommitDetail> commitDetail;
    bool amend = false;
    // The repository has a remote: the commit button pushes only then.
    bool hasRemote = false;
    CommitGraph graph;

    void setTab(int index);
    void setMessage(const std::string& text) { message = text; }
    void dismissError();

    // ---- changes and commit ----
    std::vector<GitChange> conflicts() const;
    std::vector<GitChange> otherChanges() const;
    std::vector<GitChange> target() const;
    bool partial() const { return !selectedPaths.empty(); }
    QString commitLabel() const;
    // Whether the commit button pushes: not while amending, and only with somewhere to push to.
    bool primaryPushes() const { return !amend && hasRemote; }
    bool commitEnabled() const { return !busy && (!changes.empty() || amend); }
    void setPathSelected(const std::string& path, bool selected);
    // Ticks or unticks every path of a section.
    void setSectionSelected(const std::vector<GitChange>& section, bool selected);
    void clearSelection();
    void toggleAmend();
    QString selectionCountText() const;
    // The texts of the commit confirmation for these inputs.
    GitCommitConfirm commitConfirm(std::vector<GitChange> files, std::string text, bool push, bool partialCommit) const;
    QCoro::Task<void> commit(bool push);
    QCoro::Task<void> discardAll();
    QCoro::Task<void> discardSelection();
    // The selected paths in the order they were ticked.
    std::vector<std::string> selectionOrder() const;
    // The file menu's actions on one change, and the resolve menu's choice of side.
    QCoro::Task<void> discardOne(const GitChange& change);
    QCoro::Task<void> shelveOne(const GitChange& change);
    QCoro::Task<void> resolve(const GitChange& change, bool mine);
    // The side that git calls ours for the user's choice: during a rebase the local commits are
    // replayed onto the upstream, so "mine" is git's theirs.
    static bool resolveOurs(const std::optional<std::string>& repoState, bool mine);
    // The path whose file menu is open, and the path under the mouse: they only steer which
    // controls a row shows.
    std::optional<std::string> hoveredPath;
    std::optional<std::string> openMenuPath;
    // Continue (rebase only) and abort of the merge or rebase in progress.
    QCoro::Task<void> continueRebase();
    QCoro::Task<void> abortInProgress();
    // The change's status word, and the row's tooltip (the status and the path, or the rename).
    QString changeLabel(const GitChange& change) const;
    QString changeTooltip(const GitChange& change) const;
    // Opens the change's diff in the diff tab.
    void selectChange(const GitChange& change);

    // ---- branches (the flows copy what they need of the record before their first wait) ----
    std::vector<GitBranch> localBranches() const;
    std::vector<GitBranch> remoteOnlyBranches() const;
    static std::string branchInfo(const GitBranch& b);
    QCoro::Task<void> switchTo(const GitBranch& b);
    QCoro::Task<void> newBranch();
    QCoro::Task<void> newBranchFrom(const GitBranch& b);
    QCoro::Task<void> renameBranch(const GitBranch& b);
    QCoro::Task<void> deleteBranch(const GitBranch& b);
    QCoro::Task<void> merge(const GitBranch& b);
    QCoro::Task<bool> pushBranch(const GitBranch& b);
    void openBranchDiff(const GitBranch& b);

    // ---- history ----
    void selectCommit(const GitCommit& c);
    // Whether the stored detail belongs to that commit (short and full ids match).
    bool detailBelongsTo(const GitCommit& c) const;
    void openCommitDiff(const GitCommit& c, std::optional<std::string> path = std::nullopt);
    static std::string shortHash(const std::string& hash);

    // ---- stash ----
    QCoro::Task<void> stashSave();
    QCoro::Task<void> stashPop(const GitStash& s);
    QCoro::Task<void> stashDrop(const GitStash& s);

Q_SIGNALS:
    // Any field changed: the views rebuild.
    void changed();
    // The commit message was set by a flow (amend toggle, successful commit).
    void messageReset();

private:
    std::shared_ptr<GitApi> api() const;
    QString t(const char* en, const char* es) const { return port_.tr(en, es); }
    void notify() { Q_EMIT changed(); }
    void watchRevision();
    // Asks for a branch name (trimmed); none when cancelled, blank, unchanged from `initial`
    // or refused by git (its reason is toasted).
    QCoro::Task<std::optional<std::string>> askBranchName(QString title, std::string initial);
    QCoro::Task<void> newBranchCore(std::optional<std::string> from, QString fromLabel);
    // Opens the diff tab and fills it when the text arrives, unless it was reused meanwhile.
    void fillDiffTab(const std::string& title, std::optional<std::string> badge, std::optional<std::string> arrow,
                     std::function<QCoro::Task<std::string>(std::shared_ptr<GitApi>)> read);

    QPointer<AppState> state_;
    GitPanelPort& port_;
    std::vector<std::string> tickOrder_;
    std::optional<int> knownRevision_;
};

// Plural texts by the rule of both languages: the one form for exactly one.
QString gitPlural(int n, const QString& one, const QString& other);

}  // namespace tolvex
