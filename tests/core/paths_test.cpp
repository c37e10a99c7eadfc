#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include "core/paths.h"
#include "support/temp_dirs.h"

using namespace tolvex;
using tolvex::test::fileMode;
using tolvex::test::readTextFile;
using tolvex::test::writeTextFile;

namespace {

// Restores one environment variable when the test ends.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    }
    ~EnvGuard() {
        if (old_) qputenv(name_, *old_);
        else qunsetenv(name_);
    }

private:
    const char* name_;
    std::optional<QByteArray> old_;
};

}  // namespace

TEST(DataFolder, FollowsXdgThenHome) {
    EnvGuard xdg("XDG_DATA_HOME"), home("HOME");
    qputenv("XDG_DATA_HOME", "/tmp/xdg-test");
    EXPECT_EQ(appDataDir(), "/tmp/xdg-test/Tolvex");
    EXPECT_EQ(oldAppDataDir(), "/tmp/xdg-test/Velmora");
    qunsetenv("XDG_DATA_HOME");
    qputenv("HOME", "/home/someone");
    EXPECT_EQ(appDataDir(), "/home/someone/.local/share/Tolvex");
    qunsetenv("HOME");
    EXPECT_EQ(appDataDir(), "./.local/share/Tolvex");
    qputenv("XDG_DATA_HOME", "relative/path");  // not absolute: ignored
    EXPECT_EQ(appDataDir(), "./.local/share/Tolvex");
}

TEST(DataFolder, OverrideWins) {
    setAppDataDirOverride("/somewhere/else");
    EXPECT_EQ(appDataDir(), "/somewhere/else");
    setAppDataDirOverride("");
    EXPECT_NE(appDataDir(), "/somewhere/else");
}

TEST(DataFolder, OldFolderMovesOnceOnlyWhenNoNewOne) {
    test::TempDataDir data;
    writeTextFile(data.dataParent() + "/Velmora/config.json", "{\"a\":1}");
    EXPECT_EQ(ensureAppDataDir(), data.dataDir());
    EXPECT_EQ(readTextFile(data.dataDir() + "/config.json"), "{\"a\":1}");
    EXPECT_FALSE(dirExists(data.dataParent() + "/Velmora"));

    // With both present nothing moves.
    writeTextFile(data.dataParent() + "/Velmora/other.json", "x");
    ensureAppDataDir();
    EXPECT_TRUE(fileExists(data.dataParent() + "/Velmora/other.json"));
    EXPECT_FALSE(fileExists(data.dataDir() + "/other.json"));
}

TEST(DataFolder, CreatedWhenMissingAndSafeCwdExists) {
    test::TempDataDir data;
    EXPECT_EQ(safeCwd(), QDir::tempPath().toStdString());
    ensureAppDataDir();
    EXPECT_TRUE(dirExists(data.dataDir()));
    EXPECT_EQ(safeCwd(), data.dataDir());
}

TEST(WriteFileAtomic, ReplacesWholeFileAndLeavesNoTemporary) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("f.json").toStdString();
    ASSERT_TRUE(writeFileAtomic(path, "first").ok());
    ASSERT_TRUE(writeFileAtomic(path, "second").ok());
    EXPECT_EQ(readTextFile(path), "second");
    EXPECT_FALSE(fileExists(path + ".tmp~"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(WriteFileAtomic, OwnerOnlyNarrowsAnExistingWideFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("secrets.json").toStdString();
    writeTextFile(path, "old");
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(writeFileAtomic(path, "{}", FileAccess::OwnerOnly).ok());
    EXPECT_EQ(fileMode(path), 0600);
    const std::string fresh = dir.filePath("new.json").toStdString();
    ASSERT_TRUE(writeFileAtomic(fresh, "{}", FileAccess::OwnerOnly).ok());
    EXPECT_EQ(fileMode(fresh), 0600);
}

TEST(WriteFileAtomic, ReportsFailureWithoutTouchingTarget) {
    QTemporaryDir dir;
    const std::string blocker = dir.filePath("file").toStdString();
    writeTextFile(blocker, "x");
    const Status st = writeFileAtomic(blocker + "/inside.json", "y");
    EXPECT_FALSE(st.ok());
    EXPECT_FALSE(st.error().empty());
    EXPECT_EQ(readTextFile(blocker), "x");
}

TEST(IsInsideFolder, RejectsEscapes) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    QDir().mkpath(dir.filePath("ws/sub"));
    QDir().mkpath(dir.filePath("outside"));
    ASSERT_EQ(::symlink(dir.filePath("outside").toUtf8().constData(), dir.filePath("ws/link").toUtf8().constData()), 0);
    const std::string ws = root + "/ws";
    struct Case {
        std::string path;
        bool inside;
    };
    const std::vector<Case> cases = {
        {ws + "/a.json", true},
        {ws + "/sub/new/deeper.json", true},
        {ws, false},
        {ws + "/", false},
        {ws + "/../outside/x.json", false},
        {ws + "/sub/../../x", false},
        {ws + "/link/x.json", false},
        {root + "/wsx/a.json", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isInsideFolder(c.path, ws), c.inside) << c.path;
}

TEST(SamePath, SpellingsOfOneFolder) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    QDir().mkpath(dir.filePath("ws"));
    ASSERT_EQ(::symlink(dir.filePath("ws").toUtf8().constData(), dir.filePath("alias").toUtf8().constData()), 0);
    const std::string ws = root + "/ws";
    struct Case {
        std::string other;
        bool same;
    };
    const std::vector<Case> cases = {
        {ws, true},
        {ws + "/", true},
        {root + "/./ws", true},
        {root + "/alias", true},
        {ws + "/missing/..", true},
        {root + "/wsx", false},
        {root, false},
        {ws + "/sub", false},
    };
    for (const auto& c : cases) EXPECT_EQ(samePath(ws, c.other), c.same) << c.other;
}
