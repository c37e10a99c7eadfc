// The command-line tool's link in a temporary folder: direct placement, a foreign link replaced,
// another program's file left alone, and the administrator fallback through fake pkexec scripts
// (one that runs its command, one whose prompt is dismissed, one that fails silently).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <filesystem>

#include "l10n/strings.h"
#include "platform/cli_installer.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

using namespace tolvex;

namespace {

namespace fs = std::filesystem;

class CliInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setStringsLocale("en");
        root = dir.path().toStdString();
        setup.toolPath = makeTool(root + "/App/Contents/Resources/cli/bin");
        setup.linkPath = root + "/usr/local/bin/tolvex";
        fs::create_directories(root + "/usr/local/bin");
        // Never the real one: a missing runner fails to start.
        setup.adminRunner = root + "/no-such-pkexec";
    }
    // A tool in `folder` that prints its name and arguments.
    static std::string makeTool(const std::string& folder) {
        fs::create_directories(folder);
        const std::string tool = folder + "/tolvex";
        test::writeTextFile(tool, "#!/bin/sh\necho \"tolvex $*\"\n");
        fs::permissions(tool, fs::perms::owner_all);
        return tool;
    }
    // A fake pkexec: a script with the given body.
    std::string fakeRunner(const std::string& name, const std::string& body) {
        const std::string path = root + "/" + name;
        test::writeTextFile(path, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    // What running the link prints.
    std::string runLink() const {
        QProcess p;
        p.start(QString::fromStdString(setup.linkPath), {QStringLiteral("mcp")});
        if (!p.waitForFinished(30000)) return "(did not run)";
        return p.readAllStandardOutput().trimmed().toStdString();
    }
    std::optional<std::string> install() { return test::runTask(CliInstaller::install(setup)); }
    void TearDown() override {
        // A folder a case closed must open again for the temporary folder to go.
        for (const char* folder : {"/usr/local/bin", "/missing/usr/local/bin"}) {
            std::error_code ec;
            fs::permissions(root + folder, fs::perms::owner_all, ec);
        }
    }

    QTemporaryDir dir;
    std::string root;
    CliLinkSetup setup;
};

}  // namespace

TEST_F(CliInstallerTest, ABuildWithoutTheToolOffersNothingAndTouchesNothing) {
    setup.toolPath.reset();
    EXPECT_FALSE(CliInstaller::available(setup));
    EXPECT_FALSE(CliInstaller::installed(setup));
    EXPECT_EQ(install(), "CLI no empaquetado en este build");
    EXPECT_FALSE(fs::exists(fs::symlink_status(setup.linkPath)));

    EXPECT_EQ(CliLinkSetup::forToolDir(std::nullopt).toolPath, std::nullopt);
    const CliLinkSetup system = CliLinkSetup::forToolDir("/opt/Tolvex/Contents/Resources/cli/bin");
    EXPECT_EQ(system.toolPath, "/opt/Tolvex/Contents/Resources/cli/bin/tolvex");
    EXPECT_EQ(system.linkPath, "/usr/local/bin/tolvex");
    EXPECT_EQ(system.adminRunner, "pkexec");
}

TEST_F(CliInstallerTest, TheLinkIsPlacedDirectlyAndAForeignLinkIsReplaced) {
    EXPECT_TRUE(CliInstaller::available(setup));
    EXPECT_FALSE(CliInstaller::installed(setup));
    EXPECT_EQ(install(), std::nullopt);
    EXPECT_TRUE(CliInstaller::installed(setup));
    EXPECT_EQ(runLink(), "tolvex mcp");

    // A link to another copy of the application is not ours, and installing replaces it.
    const std::string other = makeTool(root + "/Other.app/bin");
    fs::remove(setup.linkPath);
    fs::create_symlink(other, setup.linkPath);
    EXPECT_FALSE(CliInstaller::installed(setup));
    EXPECT_EQ(install(), std::nullopt);
    EXPECT_TRUE(CliInstaller::installed(setup));
    EXPECT_EQ(fs::read_symlink(setup.linkPath).string(), *setup.toolPath);
    EXPECT_TRUE(fs::exists(other)) << "only the link goes, never what it pointed to";

    // A dangling link is replaced too.
    fs::remove(setup.linkPath);
    fs::create_symlink(root + "/gone", setup.linkPath);
    EXPECT_EQ(install(), std::nullopt);
    EXPECT_TRUE(CliInstaller::installed(setup));
}

