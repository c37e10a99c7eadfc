// The git records, the host-git backend against real repositories, and adopting a remote.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include "core/text_util.h"

#include "l10n/strings.h"
#include "services/git/git_api.h"
#include "services/git/git_service.h"
#include "services/storage/app_config.h"
#include "support/git_fixture.h"
#include "support/git_http_backend.h"
#include "support/loopback_server.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

using namespace tolvex;

namespace {

// Gives each test a temporary data folder, reset settings, English texts and a known git identity.
// Language, settings and environment belong to the whole process, so a test that changes one
// either restores it or leaves it to the next SetUp.
class GitServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig::resetForTests();
        setStringsLocale("en");
        test::setGitIdentity();
    }
    // Returned as a shared pointer because GitAdopt::adoptRemote is handed the service in that
    // form. Without a second argument it works with empty credentials.
    std::shared_ptr<GitService> service(const std::string& path, GitCredentials c = {}) {
        return std::make_shared<GitService>(path, c);
    }
    test::TempDataDir data;
};

}  // namespace

TEST(GitRecords, HintsFollowTheRuleOrder) {
    setStringsLocale("en");
    // Some texts fit more than one rule, and the first match decides. The failed login also says
    // "unable to access", yet it must give the credentials hint and not the connection one. The
    // upper-case row shows that matching ignores case.
    const struct {
        const char* text;
        const char* hintStart;  // nullptr: no hint
    } cases[] = {
        {"! [rejected] main -> main (fetch first)", "The remote has commits"},
        {"CONFLICT (content): Merge conflict in a.json", "There are conflicts"},
        {"error: The branch 'x' is not fully merged.", "The branch has unmerged commits"},
        {"fatal: Authentication failed for 'https://h/'\nfatal: unable to access", "Invalid or expired credentials"},
        {"The operation took too long (120s) and was canceled.", "Check your connection"},
        {"fatal: Could not resolve host: example.invalid", "Couldn't reach the remote"},
        {"FATAL: NOT A GIT REPOSITORY (or any parent)", "This folder isn't a git repository"},
        {"nothing to commit, working tree clean", "There are no local changes"},
        {"fatal: 'origin' does not appear to be a git repository\nfatal: Could not read from remote repository.",
         "This workspace has no remote yet"},
        {"fatal: No configured push destination.", "This workspace has no remote yet"},
        {"remote 'origin' does not exist", "This workspace has no remote yet"},
        // A remote that exists but points nowhere is no missing remote.
        {"fatal: '/srv/team.git' does not appear to be a git repository", nullptr},
        {"all good", nullptr},
    };
    for (const auto& c : cases) {
        const auto hint = gitHintFor(c.text);
        if (!c.hintStart) {
            EXPECT_FALSE(hint) << c.text;
            continue;
        }
        ASSERT_TRUE(hint) << c.text;
        EXPECT_EQ(hint->rfind(c.hintStart, 0), 0u) << c.text << " -> " << *hint;
    }
    // A success has no hint even with error output; the message falls back to the output.
    EXPECT_FALSE((GitResult{true, "", "rejected", 0}).hint());
    // The error text is blank, so message() uses the standard output, trimmed. In the next line
    // both are blank, which leaves hint() nothing to match.
    EXPECT_EQ((GitResult{false, "  done \n", " ", 1}).message(), "done");
    EXPECT_FALSE((GitResult{false, " ", "", 1}).hint());
}

TEST(GitRecords, ChangeCodes) {
    // A conflict is a U on either side, or the pairs AA and DD, and its code is U. Otherwise the
    // index letter wins ('R','M' gives R), a blank one yields to the work tree letter (' ','D'
    // gives D), and two blanks give M.
    const struct {
        char x, y, code;
        bool conflicted;
    } cases[] = {{'A', 'A', 'U', true}, {'D', 'D', 'U', true}, {' ', ' ', 'M', false}, {'R', 'M', 'R', false},
                 {' ', 'D', 'D', false}, {'?', '?', '?', false}, {'U', 'M', 'U', true}};
    for (const auto& c : cases) {
        GitChange change{"p", std::nullopt, c.x, c.y};
        EXPECT_EQ(change.shortCode(), c.code) << c.x << c.y;
        EXPECT_EQ(change.conflicted(), c.conflicted) << c.x << c.y;
    }
}

