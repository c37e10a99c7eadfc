/*
 * Reads the state of a git work tree and turns git's text output into records and displayable
 * text. Most queries here take the same path: build an argument list, await run(), then parse
 * stdoutText. A failed command usually becomes an empty value, while the diff functions may return
 * a message to show instead. Records with several fields are split at byte 0x1f, and status output
 * at NUL, so blanks in names and subjects do no harm. snapshot() starts the separate queries
 * together and gathers their answers into one GitSnapshot. Untracked files have no diff in git, so
 * diffChange() hands them to previewNewFile(), which reads the disk itself.
 */
#include "services/git/git_service.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "core/paths.h"
#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/git/git_service_args.h"

namespace tolvex {

using gitcli::gitArgs;
using gitcli::looksLikeOption;
using gitcli::withRawPaths;

namespace {

// Whether a parent folder of `folder` holds a ".git" entry (folder or file).
bool hasGitAbove(const std::string& folder) {
    // The search starts at the parent, since isRepo() has already looked in the folder itself. It
    // ends when cdUp() fails, as it does at the root of the file system.
    QDir dir(QFileInfo(QString::fromStdString(folder)).absoluteFilePath());
    while (dir.cdUp())
        if (QFileInfo::exists(dir.filePath(QStringLiteral(".git")))) return true;
    return false;
}

// Non-empty trimmed lines of a command's output.
std::vector<QString> outputLines(const std::string& output) {
    // Lines are tested trimmed but stored untrimmed, so a leading blank field survives:
    // branchesDetailed() gets " " as its first field for a branch that is not checked out. Callers
    // that want bare names trim them.
    std::vector<QString> out;
    for (const QString& line : QString::fromStdString(output).split(u'\n')) {
        if (!line.trimmed().isEmpty()) out.push_back(line);
    }
    return out;
}

// The first captured number, or 0 when the pattern is absent. With "[ahead 3]" the ahead pattern
// gives 3 and the behind pattern gives 0.
int firstCount(const QString& text, const QRegularExpression& re) {
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

std::string noDifferencesText() { return str()->pick("(no differences)", "(sin diferencias)"); }

}  // namespace

// ---- reading ----

QCoro::Task<bool> GitService::isRepo() {
    // exists() accepts a ".git" file as well as a folder, which matters for linked work trees and
    // submodules. This answer costs no git process.
    if (QFileInfo::exists(QString::fromStdString(joinPath(path_, ".git")))) co_return true;
    // A folder with no ".git" in it or above it is no work tree: git is not asked (it would
    // only fail and say so). GIT_DIR can place a repository anywhere: then git decides.
    if (qEnvironmentVariableIsEmpty("GIT_DIR") && !hasGitAbove(path_)) co_return false;
    auto args = gitArgs("rev-parse", "--is-inside-work-tree");
    const GitResult r = co_await run(std::move(args));
    // Success alone is not enough: inside a ".git" folder the command succeeds but prints "false".
    co_return r.ok && trimmed(r.stdoutText) == "true";
}

QCoro::Task<std::string> GitService::currentBranch() {
    // Gives "HEAD" when no branch is checked out (detached), and an empty string when git fails,
    // as it does before the first commit. pull() and push() test for both before using the name.
    auto args = gitArgs("rev-parse", "--abbrev-ref", "HEAD");
    const GitResult r = co_await run(std::move(args));
    co_return r.ok ? trimmed(r.stdoutText) : std::string();
}

QCoro::Task<std::string> GitService::headSha() {
    // The full hash of the checked-out commit, or an empty string when there is no commit yet.
    auto args = gitArgs("rev-parse", "HEAD");
    const GitResult r = co_await run(std::move(args));
    co_return r.ok ? trimmed(r.stdoutText) : std::string();
}

QCoro::Task<std::optional<std::string>> GitService::upstream() {
    // "@{u}" makes git fail when the current branch has no upstream or HEAD is detached, and that
    // failure becomes nullopt. push() relies on it to decide whether an upstream must be set. A
    // normal answer looks like "origin/main".
    auto args = gitArgs("rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}");
    const GitResult r = co_await run(std::move(args));
    if (!r.ok) co_return std::nullopt;
    co_return trimmed(r.stdoutText);
}

QCoro::Task<std::optional<std::string>> GitService::originUrl() {
    // Reads the configured value without contacting the remote. A missing key makes the command
    // fail, and a blank value is treated the same way.
    auto args = gitArgs("config", "--get", "remote.origin.url");
    const GitResult r = co_await run(std::move(args));
    const std::string url = trimmed(r.stdoutText);
    if (!r.ok || url.empty()) co_return std::nullopt;
    co_return url;
}

std::vector<GitChange> GitService::parsePorcelain(const std::string& output) {
    std::vector<std::string> entries;
    size_t start = 0;
    while (start <= output.size()) {
        const size_t nul = output.find('\0', start);
        if (nul == std::string::npos) {
            entries.push_back(output.substr(start));
            break;
        }
        entries.push_back(output.substr(start, nul - start));
        start = nul + 1;
    }
    std::vector<GitChange> out;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& e = entries[i];
        // Skips the empty piece after the final NUL and keeps e[0], e[1] and substr(3) within
        // bounds.
        if (e.size() < 3) continue;
        GitChange c;
        c.x = e[0];
        c.y = e[1];
        // Two status letters and a blank come before the path, so the path starts at index 3.
        c.path = e.substr(3);
        // A rename or copy takes two pieces, the new path first and the old one after it.
        // Advancing i here keeps the old path from being read as a change of its own.
        if ((c.x == 'R' || c.x == 'C') && i + 1 < entries.size()) c.from = entries[++i];
        out.push_back(std::move(c));
    }
    return out;
}

QCoro::Task<std::vector<GitChange>> GitService::changes() {
    // -z ends paths with NUL and leaves them unquoted, as parsePorcelain() expects. -uall lists
    // the files inside untracked folders rather than just the folder. A failure looks the same to
    // the caller as a work tree without changes.
    auto args = gitArgs("status", "--porcelain", "-z", "-uall");
    const GitResult r = co_await run(std::move(args));
    if (!r.ok) co_return std::vector<GitChange>{};
    co_return parsePorcelain(r.stdoutText);
}

QCoro::Task<std::pair<int, int>> GitService::aheadBehind() {
    // Returns {ahead, behind}, the reverse of git's order: an output of "2" and "5" separated by a
    // tab becomes {5, 2}. Without an upstream the command fails and the result is {0, 0}, the same
    // as a branch in step with its upstream.
    auto args = gitArgs("rev-list", "--left-right", "--count", "@{u}...HEAD");
    const GitResult r = co_await run(std::move(args));
    if (!r.ok) co_return std::pair{0, 0};
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList parts = QString::fromStdString(trimmed(r.stdoutText)).split(blanks, Qt::SkipEmptyParts);
    if (parts.size() < 2) co_return std::pair{0, 0};
    // The left side counts the upstream's own commits (behind), the right side ours (ahead).
    co_return std::pair{parts[1].toInt(), parts[0].toInt()};
}

QCoro::Task<std::optional<std::string>> GitService::repoState() {
    // Asking git for its folder, rather than assuming path_/.git, also works where ".git" is a
    // file pointing elsewhere.
    auto args = gitArgs("rev-parse", "--git-dir");
    const GitResult r = co_await run(std::move(args));
    if (!r.ok) co_return std::nullopt;
    QString gitDir = QString::fromStdString(trimmed(r.stdoutText));
    // git may answer with a relative path such as ".git". It is resolved against the repository
    // folder, because QFileInfo would otherwise resolve it against this process's current
    // directory.
    if (QFileInfo(gitDir).isRelative()) gitDir = QString::fromStdString(joinPath(path_, gitDir.toStdString()));
    // git keeps these entries only while the operation is unfinished: MERGE_HEAD for a merge, and
    // one of the two folders for a rebase, depending on how it is carried out. The merge is tested
    // first, so it wins if both are present.
    if (QFileInfo::exists(gitDir + QStringLiteral("/MERGE_HEAD"))) co_return std::string("merge");
    if (QFileInfo(gitDir + QStringLiteral("/rebase-merge")).isDir() ||
        QFileInfo(gitDir + QStringLiteral("/rebase-apply")).isDir())
        co_return std::string("rebase");
    co_return std::nullopt;
}

QCoro::Task<RemoteProbe> GitService::probeRemote() {
    // Contacts the remote, unlike the other queries here. --symref adds the branch that the
    // remote's HEAD points to, and the whole result, failed or not, goes to RemoteProbe to be
    // interpreted.
    auto args = gitArgs("ls-remote", "--symref", "origin");
    const GitResult r = co_await run(std::move(args), true);
    co_return RemoteProbe::fromLsRemote(r);
}


QCoro::Task<GitSnapshot> GitService::snapshot() {
    // Started together so that their commands queue in this order.
    auto branch = currentBranch();
    // A QCoro task begins to run when it is called, not when it is awaited, so these calls already
    // start the work. The awaits below only collect the results, and their order can change
    // without changing the order of the commands.
    auto changed = changes();
    auto counts = aheadBehind();
    auto detailed = branchesDetailed();
    auto history = log();
    auto stashes = stashList();
    auto state = repoState();
    auto up = upstream();
    auto remotes = remoteNames();
    GitSnapshot s;
    s.branch = co_await std::move(branch);
    s.changes = co_await std::move(changed);
    // The pair is {ahead, behind}, as aheadBehind() returns it. Swapping the names here would swap
    // the two counters without any compile error.
    const auto [ahead, behind] = co_await std::move(counts);
    s.ahead = ahead;
    s.behind = behind;
    s.branches = co_await std::move(detailed);
    s.log = co_await std::move(history);
    s.stashes = co_await std::move(stashes);
    s.state = co_await std::move(state);
    s.upstream = co_await std::move(up);
    s.remotes = co_await std::move(remotes);
    co_return s;
}

QCoro::Task<std::vector<std::string>> GitService::branches() {
    // Local branches only. With a detached HEAD git adds a parenthesised description to this list,
    // which is passed on like a name.
    auto args = gitArgs("branch", "--format=%(refname:short)");
    const GitResult r = co_await run(std::move(args));
    std::vector<std::string> out;
    if (!r.ok) co_return out;
    for (const QString& line : outputLines(r.stdoutText)) out.push_back(line.trimmed().toStdString());
    co_return out;
}

QCoro::Task<std::vector<GitBranch>> GitService::branchesDetailed() {
    // Newest commit first, with local and remote-tracking branches in one list. The parser uses
    // the fields by position (0 HEAD mark, 2 full ref, 3 upstream, 4 tracking text), so a change
    // to the format must be matched by the indexes below.
    auto args = gitArgs("for-each-ref", "refs/heads", "refs/remotes", "--sort=-committerdate",
                        "--format=%(HEAD)%1f%(refname:short)%1f%(refname)%1f%(upstream:short)%1f"
                        "%(upstream:track)%1f%(objectname:short)%1f%(committerdate:relative)%1f%(contents:subject)");
    const GitResult r = co_await run(std::move(args));
    std::vector<GitBranch> out;
    if (!r.ok) co_return out;
    static const QRegularExpression aheadRe(QStringLiteral("ahead (\\d+)"));
    static const QRegularExpression behindRe(QStringLiteral("behind (\\d+)"));
    static const QString remotes = QStringLiteral("refs/remotes/");
    static const QString heads = QStringLiteral("refs/heads/");
    for (const QString& line : outputLines(r.stdoutText)) {
        const QStringList f = line.split(QChar(0x1f));
        if (f.size() < 8) continue;
        GitBranch b;
        // The full ref decides between local and remote. The short name could not: a local branch
        // may itself be called "origin/x".
        const QString& ref = f[2];
        if (ref.startsWith(remotes)) {
            const QString name = ref.mid(remotes.size());
            // The remote's default-branch alias is no branch of its own.
            if (name.endsWith(QStringLiteral("/HEAD"))) continue;
            b.name = name.toStdString();
            b.isRemote = true;
        } else {
            b.name = (ref.startsWith(heads) ? ref.mid(heads.size()) : ref).toStdString();
        }
        b.isHead = f[0] == QStringLiteral("*");
        b.upstream = f[3].toStdString();
        // The tracking text reads like "[ahead 2, behind 1]", which gives 2 and 1. It is empty for
        // a branch in step with its upstream or without one, and both counts are then 0.
        b.ahead = firstCount(f[4], aheadRe);
        b.behind = firstCount(f[4], behindRe);
        out.push_back(std::move(b));
    }
    co_return out;
}

QCoro::Task<std::vector<GitStash>> GitService::stashList() {
    // %gd gives ids such as "stash@{0}", the form stashPop() and stashDrop() pass on to git. Such
    // an id is a position, not a lasting name: after a push, pop or drop it can mean another
    // stash, so the list must be read again.
    auto args = gitArgs("stash", "list", "--format=%gd%x1f%gs");
    const GitResult r = co_await run(std::move(args));
    std::vector<GitStash> out;
    if (!r.ok) co_return out;
    for (const QString& line : outputLines(r.stdoutText)) {
        const QStringList f = line.split(QChar(0x1f));
        if (f.size() < 2) continue;
        GitStash s;
        s.id = f[0].toStdString();
        s.message = f[1].toStdString();
        out.push_back(std::move(s));
    }
    co_return out;
}

QCoro::Task<std::vector<GitCommit>> GitService::log(bool, int, std::optional<std::string>) {
    // --all starts from every ref, not just the current branch, and --topo-order shows no commit
    // before its children, which a drawn graph depends on.
    auto args = gitArgs("log", "-n", "100", "--all", "--topo-order",
                        "--pretty=format:%h%x1f%an%x1f%ar%x1f%s%x1f%D%x1f%p");
    const GitResult r = co_await run(std::move(args));
    std::vector<GitCommit> out;
    if (!r.ok) co_return out;
    for (const QString& line : outputLines(r.stdoutText)) {
        const QStringList f = line.split(QChar(0x1f));
        // The first four fields are required. Refs and parents are read only if present.
        if (f.size() < 4) continue;
        GitCommit c;
        c.hash = f[0].toStdString();
        c.author = f[1].toStdString();
        c.date = f[2].toStdString();
        c.subject = f[3].toStdString();
        if (f.size() > 4) c.refs = f[4].toStdString();
        // Parents come as short hashes separated by blanks: none for a root commit, two for an
        // ordinary merge. They match the hash field of other entries because %h and %p are both
        // abbreviated.
        if (f.size() > 5)
            for (const QString& p : f[5].split(u' ', Qt::SkipEmptyParts)) c.parents.push_back(p.toStdString());
        out.push_back(std::move(c));
    }
    co_return out;
}

QCoro::Task<std::optional<GitCommitDetail>> GitService::commitDetail(std::string hash) {
    // Two commands are needed: one prints the header and full message without a diff, the other
    // only the changed files. A failure of the first gives nullopt, while a failure of the second
    // still returns the commit with an empty file list.
    if (looksLikeOption(hash)) co_return std::nullopt;
    auto header = gitArgs("show", "-s", "--date=format:%Y-%m-%d %H:%M",
                          "--pretty=format:%H%x1f%an%x1f%ae%x1f%ad%x1f%B", "--end-of-options", hash);
    const GitResult head = co_await run(std::move(header));
    if (!head.ok) co_return std::nullopt;
    // The message is the last field because it can span many lines. That is also why the output is
    // split as a whole here and not line by line.
    const QStringList parts = QString::fromStdString(head.stdoutText).split(QChar(0x1f));
    if (parts.size() < 5) co_return std::nullopt;
    GitCommitDetail d;
    d.hash = parts[0].toStdString();
    d.author = parts[1].toStdString();
    d.email = parts[2].toStdString();
    d.date = parts[3].toStdString();
    d.message = parts[4].trimmed().toStdString();
    auto names = withRawPaths(gitArgs("show", "--name-status", "--pretty=format:", "-M", "--end-of-options", hash));
    const GitResult listed = co_await run(std::move(names));
    if (listed.ok) {
        for (const QString& line : outputLines(listed.stdoutText)) {
            const QStringList f = line.split(u'\t');
            if (f.size() < 2 || f[0].isEmpty()) continue;
            // Only the first letter of the status is kept, and the last column is the path.
            // "R100", "old.txt", "new.txt" becomes 'R' with new.txt, dropping the similarity score
            // and the old name.
            d.files.emplace_back(std::string(1, static_cast<char>(f[0].at(0).toLatin1())), f.last().toStdString());
        }
    }
    co_return d;
}

QCoro::Task<std::string> GitService::commitDiff(std::string hash, std::optional<std::string> path) {
    // The caller gets text to show in each case: the diff, the refusal or git's error, or a note
    // that nothing differs. The empty pretty format removes the commit header, leaving only the
    // diff.
    if (looksLikeOption(hash)) co_return gitcli::refusedOption(hash).message();
    auto args = withRawPaths(gitArgs("show", "--pretty=format:", "-M", "--end-of-options", hash));
    // withPaths() puts "--" before the path, so a file that shares its name with a branch or
    // starts with "-" is still read as a path.
    if (path) args = gitcli::withPaths(std::move(args), {*path});
    const GitResult r = co_await run(std::move(args));
    if (!r.ok) co_return r.message();
    if (trimmed(r.stdoutText).empty()) co_return noDifferencesText();
    co_return r.stdoutText;
}

QCoro::Task<std::string> GitService::branchDiff(std::string branch) {
    if (looksLikeOption(branch)) co_return std::string();
    // Three dots compare the branch with the point where it split from HEAD. Commits made on HEAD
    // since then do not show up as removals. An empty result means either no differences or a
    // failed command.
    auto args = withRawPaths(gitArgs("diff", "--end-of-options", "HEAD..." + branch));
    const GitResult r = co_await run(std::move(args));
    co_return r.ok ? r.stdoutText : std::string();
}

QCoro::Task<std::string> GitService::diffChange(GitChange change) {
    if (change.untracked()) co_return previewNewFile(path_, change.path);
    std::vector<std::string> paths;
    // For a rename both paths are needed. Limited to the new one, git could not pair it with the
    // old file and would show the whole content as added.
    if (change.from) paths.push_back(*change.from);
    paths.push_back(change.path);
    auto worktree = withRawPaths(gitcli::withPaths(gitArgs("diff", "HEAD", "-M"), paths));
    const GitResult r = co_await run(std::move(worktree));
    if (!r.ok) co_return r.message();
    if (!trimmed(r.stdoutText).empty()) co_return r.stdoutText;
    // A repository without commits has no HEAD to compare with: the index is all there is.
    auto staged = withRawPaths(gitcli::withPaths(gitArgs("diff", "--cached", "-M"), paths));
    // When the work tree matches HEAD the index can still differ, for example after a staged edit
    // was undone on disk. This second diff shows such a change.
    const GitResult s = co_await run(std::move(staged));
    if (s.ok && !trimmed(s.stdoutText).empty()) co_return s.stdoutText;
    co_return noDifferencesText();
}

QCoro::Task<std::optional<std::string>> GitService::validateBranchName(std::string name) {
    // Returns the message to show, or nullopt if the name is usable. Only the form is checked, not
    // whether the branch exists. The test is made on the trimmed name, which is not handed back,
    // so a caller must trim the name itself before using it.
    const std::string t = trimmed(name);
    if (t.empty()) co_return str()->pick("Enter a name for the branch", "Escribe un nombre para la rama");
    // Lower case catches "HEAD" and "Origin" too. Only whole names are compared, so
    // "feature/origin" passes.
    const std::string lower = toLowerAscii(t);
    for (const char* reserved : {"origin", "head", "refs", "heads", "remotes"}) {
        if (lower == reserved)
            co_return str()->pick("\"" + t + "\" conflicts with internal git names: use another (e.g. feature/" + t + ")",
                                  "\"" + t + "\" se confunde con nombres internos de git: usa otro (p. ej. feature/" +
                                      t + ")");
    }
    const std::string invalid =
        str()->pick("Invalid branch name: avoid spaces, \"..\", \"~\", \"^\", \":\", and ending in \"/\" or \".lock\"",
                    "Nombre de rama inválido: evita espacios, \"..\", \"~\", \"^\", \":\" y terminar en \"/\" o "
                    "\".lock\"");
    // check-ref-format would take a leading "-" as an option; git refuses such branch names anyway.
    if (looksLikeOption(t)) co_return invalid;
    auto args = gitArgs("check-ref-format", "--branch", t);
    const GitResult r = co_await run(std::move(args));
    if (!r.ok) co_return invalid;
    co_return std::nullopt;
}

// ---- previews of files git does not track ----

std::string GitService::fmtSize(long long bytes) {
    // Units of 1024 with one decimal: 1023 gives "1023 B", 1536 gives "1.5 KB" and 1048576 gives
    // "1.0 MB". MB is the largest unit.
    char buf[64];
    if (bytes < 1024) return std::to_string(bytes) + " B";
    if (bytes < 1048576) {
        std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    }
    return buf;
}

namespace {

std::string unreadableText(const std::string& why) {
    return str()->pick("(couldn't read the file: " + why + ")", "(no se pudo leer el archivo: " + why + ")");
}

// The path stays inside the work tree: relative, without "..", and its folder (symbolic links
// resolved) still below the repository folder.
bool staysInsideWorkTree(const QString& root, const QString& relative) {
    // Whole path parts are compared with "..", so "../x" is refused and a file named "a..b" is
    // accepted.
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.startsWith(u'/')) return false;
    for (const QString& part : relative.split(u'/', Qt::SkipEmptyParts))
        if (part == QStringLiteral("..")) return false;
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // canonicalFilePath() is empty for a missing folder. Without this test an empty root would
    // make the prefix below just "/", which matches any absolute path.
    if (canonicalRoot.isEmpty()) return false;
    // A folder may arrive as "dir/". Without the final slash it counts as the last entry, and
    // absolutePath() gives the folder that holds it.
    QString trimmedRel = relative;
    while (trimmedRel.endsWith(u'/')) trimmedRel.chop(1);
    const QString parent = QFileInfo(root + u'/' + trimmedRel).absolutePath();
    // Only the parent is resolved, so the entry itself may be a link or may have vanished;
    // previewNewFile() deals with both. The slash added to the root in the comparison keeps
    // "/work/repo2" from passing as part of "/work/repo".
    const QString canonicalParent = QFileInfo(parent).canonicalFilePath();
    return canonicalParent == canonicalRoot || canonicalParent.startsWith(canonicalRoot + u'/');
}

std::string folderPreview(const QString& root, const QString& full) {
    QStringList files;
    // Symbolic links are listed as entries, never followed into.
    QDirIterator it(full, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir rootDir(root);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Folders are left out because their contents are listed. isDir() is also true for a link
        // to a folder, so the second test keeps such links in the list.
        if (info.isDir() && !info.isSymLink()) continue;
        files << rootDir.relativeFilePath(info.filePath());
    }
    if (files.isEmpty()) return str()->pick("(empty new folder)", "(carpeta nueva vacía)");
    // QDirIterator promises no order, so sorting keeps the preview the same from one call to the
    // next.
    std::sort(files.begin(), files.end());
    const std::string n = std::to_string(files.size());
    std::string out = str()->pick("(new folder with " + n + " file(s))", "(carpeta nueva con " + n + " archivo(s))");
    out += "\n\n";
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (i > 0) out += '\n';
        out += "+ " + files[i].toStdString();
    }
    return out;
}

