#pragma once
// An MCP server over a workspace written to disk and kept in a git repository, for the tests of
// the tools that change it: git shows exactly which files a call touched, and a scripted
// confirmation hook records each question and answers with `decision_`.
//
// "Shop": Ping at the top; Users (List users, Get user, Admin (Ban)); Empty; Shell (Inner, empty);
// Orders (Create order).
#include <gtest/gtest.h>

#include <QProcess>

#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "services/mcp_server/mcp_service.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/git_fixture.h"
#include "support/mcp_call.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

namespace tolvex::test {

class McpWorkspaceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig::resetForTests();
        ASSERT_TRUE(Storage::ensureLayout(root_.path()).ok());
        Collection shop;
        shop.name = "Shop";
        shop.items.push_back(request("Ping", "/ping"));
        Item users = Item::newFolder("Users");
        users.items.push_back(request("List users", "/users"));
        users.items.push_back(request("Get user", "/users/1"));
        Item admin = Item::newFolder("Admin");
        admin.items.push_back(request("Ban", "/ban"));
        users.items.push_back(std::move(admin));
        shop.items.push_back(std::move(users));
        shop.items.push_back(Item::newFolder("Empty"));
        Item shell = Item::newFolder("Shell");
        shell.items.push_back(Item::newFolder("Inner"));
        shop.items.push_back(std::move(shell));
        Item orders = Item::newFolder("Orders");
        orders.items.push_back(request("Create order", "/orders"));
        shop.items.push_back(std::move(orders));
        shopId_ = shop.id;
        ASSERT_TRUE(Storage::saveCollection(root_.path(), shop).ok());
        seedExtra();
        setGitIdentity();
        git(root_.path(), {"init", "-q", "-b", "main"});
        git(root_.path(), {"add", "-A"});
        git(root_.path(), {"commit", "-q", "-m", "seed"});
        Storage::resetDiskCache();
        runTask(state_.openWorkspace(root_.path()));
        ASSERT_FALSE(state_.collections().empty());
        ASSERT_FALSE(runTask(server_.start(&state_, 0)));
        server_.confirmHook = [this](const std::string& tool, const std::string& description) -> QCoro::Task<McpDecision> {
            questions_.push_back(tool + ": " + description);
            if (duringQuestion_) duringQuestion_();
            co_return decision_;
        };
    }
    void TearDown() override {
        runTask(server_.stop());
        EXPECT_TRUE(waitForGitChildren()) << "a git program still runs in the workspace";
    }

    // More files written before the seed commit (environments, other collections).
    virtual void seedExtra() {}

    static Item request(const std::string& name, const std::string& path) {
        RequestData r;
        r.url = "http://127.0.0.1" + path;
        return Item::newRequest(name, r);
    }
    Collection& shop() {
        for (Collection& c : state_.collections())
            if (c.id == shopId_) return c;
        return state_.collections().front();
    }
    std::string id(const std::string& name) {
        std::string found;
        shop().forEachItem([&](const Item& item) {
            if (item.name == name) found = item.id;
        });
        return found;
    }
    // The tree as names, folders with their children in brackets.
    static std::string outline(const Json& nodes) {
        std::string out;
        for (const Json& node : nodes) {
            if (!out.empty()) out += ",";
            out += node["name"].get<std::string>();
            if (node["type"] == "folder") out += "[" + outline(node["items"]) + "]";
        }
        return out;
    }
    // Changed or new files of the workspace, as git sees them.
    std::string gitChanges() {
        QProcess proc;
        proc.setWorkingDirectory(QString::fromStdString(root_.path()));
        proc.start("git", {"status", "--porcelain", "--untracked-files=all"});
        proc.waitForFinished(60000);
        return proc.readAllStandardOutput().toStdString();
    }
    // The collection as stored on disk now (null when its file is gone).
    Json onDisk(const std::string& collectionId = {}) {
        const std::string wanted = collectionId.empty() ? shopId_ : collectionId;
        Storage::resetDiskCache();
        const Workspace ws = Storage::load(root_.path());
        for (const Collection& c : ws.collections)
            if (c.id == wanted) return c.toJson();
        return Json();
    }

    using ToolOut = McpToolOut;
    ToolOut tool(const std::string& name, const Json& args) { return callMcpTool(server_, name, args); }

    TempDataDir data_;
    TempWorkspace root_;
    AppState state_;
    McpService server_;
    std::string shopId_;
    std::vector<std::string> questions_;
    McpDecision decision_ = McpDecision::allowOnce;
    std::function<void()> duringQuestion_;
};

}  // namespace tolvex::test