TEST(GitRecords, RemoteProbeFromListing) {
    const GitResult listing{true,
                            "ref: refs/heads/main\tHEAD\n1111111\tHEAD\n2222222\trefs/heads/main\n"
                            "3333333\trefs/heads/dev\n4444444\trefs/tags/v1\n",
                            "", 0};
    // The "ref:" line names the default branch. Only refs/heads/ lines become heads, in the order
    // listed, so the bare HEAD line and the tag are skipped.
    const RemoteProbe probe = RemoteProbe::fromLsRemote(listing);
    EXPECT_TRUE(probe.ok);
    EXPECT_EQ(probe.defaultBranch, "main");
    EXPECT_EQ(probe.heads, (std::vector<std::string>{"main", "dev"}));
    EXPECT_FALSE(probe.empty);

    const RemoteProbe empty = RemoteProbe::fromLsRemote(GitResult{true, "", "", 0});
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.empty);
    EXPECT_FALSE(empty.defaultBranch);

    const RemoteProbe failed = RemoteProbe::fromLsRemote(GitResult{false, "", "fatal: something odd", 128});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "fatal: something odd");
    // A failed probe also reports empty, since it has no heads. Callers must look at ok before
    // they take "empty" to mean a remote without branches.
    EXPECT_TRUE(failed.empty);
}

TEST(GitServiceStatic, SanitizeUrlAndAuthHeader) {
    // Both the login part and the surrounding blanks go. Text that isn't an address comes back
    // trimmed but otherwise unchanged.
    EXPECT_EQ(GitService::sanitizeUrl("https://me:pw@git.example.com/team/ws.git "),
              "https://git.example.com/team/ws.git");
    EXPECT_EQ(GitService::sanitizeUrl("  https://git.example.com/x.git"), "https://git.example.com/x.git");
    EXPECT_EQ(GitService::sanitizeUrl(" not a url "), "not a url");

    EXPECT_FALSE(GitService::authHeader({}));
    // The last field of the credentials picks the scheme: true sends the secret as a Bearer token,
    // false as Basic with user and password. An empty user still keeps the colon in the Basic
    // form.
    EXPECT_EQ(GitService::authHeader({"", "tok", true}), "Authorization: Bearer tok");
    EXPECT_EQ(GitService::authHeader({"", "pw", false}), "Authorization: Basic OnB3");  // ":pw"
    const auto env = GitService::authEnv({"me", "pw", false}, "https://me:pw@git.example.com/ws.git");
    EXPECT_EQ(env.at("GIT_TERMINAL_PROMPT"), "0");
    // The header is bound to the cleaned address, so the login typed into the URL doesn't end up
    // in the configuration key.
    EXPECT_EQ(env.at("GIT_CONFIG_KEY_0"), "http.https://git.example.com/ws.git.extraHeader");
    // Without an http address to scope it to, the header is not passed at all.
    EXPECT_EQ(GitService::authEnv({"me", "pw", false}, "/srv/ws.git").count("GIT_CONFIG_COUNT"), 0u);
    EXPECT_EQ(GitService::authEnv({}).count("GIT_CONFIG_COUNT"), 0u);
}

TEST(GitServiceStatic, PorcelainWithRenames) {
    // The length is given because the text contains zero bytes, at which std::string would
    // otherwise stop. The records take 10 + 7 + 14 + 10 = 41 bytes, each with its terminator.
    const std::string out = std::string("R  b.json\0a.json\0?? new/x.json\0 M c.json\0", 41);
    const auto changes = GitService::parsePorcelain(out);
    ASSERT_EQ(changes.size(), 3u);
    // In the zero-separated format a rename puts the new path first and the old one in a field of
    // its own. The parser has to consume that extra field, so four fields become three changes;
    // otherwise "a.json" would be read as a status line.
    EXPECT_EQ(changes[0].path, "b.json");
    EXPECT_EQ(changes[0].from, "a.json");
    EXPECT_EQ(changes[1].path, "new/x.json");
    EXPECT_TRUE(changes[1].untracked());
    EXPECT_EQ(changes[2].y, 'M');
}

