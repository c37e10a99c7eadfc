#pragma once
// A test with a fresh repository on branch "main" in a temporary folder, the host-git backend
// bound to it, and the small steps tests take on it with the git CLI.
#include <gtest/gtest.h>

#include <string>

#include "l10n/strings.h"
#include "services/git/git_service.h"
#include "services/storage/app_config.h"
#include "support/git_fixture.h"
#include "support/temp_dirs.h"

namespace tolvex::test {

class GitRepoTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig::resetForTests();
        setStringsLocale("en");
        setGitIdentity();
        git(repo(), {"init", "-q", "-b", "main"});
    }
    std::string repo() const { return folder.path(); }
    void write(const std::string& relative, const std::string& text) { writeTextFile(folder.file(relative), text); }
    void commitAll(const std::string& message) {
        git(repo(), {"add", "-A"});
        git(repo(), {"commit", "-q", "-m", message});
    }

    TempDataDir data;
    TempWorkspace folder;
    GitService api{folder.path(), {}};
};

}  // namespace tolvex::test