TEST_F(CliInstallerTest, AnotherProgramsFileAtTheLinkPathIsLeftAlone) {
    test::writeTextFile(setup.linkPath, "#!/bin/sh\necho another program\n");
    setup.adminRunner = fakeRunner("pkexec", "echo ran >> \"$0.log\"\nexec \"$@\"\n");
    const std::optional<std::string> answer = install();
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("Another file is already at " + setup.linkPath), std::string::npos) << *answer;
    EXPECT_FALSE(CliInstaller::installed(setup));
    EXPECT_EQ(test::readTextFile(setup.linkPath), "#!/bin/sh\necho another program\n");
    EXPECT_FALSE(fs::exists(setup.adminRunner + ".log")) << "no administrator prompt for a refusal";

    // The administrator's steps refuse it as well, when the user could not even look.
    if (::geteuid() != 0) {
        fs::permissions(root + "/usr/local/bin", fs::perms::none);
        // Stands in for root, who can look: the folder is opened up before the steps run.
        setup.adminRunner = fakeRunner("pkexec-root", "chmod 700 \"${6%/*}\"\nexec \"$@\"\n");
        const std::optional<std::string> refused = install();
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->find("Another file is already at"), std::string::npos) << *refused;
        EXPECT_EQ(test::readTextFile(setup.linkPath), "#!/bin/sh\necho another program\n");
    }

    setStringsLocale("es");
    const std::optional<std::string> spanish = install();
    ASSERT_TRUE(spanish);
    EXPECT_NE(spanish->find("Ya hay otro archivo en"), std::string::npos) << *spanish;
}

TEST_F(CliInstallerTest, TheAdministratorFallbackMakesAWorkingLinkForAnAwkwardPath) {
    // The bundle's folder holds a single quote, a double quote, a backslash, a space and shell
    // characters; the link's folder is missing, so the direct attempt fails.
    setup.toolPath = makeTool(root + "/Bob's \"Apps\" \\ $(touch pwned); x/Tolvex.app/bin");
    setup.linkPath = root + "/missing/usr/local/bin/tolvex";
    setup.adminRunner = fakeRunner("pkexec", "exec \"$@\"\n");
    EXPECT_FALSE(CliInstaller::installed(setup));
    EXPECT_EQ(install(), std::nullopt);
    EXPECT_TRUE(CliInstaller::installed(setup));
    EXPECT_EQ(fs::read_symlink(setup.linkPath).string(), *setup.toolPath);
    EXPECT_EQ(runLink(), "tolvex mcp");
    EXPECT_FALSE(fs::exists(root + "/pwned"));
    EXPECT_FALSE(fs::exists("pwned"));

    // A foreign link in a folder the user cannot write: only the administrator's steps can
    // replace it.
    fs::remove(setup.linkPath);
    fs::create_symlink(root + "/elsewhere", setup.linkPath);
    if (::geteuid() != 0) {
        fs::permissions(root + "/missing/usr/local/bin", fs::perms::owner_read | fs::perms::owner_exec);
        setup.adminRunner = fakeRunner("pkexec-root", "chmod 700 \"${6%/*}\"\nexec \"$@\"\n");
    }
    EXPECT_EQ(install(), std::nullopt);
    EXPECT_TRUE(CliInstaller::installed(setup));
    EXPECT_EQ(runLink(), "tolvex mcp");
}

TEST_F(CliInstallerTest, ADismissedPromptIsNotAnErrorAndInstallsNothing) {
    setup.linkPath = root + "/missing/bin/tolvex";
    setup.adminRunner = fakeRunner("pkexec", "exit 126\n");
    EXPECT_EQ(install(), std::nullopt);
    EXPECT_FALSE(CliInstaller::installed(setup));
    EXPECT_FALSE(fs::exists(root + "/missing"));
}

TEST_F(CliInstallerTest, RunnerFailuresAreReported) {
    setup.linkPath = root + "/missing/bin/tolvex";
    const struct {
        const char* name;
        const char* body;
        const char* answer;
    } cases[] = {
        {"silent", "exit 1\n", "pkexec exit 1"},
        {"talking", "echo '  Not authorized  ' >&2\nexit 127\n", "Not authorized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setup.adminRunner = fakeRunner(c.name, c.body);
        EXPECT_EQ(install(), c.answer);
        EXPECT_FALSE(CliInstaller::installed(setup));
    }
    // A runner that cannot be started answers its start error.
    setup.adminRunner = root + "/no-such-pkexec";
    const std::optional<std::string> missing = install();
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->empty());
}