TEST_F(GitServiceTest, InitCommitAndSnapshotOfARealRepository) {
    test::TempWorkspace folder;
    auto api = service(folder.path());
    EXPECT_FALSE(test::runTask(api->isRepo()));
    ASSERT_TRUE(test::runTask(api->init()).ok);
    EXPECT_TRUE(test::runTask(api->isRepo()));
    test::writeTextFile(folder.file("a.json"), "{}");
    test::writeTextFile(folder.file("dir/b.json"), "{}");

    GitSnapshot before = test::runTask(api->snapshot());
    EXPECT_EQ(before.changes.size(), 2u);
    EXPECT_FALSE(before.upstream);

    const GitResult committed = test::runTask(api->commitAll("first"));
    ASSERT_TRUE(committed.ok) << committed.message();
    EXPECT_EQ(test::runTask(api->currentBranch()), "main");
    EXPECT_EQ(test::runTask(api->headSha()).size(), 40u);
    const GitSnapshot after = test::runTask(api->snapshot());
    EXPECT_EQ(after.branch, "main");
    EXPECT_TRUE(after.changes.empty());
    EXPECT_EQ(after.ahead, 0);
    EXPECT_FALSE(after.state);

    // Nothing left to commit is a failure of commitAll but not of syncPush's commit step.
    const GitResult again = test::runTask(api->commitAll("again"));
    EXPECT_FALSE(again.ok);
    // Git prints this sentence on standard output, so finding it here depends on message() falling
    // back when the error text is blank.
    EXPECT_NE(again.message().find("nothing to commit"), std::string::npos);
}

// A machine where git was never told who the user is (no configuration, no variables): the
// first commit of a new workspace still succeeds, under the account's name; a configured name
// is kept.
TEST_F(GitServiceTest, CommitWithoutAConfiguredIdentity) {
    QTemporaryDir home;
    // HOME is saved because the whole test process shares it; the end of the test puts it back.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    // Git looks for the user's settings in both HOME and XDG_CONFIG_HOME, so both point to the
    // empty folder, and GIT_CONFIG_NOSYSTEM shuts out the machine-wide file.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    // These variables would win over any configuration. Left set, they would supply the identity
    // that is meant to be missing, and would also hide the name "Ada" configured later.
    for (const char* name : {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL"})
        qunsetenv(name);

    test::TempWorkspace folder;
    auto api = service(folder.path());
    ASSERT_TRUE(test::runTask(api->init()).ok);
    test::writeTextFile(folder.file("a.json"), "{}");
    const GitResult first = test::runTask(api->commitAll("Workspace start"));
    EXPECT_TRUE(first.ok) << first.message();
    // The name and address depend on the account running the tests, so only their form is checked:
    // a name that isn't empty and an address with an @.
    EXPECT_FALSE(test::git(folder.path(), {"log", "-1", "--format=%an"}).empty());
    EXPECT_NE(test::git(folder.path(), {"log", "-1", "--format=%ae"}).find('@'), std::string::npos);

    // This goes into the repository's own configuration, which the changed HOME doesn't affect.
    test::git(folder.path(), {"config", "user.name", "Ada"});
    test::writeTextFile(folder.file("b.json"), "{}");
    EXPECT_TRUE(test::runTask(api->commitAll("second")).ok);
    EXPECT_EQ(test::git(folder.path(), {"log", "-1", "--format=%an"}), "Ada");

    qputenv("HOME", savedHome);
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("GIT_CONFIG_NOSYSTEM");
    // Gives the following tests the identity that was removed above.
    test::setGitIdentity();
}

TEST_F(GitServiceTest, ConfiguredProgramThatIsMissing) {
    // A path of blanks counts as not set, so the plain name "git" is used and looked up as usual.
    AppConfig::setGitBinaryPath("   ");
    EXPECT_EQ(GitService::gitBin(), "git");
    AppConfig::setGitBinaryPath("/nonexistent/git-binary");
    test::TempWorkspace folder;
    const GitResult r = test::runTask(service(folder.path())->init());
    EXPECT_FALSE(r.ok);
    // -1 marks a program that never ran, as opposed to an exit code from git itself. The failure
    // arrives as an ordinary result, so callers need no separate path for it.
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.stderrText.rfind("git not available: ", 0), 0u) << r.stderrText;
}

TEST_F(GitServiceTest, AFolderOutsideAnyRepositoryIsAnsweredWithoutGit) {
    // A stand-in for git that notes every call.
    test::TempWorkspace tools;
    const std::string calls = tools.file("calls.txt");
    const std::string fake = tools.file("git");
    // Each call appends its arguments to calls.txt and fails. The file doesn't exist until the
    // first call, so its mere presence tells whether git was run.
    test::writeTextFile(fake, "#!/bin/sh\necho \"$@\" >> '" + calls + "'\nexit 1\n");
    QFile::setPermissions(QString::fromStdString(fake), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    AppConfig::setGitBinaryPath(fake);

    test::TempWorkspace plain;
    EXPECT_FALSE(test::runTask(service(plain.path())->isRepo()));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(calls))) << "git was run";

    // Below a folder holding ".git", git decides.
    QDir(QString::fromStdString(plain.path())).mkpath(QStringLiteral(".git"));
    QDir(QString::fromStdString(plain.path())).mkpath(QStringLiteral("inner"));
    EXPECT_FALSE(test::runTask(service(plain.file("inner"))->isRepo()));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(calls)));
}

