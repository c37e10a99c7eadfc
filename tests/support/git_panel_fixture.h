#pragma once
// The git panel's tests over a real repository with a local bare remote: a port that answers the
// panel's questions from a script, and a workspace repository on "main" with three committed
// files, pushed to a bare "origin".
#include <QCoreApplication>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "services/storage/storage.h"
#include "support/git_fixture.h"
#include "support/pane_fixture.h"
#include "support/run_task.h"
#include "support/wait.h"
#include "ui/git/git_panel_controller.h"

namespace tolvex::test {


// Answers the panel's questions from a script and records what was asked.
class GitScriptPort : public GitPanelPort {
public:
    QString tr(const char* en, const char*) const override { return QString::fromUtf8(en); }
    void toast(const QString& message) override { toasts.push_back(message); }
    QCoro::Task<bool> confirm(QString message, QString title, QString) override {
        asked.push_back(title + QStringLiteral(": ") + message);
        co_return nextAnswer();
    }
    QCoro::Task<bool> confirmDestructive(QString message, QString title, QString label, int hold) override {
        asked.push_back(title + QStringLiteral(": ") + message);
        labels.push_back(label);
        holds.push_back(hold);
        co_return nextAnswer();
    }
    QCoro::Task<std::optional<QString>> prompt(QString title, QString, QString initial) override {
        asked.push_back(title);
        initials.push_back(initial);
        co_return promptAnswer;
    }
    QCoro::Task<GitSwitchChoice> askSwitch(QString title, QString message) override {
        asked.push_back(title + QStringLiteral(": ") + message);
        co_return switchChoice;
    }
    QCoro::Task<bool> confirmCommit(const GitCommitConfirm& details) override {
        commits.push_back(details);
        co_return nextAnswer();
    }

    bool nextAnswer() {
        if (answers.empty()) return true;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }

    std::vector<QString> toasts;
    std::vector<QString> asked;
    std::vector<QString> labels;
    std::vector<int> holds;
    std::vector<QString> initials;
    std::vector<GitCommitConfirm> commits;
    std::deque<bool> answers;
    std::optional<QString> promptAnswer;
    GitSwitchChoice switchChoice = GitSwitchChoice::plain;
};

// The workspace folder is a repository on "main" with three committed files, pushed to a bare
// "origin"; the panel's controller runs over the real application state.
class GitPanelFixture : public PaneFixture {
protected:
    void SetUp() override {
        setStringsLocale("en");
        setGitIdentity();
        git({"init", "-q", "-b", "main"});
        ASSERT_TRUE(Storage::ensureLayout(ws.path()).ok());
        for (const char* f : {"a.txt", "b.txt", "c.txt"}) write(f, "one\n");
        git({"add", "-A"});
        git({"commit", "-q", "-m", "first"});
        git({"remote", "add", "origin", remote.url()});
        git({"push", "-q", "-u", "origin", "main"});
        openAndShow();
        settle();
    }
    void TearDown() override {
        controller.reset();
        closeViewAndTabs(nullptr);
        state.gitState().dispose();
    }
    std::string git(const std::vector<std::string>& args) { return tolvex::test::git(ws.path(), args); }
    void write(const std::string& relative, const std::string& text) { writeTextFile(ws.file(relative), text); }
    void settle() {
        waitUntil([&] { return !state.gitState().busy; });
        runTask(state.refreshGitStatus());
    }
    // A fresh controller that has read the repository.
    GitPanelController& panel() {
        controller = std::make_unique<GitPanelController>(state, port);
        controller->start();
        runTask(controller->load());
        return *controller;
    }
    const GitBranch* branchNamed(const std::string& name) {
        for (const GitBranch& b : controller->branches)
            if (b.name == name) return &b;
        return nullptr;
    }

    BareRemote remote;
    GitScriptPort port;
    std::unique_ptr<GitPanelController> controller;
};

}  // namespace tolvex::test
