#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "core/platform_probes.h"
#include "support/temp_dirs.h"

using namespace tolvex;

namespace {

std::string script(const QTemporaryDir& dir, const char* name, const std::string& body) {
    const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
    test::writeTextFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

}  // namespace

class HostGitProbe : public ::testing::Test {
protected:
    void TearDown() override { VxPlatform::resetForTests(); }
    QTemporaryDir dir;
};

TEST_F(HostGitProbe, NonZeroExitCountsAsAbsentAndStaysCached) {
    const std::string failing = script(dir, "git", "exit 3");
    VxPlatform::resetForTests(failing.c_str());
    EXPECT_FALSE(VxPlatform::hostGit());
    // "Installing" git afterwards changes nothing until the program restarts.
    script(dir, "git", "exit 0");
    EXPECT_FALSE(VxPlatform::hasGit());
}

TEST_F(HostGitProbe, WorkingGitAndMissingProgram) {
    const std::string ok = script(dir, "git-ok", "echo 'git version 9'; exit 0");
    VxPlatform::resetForTests(ok.c_str());
    EXPECT_TRUE(VxPlatform::hostGit());
    VxPlatform::resetForTests("/nonexistent/git");
    EXPECT_FALSE(VxPlatform::hostGit());
}

TEST_F(HostGitProbe, HungGitTimesOutAsAbsent) {
    const std::string hung = script(dir, "git-hung", "exec sleep 30");
    VxPlatform::resetForTests(hung.c_str(), 200);
    EXPECT_FALSE(VxPlatform::hostGit());
}

TEST(PerfLogSpan, ReturnsTheActionResult) {
    EXPECT_EQ(PerfLog::span("x", [] { return 41 + 1; }), 42);
    EXPECT_THROW(PerfLog::span("x", []() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
}