TEST_F(GitServiceTest, CommandsOnOneRepositoryRunInOrder) {
    test::TempWorkspace folder;
    auto api = service(folder.path());
    ASSERT_TRUE(test::runTask(api->init()).ok);
    test::writeTextFile(folder.file("a.json"), "{}");
    ASSERT_TRUE(test::runTask(api->commitAll("one")).ok);
    // Started together without waiting: each read must see the rename asked for before it,
    // while a command on another repository goes its own way.
    test::TempWorkspace other;
    auto second = service(other.path());
    // If the read after this overtook the rename, it would return "main". The results are awaited
    // in a different order from the one they were started in, so the order must come from the
    // service and not from the waiting.
    auto rename = api->renameBranch("main", "trunk");
    auto branch = api->currentBranch();
    auto elsewhere = second->init();
    auto again = api->currentBranch();
    EXPECT_TRUE(test::runTask(std::move(elsewhere)).ok);
    EXPECT_TRUE(test::runTask(std::move(rename)).ok);
    EXPECT_EQ(test::runTask(std::move(branch)), "trunk");
    EXPECT_EQ(test::runTask(std::move(again)), "trunk");
}

TEST_F(GitServiceTest, AdoptRemoteCases) {
    // An empty remote: the local branch is pushed and becomes the remote's.
    {
        test::BareRemote remote;
        test::TempWorkspace folder;
        auto api = service(folder.path());
        ASSERT_TRUE(test::runTask(api->init()).ok);
        test::writeTextFile(folder.file("a.json"), "{}");
        ASSERT_TRUE(test::runTask(api->commitAll("local")).ok);
        ASSERT_TRUE(test::runTask(api->setRemoteUrl(remote.url())).ok);
        // Adopting starts with a look at the remote, and what it finds, no branches, one branch or
        // no answer, selects the course. The three blocks use separate folders and remotes, so
        // none inherits another's state.
        const GitResult r = test::runTask(GitAdopt::adoptRemote(api));
        EXPECT_TRUE(r.ok) << r.message();
        EXPECT_EQ(remote.heads(), (std::vector<std::string>{"main"}));
    }
    // A local "master" and a remote whose only branch is "main": renamed, pulled, pushed.
    {
        test::BareRemote remote;
        remote.seed("main", "remote.json", "{}");
        test::TempWorkspace folder;
        // Made with the CLI because api->init() would name the branch main, and this case needs a
        // local name that differs from the remote's.
        test::git(folder.path(), {"init", "-q", "-b", "master"});
        test::writeTextFile(folder.file("local.json"), "{}");
        auto api = service(folder.path());
        ASSERT_TRUE(test::runTask(api->commitAll("local")).ok);
        ASSERT_TRUE(test::runTask(api->setRemoteUrl(remote.url())).ok);
        const GitResult r = test::runTask(GitAdopt::adoptRemote(api));
        EXPECT_TRUE(r.ok) << r.message();
        EXPECT_EQ(test::runTask(api->currentBranch()), "main");
        // The two sides were created separately and share no commit, so the pull has to join
        // unrelated histories. The remote's file in the work tree shows that it did.
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(folder.file("remote.json"))));
        EXPECT_EQ(remote.heads(), (std::vector<std::string>{"main"}));
        // The newest commit on the remote is the local one itself, not a merge commit, so the
        // local work ended up on top of the remote's history. The single head above shows that no
        // "master" was pushed beside it.
        EXPECT_EQ(test::git(remote.url(), {"log", "-1", "--format=%s", "main"}), "local");
    }
    // A remote that cannot be reached: exit code 1 with the probe's text.
    {
        test::TempWorkspace folder;
        auto api = service(folder.path());
        ASSERT_TRUE(test::runTask(api->init()).ok);
        // Setting the address contacts nobody, so it succeeds even for a path that doesn't exist.
        // The failure shows up only when adopting probes the remote.
        ASSERT_TRUE(test::runTask(api->setRemoteUrl(folder.file("no-such-remote"))).ok);
        const GitResult r = test::runTask(GitAdopt::adoptRemote(api));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(r.stderrText.empty());
    }
}