std::string newFileDiff(const std::string& path, const QByteArray& bytes) {
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    // A final newline leaves one empty piece after the split, which is not a line. "a\nb\n" gives
    // two lines and the header "+1,2"; an empty file gives none and "+1,0". Only one piece is
    // dropped, so real blank lines at the end remain.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    std::string out = "diff --git a/" + path + " b/" + path + "\nnew file\n--- /dev/null\n+++ b/" + path +
                      "\n@@ -0,0 +1," + std::to_string(lines.size()) + " @@";
    for (const QString& line : lines) {
        out += "\n+";
        out += line.toStdString();
    }
    return out;
}

}  // namespace

std::string GitService::previewNewFile(const std::string& repoFolder, const std::string& path) {
    const QString root = QString::fromStdString(repoFolder);
    const QString relative = QString::fromStdString(path);
    // The order of the tests matters: the path is checked before anything is read, and links are
    // handled before isDir() and exists(), which would follow them to their target.
    if (!staysInsideWorkTree(root, relative))
        return unreadableText(str()->pick("outside the repository", "fuera del repositorio"));
    const QString full = root + u'/' + relative;
    const QFileInfo info(full);
    if (info.isSymLink()) {
        // A link is shown as git stores it: one line holding its target, never what it points at.
        char buf[4096];
        const ssize_t n = ::readlink(QFile::encodeName(full).constData(), buf, sizeof buf);
        if (n < 0) return unreadableText(std::strerror(errno));
        // readlink() writes no ending NUL, so the length has to come from n.
        return newFileDiff(path, QByteArray(buf, static_cast<int>(n)));
    }
    if (relative.endsWith(u'/') || info.isDir()) return folderPreview(root, full);
    if (!info.exists()) return unreadableText(str()->pick("it no longer exists", "ya no existe"));
    // A pipe or device would block or never end.
    if (!info.isFile()) return unreadableText(str()->pick("not a regular file", "no es un archivo normal"));
    const long long size = info.size();
    // Tested before opening, so a huge file costs only a look at its size.
    if (size > kPreviewMaxBytes)
        return str()->pick("(new file, " + fmtSize(size) + " — too large to preview)",
                           "(archivo nuevo, " + fmtSize(size) + " — demasiado grande para previsualizar)");
    QFile file(full);
    if (!file.open(QIODevice::ReadOnly)) return unreadableText(file.errorString().toStdString());
    // The read has its own limit because the file may have grown since its size was taken.
    const QByteArray bytes = file.read(kPreviewMaxBytes + 1);
    if (file.error() != QFileDevice::NoError) return unreadableText(file.errorString().toStdString());
    // One NUL byte is enough to treat the content as binary and show only its size.
    if (bytes.contains('\0'))
        return str()->pick("(new binary file, " + fmtSize(size) + ")", "(archivo nuevo binario, " + fmtSize(size) + ")");
    return newFileDiff(path, bytes);
}

}  // namespace tolvex