namespace {

// A stand-in git at `path` running `body` (a shell script), made executable and configured.
void gitRunnerFake(const std::string& path, const std::string& body) {
    test::writeTextFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(QString::fromStdString(path),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    AppConfig::setGitBinaryPath(path);
}

// Whether the process is gone (or only waits to be reaped), waiting at most `ms`.
bool gitRunnerProcessEnds(long pid, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return true;
        const QByteArray text = stat.readAll();
        // The stat line reads "pid (name) state ...", and the name may itself contain blanks or
        // brackets, so the search runs from the end. In "812 (sleep) Z 1" the bracket is at 10 and
        // the state letter at 12, hence close + 2. Z is a process that has ended but hasn't been
        // collected by its parent.
        const qsizetype close = text.lastIndexOf(')');
        // No bracket at all means the process vanished between opening and reading, which counts
        // as ended too.
        if (close < 0 || text.mid(close + 2, 1) == "Z") return true;
        QThread::msleep(20);
    }
    return false;
}

// Puts the default limits back when the test leaves its scope, even after a failed ASSERT. The
// limits are static, so short ones left behind would affect the tests that follow, DefaultLimits
// among them.
struct GitLimitsGuard {
    explicit GitLimitsGuard(GitService::Limits l) { GitService::setLimitsForTests(l); }
    ~GitLimitsGuard() { GitService::setLimitsForTests({}); }
};

}  // namespace

TEST_F(GitServiceTest, DefaultLimits) {
    const GitService::Limits l = GitService::limits();
    // The values are seconds, as the time-out texts show them.
    EXPECT_EQ(l.local, 30);
    EXPECT_EQ(l.network, 120);
    EXPECT_EQ(l.clone, 120);
    EXPECT_EQ(l.connection, 25);
    EXPECT_EQ(l.probe, 10);
}

// A git that hangs: each kind of command gives up after its limit with its own text, and the
// helpers git started die with it.
TEST_F(GitServiceTest, TimeOutsKillTheWholeProcessGroup) {
    // Short, yet long enough for the fake to note its helper on a loaded machine.
    const GitLimitsGuard shortLimits({2, 3, 2, 4, 2});
    test::TempWorkspace tools;
    const std::string pids = tools.file("pids.txt");
    // The script starts a long sleep in the background, notes its process number and waits for it.
    // Killing the script alone would leave the sleep running, which is what the check at the end
    // looks for.
    gitRunnerFake(tools.file("git"), "sleep 120 &\necho $! >> '" + pids + "'\nwait\n");
    test::TempWorkspace folder;
    auto api = service(folder.path());

    const GitResult local = test::runTask(api->merge("x"));
    EXPECT_FALSE(local.ok);
    EXPECT_EQ(local.exitCode, -1);
    EXPECT_EQ(local.stderrText, "The operation took too long (2s) and was canceled.");
    // The hint is found by matching the English text, so it is checked before the language
    // changes.
    EXPECT_EQ(local.hint().value_or("").rfind("Check your connection", 0), 0u);

    const GitResult network = test::runTask(api->fetch());
    EXPECT_EQ(network.stderrText, "The operation took too long (3s) and was canceled.");
    const GitResult connection = test::runTask(GitService::testConnection("https://git.example.com/x.git", {}));
    EXPECT_EQ(connection.exitCode, -1);
    EXPECT_EQ(connection.stderrText, "The server didn't respond within 4s. Correct URL? VPN active?");
    // A git that doesn't answer in time counts as not installed.
    EXPECT_FALSE(test::runTask(GitService::isGitInstalled()));

    setStringsLocale("es");
    EXPECT_EQ(test::runTask(api->merge("x")).stderrText, "La operación tardó demasiado (2s) y se canceló.");
    setStringsLocale("en");

    // One number per started command: two merges, the remote listing, the fetch, the connection
    // test and the installation check. The listing's time-out doesn't keep the fetch itself from
    // running.
    const QStringList started = QString::fromStdString(test::readTextFile(pids)).split(u'\n', Qt::SkipEmptyParts);
    // Six: the fetch lists the remotes before it fetches.
    EXPECT_EQ(started.size(), 6);
    // Ten seconds is far less than the helper's 120, so a helper that ends in time was killed and
    // didn't simply finish.
    for (const QString& pid : started) EXPECT_TRUE(gitRunnerProcessEnds(pid.toLong(), 10000)) << pid.toStdString();
}

// Network commands: no terminal prompt, English messages, limited transports, no optional locks
// (the user's own git may run beside us), and the credential header only for the workspace
// remote's own address.
TEST_F(GitServiceTest, NetworkEnvironmentAndScopedHeader) {
    test::TempWorkspace tools;
    const std::string seen = tools.file("env.txt");
    // The "remote" call is answered with an address and exits before anything is recorded, so the
    // lookup that precedes a fetch leaves no trace. Other calls overwrite env.txt, which therefore
    // describes just the latest command.
    gitRunnerFake(tools.file("git"),
                  "if [ \"$1\" = remote ]; then echo 'https://me@git.example.com/team/ws.git'; exit 0; fi\n"
                  "{ echo \"PROMPT=$GIT_TERMINAL_PROMPT\"; echo \"COUNT=$GIT_CONFIG_COUNT\";"
                  " echo \"KEY=$GIT_CONFIG_KEY_0\"; echo \"VALUE=$GIT_CONFIG_VALUE_0\"; echo \"LC=$LC_ALL\";"
                  " echo \"ALLOW=$GIT_ALLOW_PROTOCOL\"; echo \"LOCKS=$GIT_OPTIONAL_LOCKS\"; echo \"ARGS=$*\"; } > '" + seen + "'\n");
    test::TempWorkspace folder;
    auto api = service(folder.path(), {"me", "pw", false});

    ASSERT_TRUE(test::runTask(api->fetch()).ok);
    // The stored address has "me@" in it but the key doesn't, so the header is scoped to the
    // cleaned form. COUNT=1 means git receives exactly one extra setting.
    EXPECT_EQ(test::readTextFile(seen),
              "PROMPT=0\nCOUNT=1\nKEY=http.https://git.example.com/team/ws.git.extraHeader\n"
              "VALUE=Authorization: Basic bWU6cHc=\nLC=C\nALLOW=file:git:http:https:ssh\nLOCKS=0\nARGS=fetch --all --prune\n");

    // A local command carries no credentials.
    ASSERT_TRUE(test::runTask(api->merge("x")).ok);
    // The language, transport and lock settings remain for a local command; the prompt setting and
    // the header are gone. --end-of-options makes git take what follows as a name, even if it
    // starts with a dash.
    EXPECT_EQ(test::readTextFile(seen),
              "PROMPT=\nCOUNT=\nKEY=\nVALUE=\nLC=C\nALLOW=file:git:http:https:ssh\nLOCKS=0\nARGS=merge --no-edit --end-of-options x\n");

    // testConnection scopes the header to the address it is given.
    ASSERT_TRUE(test::runTask(GitService::testConnection(" https://h.example/r.git", {"", "tok", true})).ok);
    // The address was passed with a leading blank, which must not end up in the key, or git would
    // not match it to the request.
    EXPECT_NE(test::readTextFile(seen).find("KEY=http.https://h.example/r.git.extraHeader\nVALUE=Authorization: Bearer tok\n"),
              std::string::npos);
}

TEST_F(GitServiceTest, TestConnectionAgainstSmartHttp) {
    QTemporaryDir served;
    test::BareRemote seeded;
    seeded.seed("main", "a.json", "{}");
    const std::string bare = served.path().toStdString() + "/ws.git";
    // A bare clone holds the seeded branch as its own head and sits under the served folder, where
    // the backend can find it as /ws.git. The extra "dev" makes a second head to list.
    test::git(served.path().toStdString(), {"clone", "-q", "--bare", seeded.url(), bare});
    test::git(bare, {"branch", "dev", "main"});
    test::GitHttpBackend backend(served.path().toStdString());
    backend.requireLogin("me", "pw");
    test::LoopbackServer server;
    // The backend is mounted before the server starts. It is also declared first, so it is
    // destroyed after the server that uses it.
    backend.mount(server.server());
    ASSERT_TRUE(server.start());
    const std::string url = server.url("/ws.git");

    EXPECT_TRUE(test::runTask(GitService::isGitInstalled()));
    const GitResult listed = test::runTask(GitService::testConnection(url, {"me", "pw", false}));
    ASSERT_TRUE(listed.ok) << listed.message();
    // Two lines for two branches: the listing is limited to heads, without a line for HEAD.
    EXPECT_EQ(QString::fromStdString(trimmed(listed.stdoutText)).split(u'\n').size(), 2);
    EXPECT_EQ(backend.usersSeen().front(), "me");

    // Without credentials git must not ask on a terminal: a failure, at once.
    const GitResult refused = test::runTask(GitService::testConnection(url, {}));
    EXPECT_FALSE(refused.ok);
    // The hint shows that the refusal was recognized as a login problem, not as an unreachable
    // host.
    EXPECT_EQ(refused.hint().value_or("").rfind("Invalid or expired credentials", 0), 0u) << refused.message();
}

// An address that names a command transport runs nothing.
TEST_F(GitServiceTest, CommandTransportsAreNotAllowed) {
    test::TempWorkspace scratch;
    const std::string marker = scratch.file("ran");
    // Git's ext:: transport runs the rest of the address as a command, with "% " standing for a
    // blank inside an argument, so this one would create the marker file. The list of allowed
    // protocols doesn't include ext.
    const GitResult r = test::runTask(GitService::testConnection("ext::sh -c touch% " + marker, {}));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(marker)));
    // Here the address looks like an option that names a program to run. The missing marker shows
    // that it was not carried out.
    const GitResult option = test::runTask(GitService::testConnection("--upload-pack=touch " + marker, {}));
    EXPECT_FALSE(option.ok);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(marker)));
}

// A git too old for "init -b": plain "init" is the outcome.
TEST_F(GitServiceTest, InitFallsBackWithoutBranchOption) {
    test::TempWorkspace tools;
    const std::string calls = tools.file("calls.txt");
    gitRunnerFake(tools.file("git"), "echo \"$*\" >> '" + calls + "'\n[ \"$2\" = \"-b\" ] && exit 129\nexit 0\n");
    test::TempWorkspace folder;
    EXPECT_TRUE(test::runTask(service(folder.path())->init()).ok);
    // The form with a branch name is tried first, and plain "init" follows only after it failed.
    // The result is that of the second call, so the first failure doesn't reach the caller.
    EXPECT_EQ(test::readTextFile(calls), "init -b main\ninit\n");
}
