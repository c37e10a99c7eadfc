// The MCP tools that edit collections, folders, requests and the active environment, on a
// workspace written to disk and kept in a git repository: each tool's exact file changes, the
// policies "always", "block" and "ask", a reload while the question is open, an update with one
// refused field, and open tabs kept in step with the tree.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStandardPaths>

#include <map>

#include "core/json.h"
#include "services/mcp_server/mcp_tools_edit.h"
#include "state/request_tab.h"
#include "support/mcp_workspace_fixture.h"

namespace tolvex {
namespace {

// The shared workspace plus the environments "Dev" and "Prod" and a second collection "Spare"
// holding one request.
class McpEditTest : public test::McpWorkspaceFixture {
protected:
    // Runs during the fixture's set-up. The files written here have to be part of the git base,
    // because tests expect gitChanges() to be empty before a tool has changed something.
    void seedExtra() override {
        for (const char* name : {"Dev", "Prod"}) {
            Environment env;
            env.name = name;
            ASSERT_TRUE(Storage::saveEnvironment(root_.path(), env).ok());
            // Ids are collected in seed order, so envIds_[0] is "Dev" and envIds_[1] is "Prod" in
            // every test below.
            envIds_.push_back(env.id);
        }
        Collection spare;
        spare.name = "Spare";
        spare.items.push_back(request("Probe", "/probe"));
        spareId_ = spare.id;
        // Only the ids outlive this function, because the local collection is written to disk and
        // dropped. Tests reach the loaded copy through spare() and probeId_.
        probeId_ = spare.items[0].id;
        ASSERT_TRUE(Storage::saveCollection(root_.path(), spare).ok());
    }
    // Looks the collection up again on each call instead of keeping a pointer, which a reload or a
    // deletion would leave dangling. Gives null once "Spare" is deleted, and one case checks
    // exactly that.
    Collection* spare() { return state_.collectionById(spareId_); }
    // Makes the changes so far the new base of gitChanges().
    void commitAll() {
        // -A stages deletions and new files as well as edits, so the next status starts from
        // nothing.
        test::git(root_.path(), {"add", "-A"});
        // Some steps change no file, such as set_environment or creating a folder that exists.
        // Without --allow-empty git would refuse to commit after them.
        test::git(root_.path(), {"commit", "-q", "--allow-empty", "-m", "step"});
    }
    // Everything the tools may change, from memory.
    Json memory() {
        // Collections are compared in full, but environments by name only, so a change to the
        // contents of an environment would not show here. With no active environment, "active" is
        // null.
        Json all = Json::array();
        for (const Collection& c : state_.collections()) all.push_back(c.toJson());
        Json envs = Json::array();
        for (const Environment& e : state_.environments()) envs.push_back(e.name);
        return Json{{"collections", all}, {"environments", envs},
                    {"active", state_.selectedEnv() ? Json(state_.selectedEnv()->name) : Json()}};
    }
    // gitChanges() with the id part of file and folder names left out: names in this workspace
    // are unique, and the ids are new on every run.
    std::string namedChanges() {
        static const QRegularExpression idPart("-[0-9a-f]{12}(?=[/.])");
        return QString::fromStdString(gitChanges()).remove(idPart).toStdString();
    }
    // Item ids in tab order, so a comparison catches a tab that moved as well as one that closed.
    // Tabs of other types fail the cast and are skipped.
    std::vector<std::string> openRequestIds() {
        std::vector<std::string> open;
        for (const TabPtr& tab : state_.tabsState().tabs())
            if (const auto* r = dynamic_cast<const RequestTab*>(tab.get())) open.push_back(r->itemId);
        return open;
    }

    // Filled by seedExtra() in the order "Dev", "Prod".
    std::vector<std::string> envIds_;
    std::string spareId_, probeId_;
};

// Policy "always": each tool changes exactly the files it should, memory and disk agree.
TEST_F(McpEditTest, EachToolWritesExactlyItsFiles) {
    AppConfig::setMcpWritePolicy("always");
    // Resolved by name before the first case runs, because later cases rename "Ping" to "Pong" and
    // "Users" to "People", and a lookup by the old name would then fail. The ids survive renames
    // and moves.
    const std::string ping = id("Ping"), ban = id("Ban"), users = id("Users"), orders = id("Orders");
    // One step of a sequence. Each case works on the tree the previous ones left, so adding,
    // removing or moving a case changes the file lists expected after it.
    struct Case {
        std::string tool;
        Json args;
        std::string changes;  // git status --porcelain afterwards
        // Runs after the call and before the file checks. A failed ASSERT inside it leaves only
        // the lambda, so the loop still goes on to compare the files.
        std::function<void(const Json& answer)> check;
    };
    // A position is stored in each item's own file, so shifting siblings rewrites them. Taking
    // "Ban" out of "Admin" (null folder means the root) moves "Add" from place 1 to 0 and modifies
    // Add.json. Then seq 0 puts "Ban" first and pushes the six other root items back, giving seven
    // modified files. Finally seq 99 with folder "Orders" is cut to the end of that folder, and
    // the same six move forward again.
    const std::vector<Case> cases = {
        {"set_environment", {{"environmentId", envIds_[1]}}, "",
         [&](const Json& a) {
             // The active environment is not part of what git tracks here, so the expected change
             // list is empty and only the answer and the state show the effect. The next case
             // passes "id" instead of "environmentId" and is accepted too.
             EXPECT_EQ(a, (Json{{"active", "Prod"}, {"id", envIds_[1]}}));
             EXPECT_EQ(state_.selectedEnv()->id, envIds_[1]);
         }},
        {"set_environment", {{"id", envIds_[0]}}, "", [&](const Json& a) { EXPECT_EQ(a["active"], "Dev"); }},
        {"set_environment", {{"environmentId", " NoNe "}}, "",
         [&](const Json& a) {
             // " NoNe " is trimmed and compared without regard to case, and clears the selection.
             // The answer then has no "id" key, only a null "active".
             EXPECT_EQ(a, (Json{{"active", nullptr}}));
             EXPECT_EQ(state_.selectedEnv(), nullptr);
         }},
        {"create_request", {{"collectionId", shopId_}, {"name", "Nueva request"}, {"method", " get "}, {"url", ""}},
         "?? collections/Shop/Nueva_request.json\n",
         [&](const Json& a) {
             EXPECT_EQ(a["name"], "Nueva request");
             // A request without a folder goes to the end of the root, so no sibling shifts and
             // one new file is the whole change. The space in the name becomes "_" in the file
             // name.
             const Item& made = shop().items.back();
             EXPECT_EQ(made.id, a["requestId"]);
             // " get " is trimmed and put in capitals. An empty url is accepted as long as the
             // argument is present.
             EXPECT_EQ(made.request->method, "GET");
         }},
        {"create_request",
         {{"collectionId", shopId_}, {"name", "Add"}, {"method", "post"}, {"url", "http://127.0.0.1/add"},
          {"folder", "users / admin"}, {"tags", {" x ", ""}}},
         "?? collections/Shop/Users/Admin/Add.json\n",
         [&](const Json& a) {
             // The folder was given as "users / admin": each part is matched without regard to
             // case, and the spaces around the slash are ignored.
             const Item* made = shop().findRequest(a["requestId"].get<std::string>());
             // Guards the dereferences below, since a wrong id in the answer would make the lookup
             // return null.
             ASSERT_TRUE(made);
             EXPECT_EQ(made->request->method, "POST");
             // " x " is trimmed and the empty tag is dropped, so two tags sent leave one stored.
             EXPECT_EQ(made->tags, std::vector<std::string>{"x"});
             EXPECT_EQ(shop().findFolder(id("Admin"))->items.back().id, made->id);
         }},
        {"update_request", {{"collectionId", shopId_}, {"requestId", ping}, {"url", "http://127.0.0.1/v2/ping"}, {"name", "Pong"}},
         " D collections/Shop/Ping.json\n?? collections/Shop/Pong.json\n",
         [&](const Json& a) {
             // The file name follows the request's name, so a rename shows as one deleted and one
             // untracked file. The new file has not been staged yet, so git does not pair the two
             // as a rename. The id in the answer stays the one that was sent.
             EXPECT_EQ(a, (Json{{"ok", true}, {"requestId", ping}}));
             EXPECT_EQ(shop().findRequest(ping)->request->url, "http://127.0.0.1/v2/ping");
             EXPECT_EQ(shop().findRequest(ping)->name, "Pong");
         }},
        {"update_request", {{"collectionId", shopId_}, {"requestId", ban}, {"folder", nullptr}},
         " M collections/Shop/Users/Admin/Add.json\n D collections/Shop/Users/Admin/Ban.json\n?? collections/Shop/Ban.json\n",
         [&](const Json&) { EXPECT_EQ(shop().items.back().id, ban); }},
        {"update_request", {{"collectionId", shopId_}, {"requestId", ban}, {"seq", 0}},
         " M collections/Shop/Ban.json\n M collections/Shop/Empty/folder.json\n M collections/Shop/Nueva_request.json\n"
         " M collections/Shop/Orders/folder.json\n M collections/Shop/Pong.json\n M collections/Shop/Shell/folder.json\n"
         " M collections/Shop/Users/folder.json\n",
         [&](const Json&) { EXPECT_EQ(shop().items.front().id, ban); }},
        {"update_request", {{"collectionId", shopId_}, {"requestId", ban}, {"seq", 99}, {"folder", "Orders"}},
         " D collections/Shop/Ban.json\n M collections/Shop/Empty/folder.json\n M collections/Shop/Nueva_request.json\n"
         " M collections/Shop/Orders/folder.json\n M collections/Shop/Pong.json\n M collections/Shop/Shell/folder.json\n"
         " M collections/Shop/Users/folder.json\n?? collections/Shop/Orders/Ban.json\n",
         [&](const Json&) { EXPECT_EQ(shop().findFolder(orders)->items.back().id, ban); }},
        {"create_folder", {{"collectionId", shopId_}, {"path", " Docs // Guides "}},
         "?? collections/Shop/Docs/Guides/folder.json\n?? collections/Shop/Docs/folder.json\n",
         [&](const Json& a) {
             // " Docs // Guides " splits into "", "Docs" and "Guides" variants around the slashes;
             // the empty part is dropped, the others are trimmed and joined again with " / ".
             EXPECT_EQ(a["path"], "Docs / Guides");
             // Lists every level that had to be made, outermost first, each with its full path.
             // When the path exists already, as in the next case, the list is empty.
             EXPECT_EQ(a["created"], Json::array({"Docs", "Docs / Guides"}));
         }},
        // The whole path exists: nothing is written.
        {"create_folder", {{"collectionId", shopId_}, {"path", "Docs/Guides"}}, "",
         [&](const Json& a) { EXPECT_EQ(a["created"], Json::array()); }},
        {"delete_request", {{"collectionId", shopId_}, {"requestId", ban}}, " D collections/Shop/Orders/Ban.json\n",
         [&](const Json& a) { EXPECT_EQ(a, (Json{{"ok", true}, {"deleted", "Ban"}})); }},
        {"update_collection", {{"collectionId", shopId_}, {"description", "Tienda"}, {"auth", {{"type", "bearer"}, {"token", "{{tok}}"}}}},
         " M collections/Shop/collection.json\n",
         [&](const Json& a) {
             // Description and auth of a collection live in collection.json, so no request or
             // folder file is touched.
             EXPECT_EQ(a, (Json{{"ok", true}, {"collectionId", shopId_}}));
             EXPECT_EQ(shop().description, "Tienda");
             EXPECT_EQ(shop().auth.type, "bearer");
         }},
        {"update_folder", {{"collectionId", shopId_}, {"folder", "Users"}, {"preRequest", "pm.x = 1"}, {"name", "People"}},
         " D collections/Shop/Users/Admin/Add.json\n D collections/Shop/Users/Admin/folder.json\n"
         " D collections/Shop/Users/Get_user.json\n D collections/Shop/Users/List_users.json\n D collections/Shop/Users/folder.json\n"
         "?? collections/Shop/People/Admin/Add.json\n?? collections/Shop/People/Admin/folder.json\n"
         "?? collections/Shop/People/Get_user.json\n?? collections/Shop/People/List_users.json\n?? collections/Shop/People/folder.json\n",
         [&](const Json& a) {
             // The folder was named by its old name, but the answer gives its id, which the rename
             // keeps. The directory is named after the folder, so all five files beneath it show
             // as deleted under "Users" and untracked under "People".
             EXPECT_EQ(a, (Json{{"ok", true}, {"collectionId", shopId_}, {"folderId", users}}));
             EXPECT_EQ(shop().findFolder(users)->name, "People");
             EXPECT_EQ(shop().findFolder(users)->preRequest, "pm.x = 1");
         }},
        {"delete_folder", {{"collectionId", shopId_}, {"folder", "Shell"}, {"deleteContents", true}},
         " M collections/Shop/Docs/folder.json\n M collections/Shop/Nueva_request.json\n M collections/Shop/Orders/folder.json\n"
         " D collections/Shop/Shell/Inner/folder.json\n D collections/Shop/Shell/folder.json\n",
         [&](const Json& a) {
             EXPECT_EQ(a, (Json{{"ok", true}}));
             // deleteContents removes the nested folder as well, and id() gives an empty string
             // for a name it cannot find. Only the siblings behind "Shell" ("Orders", "Nueva
             // request" and "Docs") move up and are rewritten.
             EXPECT_EQ(id("Inner"), "");
         }},
        {"reorder", {{"collectionId", shopId_}, {"orderedIds", {orders, ping}}},
         " M collections/Shop/Empty/folder.json\n M collections/Shop/Orders/folder.json\n M collections/Shop/People/folder.json\n"
         " M collections/Shop/Pong.json\n",
         [&](const Json&) {
             // The listed ids go to the front in the order given. "People" and "Empty" are pushed
             // behind them and rewritten, while "Nueva request" and "Docs", which stood behind
             // "Orders", keep their places and so do not appear among the changes.
             EXPECT_EQ(shop().items[0].id, orders);
             EXPECT_EQ(shop().items[1].id, ping);
         }},
        {"create_collection", Json::object(), "?? collections/Nueva_colecci_n/collection.json\n",
         [&](const Json& a) {
             // Without a name the tool uses this default. In the directory name the space and the
             // "ó" each become one "_", hence "Nueva_colecci_n".
             EXPECT_EQ(a["name"], "Nueva colección");
             EXPECT_TRUE(state_.collectionById(a["id"].get<std::string>()));
         }},
        {"delete_collection", {{"collectionId", spareId_}}, " D collections/Spare/Probe.json\n D collections/Spare/collection.json\n",
         [&](const Json& a) {
             EXPECT_EQ(a, (Json{{"ok", true}, {"deleted", "Spare"}}));
             EXPECT_EQ(spare(), nullptr);
         }},
    };
    // Order within the loop matters: the answer is checked first, then the files against the last
    // commit, and only then does the commit reset the base for the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.args.dump());
        const ToolOut out = tool(c.tool, c.args);
        // Ends the whole test, since the later cases build on the result of this one.
        ASSERT_FALSE(out.isError) << out.text;
        c.check(out.value);
        EXPECT_EQ(namedChanges(), c.changes);
        // Compares Shop's files with Shop in memory after every step, even when the step worked on
        // another collection or on the environment.
        EXPECT_EQ(onDisk(), shop().toJson());
        // Without this the next case would also see the changes of the ones before it.
        commitAll();
    }
    // Checked once for the whole sequence: under "always" not one call may have put a question.
    EXPECT_TRUE(questions_.empty());
}

// One call of each tool, for the policy and reload cases: every one would change the workspace.
std::vector<std::pair<std::string, Json>> editCallsOfEachTool(const std::string& shop, const std::string& spare,
                                                               const std::string& ping, const std::string& env) {
    // The calls are independent only while nothing is applied. Run for real in this order,
    // delete_request would remove "Ping" before reorder names it, so a test that applies them has
    // to replace that deletion. In the reorder call "/" stands for the root.
    return {
        {"set_environment", {{"environmentId", env}}},
        {"create_request", {{"collectionId", shop}, {"name", "Add"}, {"method", "GET"}, {"url", "http://127.0.0.1/add"}}},
        {"update_request", {{"collectionId", shop}, {"requestId", ping}, {"url", "http://127.0.0.1/v2"}}},
        {"create_folder", {{"collectionId", shop}, {"path", "Docs"}}},
        {"delete_request", {{"collectionId", shop}, {"requestId", ping}}},
        {"create_collection", {{"name", "Extra"}}},
        {"delete_collection", {{"collectionId", spare}}},
        {"update_collection", {{"collectionId", shop}, {"description", "d"}}},
        {"update_folder", {{"collectionId", shop}, {"folder", "Users"}, {"description", "d"}}},
        {"delete_folder", {{"collectionId", shop}, {"folder", "Empty"}}},
        {"reorder", {{"collectionId", shop}, {"orderedIds", {ping}}, {"folder", "/"}}},
    };
}

// Expected refusal text for each edit tool. Some tools share a text, so the text alone does not
// identify the tool.
std::string editRefusal(const std::string& tool) {
    static const std::map<std::string, std::string> texts = {
        {"set_environment", "El usuario no autorizó cambiar el environment."},
        {"create_request", "El usuario no autorizó crear la request."},
        {"update_request", "El usuario no autorizó editar la request."},
        {"create_folder", "El usuario no autorizó crear la carpeta."},
        {"delete_request", "El usuario no autorizó borrar la request."},
        {"create_collection", "El usuario no autorizó crear la colección."},
        {"delete_collection", "El usuario no autorizó borrar la colección."},
        {"update_collection", "El usuario no autorizó la edición."},
        {"update_folder", "El usuario no autorizó la edición."},
        {"delete_folder", "El usuario no autorizó la operación."},
        {"reorder", "El usuario no autorizó la operación."},
    };
    // at() throws for a tool missing from the table, so a tool added to the calls above without
    // its text fails the test instead of matching an empty string.
    return texts.at(tool);
}

// "block" refuses without asking, "ask" with a denial refuses after the question: both leave
// memory and every file as they were.
TEST_F(McpEditTest, RefusedToolsChangeNothing) {
    const Json before = memory();
    const auto calls = editCallsOfEachTool(shopId_, spareId_, id("Ping"), envIds_[0]);
    // Both policies run on the same workspace. That works because the checks at the end of each
    // round prove that it is still in its first state.
    for (const std::string policy : {"block", "ask"}) {
        AppConfig::setMcpWritePolicy(policy);
        // Only "ask" gets as far as this decision. Under "block" the refusal comes first, which
        // the question count below confirms.
        decision_ = McpDecision::deny;
        // Keeps the count below per policy instead of adding up over both rounds.
        questions_.clear();
        for (const auto& [name, args] : calls) {
            SCOPED_TRACE(policy + " " + name);
            const ToolOut out = tool(name, args);
            ASSERT_TRUE(out.isError);
            EXPECT_EQ(out.text, editRefusal(name));
        }
        // "ask" must put one question per call, eleven in all, and "block" none.
        EXPECT_EQ(questions_.size(), policy == "ask" ? calls.size() : 0u);
        EXPECT_EQ(memory(), before);
        EXPECT_EQ(gitChanges(), "");
    }
    // The last call was denied by the user, and the activity log has to record it as a denial and
    // not as an ordinary error.
    EXPECT_EQ(server_.activity().back().result, "denegado");
}

// The questions as the user reads them; allowSession lets later writes through without asking,
// but not a tool of another capability.
TEST_F(McpEditTest, AskShowsTheChangeAndSessionConsentCoversWritesOnly) {
    AppConfig::setMcpWritePolicy("ask");
    // Needed for the run_request step at the end, which must be asked about under its own policy.
    AppConfig::setMcpExecPolicy("ask");
    decision_ = McpDecision::deny;
    const auto calls = editCallsOfEachTool(shopId_, spareId_, id("Ping"), envIds_[0]);
    // The answers are ignored because the recorded questions are what counts. Each denial leaves
    // the workspace as it was, so the names and counts in the texts do not depend on the calls
    // before.
    for (const auto& [name, args] : calls) (void)tool(name, args);
    (void)tool("set_environment", {{"environmentId", "none"}});
    (void)tool("delete_folder", {{"collectionId", shopId_}, {"folder", "Users"}, {"deleteContents", true}});
    // Thirteen questions: one for each of the eleven calls and two variants, clearing the
    // environment and deleting a folder with its contents. The count of 3 for "Users" includes
    // nested requests: "Get user", "List users" and "Ban" inside "Admin".
    const std::vector<std::string> expected = {
        "set_environment: Cambiar el environment activo a \"Dev\"",
        "create_request: Crear \"Add\" (GET) en \"Shop\"",
        "update_request: Editar \"Ping\" en \"Shop\"",
        "create_folder: Crear la carpeta \"Docs\" en \"Shop\"",
        "delete_request: BORRAR la request \"Ping\" de \"Shop\"",
        "create_collection: Crear la colección \"Extra\"",
        "delete_collection: BORRAR la colección completa \"Spare\"",
        "update_collection: Editar la colección \"Shop\" (docs, auth y scripts del ámbito)",
        "update_folder: Editar la carpeta \"Users\" (docs, auth y scripts del ámbito)",
        "delete_folder: Borrar carpeta \"Empty\" (vacía) en \"Shop\"",
        "reorder: Reordenar 1 elemento(s) en la raíz en \"Shop\"",
        "set_environment: Quitar el environment activo (Sin ambiente)",
        "delete_folder: ⚠️ DESTRUCTIVO: Borrar carpeta \"Users\" (BORRANDO sus 3 requests) en \"Shop\"",
    };
    // The comparison covers order and number too, so a call that asked twice or not at all fails
    // here.
    EXPECT_EQ(questions_, expected);
    EXPECT_EQ(gitChanges(), "");

    questions_.clear();
    // The first folder is allowed for the session, and then the decision is switched to deny. If
    // the second folder or the collection edit asked again, it would be refused, so their success
    // shows that the consent was reused.
    decision_ = McpDecision::allowSession;
    ASSERT_FALSE(tool("create_folder", {{"collectionId", shopId_}, {"path", "A"}}).isError);
    decision_ = McpDecision::deny;
    ASSERT_FALSE(tool("create_folder", {{"collectionId", shopId_}, {"path", "B"}}).isError);
    ASSERT_FALSE(tool("update_collection", {{"collectionId", shopId_}, {"description", "d"}}).isError);
    // Only the folder "A" led to a question.
    EXPECT_EQ(questions_.size(), 1u);
    // An "exec" tool is still asked about.
    const ToolOut run = tool("run_request", {{"collectionId", shopId_}, {"requestId", id("Ping")}});
    // The decision is still deny, so the error together with the second question shows that the
    // consent given for writes did not reach this tool.
    EXPECT_TRUE(run.isError);
    EXPECT_EQ(questions_.size(), 2u);
    EXPECT_TRUE(questions_.back().starts_with("run_request")) << questions_.back();
    EXPECT_NE(id("A"), "");
    EXPECT_NE(id("B"), "");
    EXPECT_EQ(onDisk(), shop().toJson());
}

// A reload while the question is open: the tool fails and writes nothing, even though the ids
// it read are still there after the reload.
TEST_F(McpEditTest, ReloadDuringTheQuestionFailsWithNothingWritten) {
    AppConfig::setMcpWritePolicy("ask");
    decision_ = McpDecision::allowOnce;
    // Runs the reload to its end while the tool is waiting for the user's answer, so the tool
    // resumes on freshly loaded collections. Pointers it took before the question would no longer
    // be valid.
    duringQuestion_ = [this] { test::runTask(state_.reloadWorkspace()); };
    // The ids are read once, before the first reload. They are stored in the files and so stay
    // good for all later rounds.
    const auto calls = editCallsOfEachTool(shopId_, spareId_, id("Ping"), envIds_[0]);
    for (const auto& [name, args] : calls) {
        SCOPED_TRACE(name);
        // Taken anew in each round, because every call triggers one more reload.
        const int loads = state_.loadSeq();
        const Json before = memory();
        const ToolOut out = tool(name, args);
        // Proves that the question was reached and the reload really happened. Otherwise the error
        // below could come from an earlier check.
        EXPECT_EQ(state_.loadSeq(), loads + 1);
        ASSERT_TRUE(out.isError);
        EXPECT_EQ(out.text, mcp::kReloadedMeanwhile);
        // The reload reads the same files back, so memory has to match exactly, including the
        // active environment.
        EXPECT_EQ(memory(), before);
    }
    EXPECT_EQ(gitChanges(), "");
}

// Targets removed while the question is open are found missing: nothing is written for them.
TEST_F(McpEditTest, TargetsGoneDuringTheQuestionFailCleanly) {
    AppConfig::setMcpWritePolicy("ask");
    decision_ = McpDecision::allowOnce;
    const std::string ping = id("Ping");
    // The change made while the question is open removes the target for real, from memory and from
    // disk, and the tool must notice that after the user has allowed it.
    struct Case {
        std::string tool;
        Json args;
        std::function<void()> meanwhile;
        std::string failure;
    };
    // Each case removes its own target: first "Ping", then the collection "Spare", then the
    // environment "Prod". The third names its environment by name, so finding it before the
    // question is not enough.
    const std::vector<Case> cases = {
        {"update_request", {{"collectionId", shopId_}, {"requestId", ping}, {"url", "http://x"}},
         [&] { ASSERT_TRUE(state_.deleteItem(shop(), *shop().findRequest(ping)).ok()); }, "No se encontró la request"},
        {"update_collection", {{"collectionId", spareId_}, {"description", "d"}},
         [&] { ASSERT_TRUE(state_.deleteCollection(*spare()).ok()); }, "No se encontró la colección"},
        {"set_environment", {{"environmentName", "Prod"}},
         [&] { ASSERT_TRUE(state_.deleteEnvironment(*state_.findEnvironment(envIds_[1])).ok()); },
         "No se encontró el environment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        // Has to be replaced for every case. Left in place, the first action would look up "Ping"
        // again after it was deleted and dereference null.
        duringQuestion_ = c.meanwhile;
        const ToolOut out = tool(c.tool, c.args);
        ASSERT_TRUE(out.isError);
        EXPECT_EQ(out.text, c.failure);
    }
    EXPECT_EQ(onDisk(), shop().toJson());
    // A null result means that the collection is gone from disk. Saving the edit after the
    // deletion would have brought it back.
    EXPECT_EQ(onDisk(spareId_), Json());
    // The deleted environment must not end up selected through the id found before the question.
    EXPECT_EQ(state_.selectedEnv(), nullptr);
}

// One refused field (wherever it comes in the order of checks) leaves the request untouched in
// memory and on disk: a later save has nothing half-changed to write.
TEST_F(McpEditTest, UpdateRequestWithOneBadFieldChangesNothing) {
    AppConfig::setMcpWritePolicy("always");
    const std::string getUser = id("Get user");
    // The open tab holds its own copy of the request, which the refused calls must leave alone as
    // well.
    const auto tab = state_.openRequest(shop(), *shop().findRequest(getUser));
    const Json before = memory();
    struct Case {
        // Merged over a set of valid changes, so each call carries exactly one field that is
        // refused.
        Json extra;
        std::string failure;
    };
    // The two cases fail at different checks, one on the auth type and one on the target folder. A
    // tool that applied fields as it went would leave the name or url changed in at least one of
    // them.
    const std::vector<Case> cases = {
        {{{"auth", {{"type", "magic"}}}}, "auth.type \"magic\" no existe. Válidos: inherit, noauth, bearer, basic, apikey, oauth2, oauth1"},
        {{{"folder", "Nada"}}, "No existe la carpeta \"Nada\" en \"Shop\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra.dump());
        Json args = {{"collectionId", shopId_}, {"requestId", getUser}, {"name", "Renamed"}, {"method", "DELETE"},
                     {"url", "http://127.0.0.1/changed"}, {"tags", {"t"}}, {"seq", 0}};
        // update() adds the keys of extra to the valid arguments and would replace a key present
        // in both.
        args.update(c.extra);
        const ToolOut out = tool("update_request", args);
        ASSERT_TRUE(out.isError);
        EXPECT_EQ(out.text, c.failure);
        // Compares everything and not just this request, so a changed position among its siblings,
        // from seq 0, would show too.
        EXPECT_EQ(memory(), before);
        EXPECT_EQ(tab->request.url, "http://127.0.0.1/users/1");
    }
    // A later, unrelated save writes nothing of the refused call.
    ASSERT_FALSE(tool("create_folder", {{"collectionId", shopId_}, {"path", "Later"}}).isError);
    // Looked up only after the save, since creating a folder may change the containers that hold
    // the items.
    const Item* stored = shop().findRequest(getUser);
    EXPECT_EQ(stored->name, "Get user");
    EXPECT_EQ(stored->request->method, "GET");
    EXPECT_EQ(onDisk(), shop().toJson());
}

// An open tab of an updated request shows the new URL; tabs of requests the tools remove close.
TEST_F(McpEditTest, OpenTabsFollowTheTools) {
    AppConfig::setMcpWritePolicy("always");
    const std::string ping = id("Ping"), ban = id("Ban"), listUsers = id("List users"), order = id("Create order");
    // Shared ownership keeps the tab objects alive after the workspace closes them, so the test
    // can still read them.
    std::vector<std::shared_ptr<RequestTab>> tabs;
    for (const std::string& itemId : {ping, ban, listUsers, order}) {
        tabs.push_back(state_.openRequest(shop(), *shop().findRequest(itemId)));
        // Each tab is promoted before the next one is opened. The lists below rely on all five
        // being open side by side.
        state_.promoteTab(tabs.back());
    }
    tabs.push_back(state_.openRequest(*spare(), *spare()->findRequest(probeId_)));
    state_.promoteTab(tabs.back());
    // Unsaved edits in the tab: the stored request wins.
    tabs[0]->update([](RequestData& r) { r.url = "http://127.0.0.1/draft"; });

    ASSERT_FALSE(tool("update_request", {{"collectionId", shopId_}, {"requestId", ping}, {"url", "http://127.0.0.1/v2/ping"}}).isError);
    EXPECT_EQ(tabs[0]->request.url, "http://127.0.0.1/v2/ping");
    // The draft url is replaced and not merged, so the tab matches the stored request again and
    // counts as clean.
    EXPECT_FALSE(tabs[0]->dirty());

    ASSERT_FALSE(tool("delete_request", {{"collectionId", shopId_}, {"requestId", ban}}).isError);
    // Only the tab of "Ban" closes, and the remaining four keep their order.
    EXPECT_EQ(openRequestIds(), (std::vector<std::string>{ping, listUsers, order, probeId_}));
    // Moves a folder in the tree only: no tab closes, and the tab order does not follow the tree
    // order.
    ASSERT_FALSE(tool("reorder", {{"collectionId", shopId_}, {"orderedIds", {id("Orders")}}}).isError);
    EXPECT_EQ(openRequestIds(), (std::vector<std::string>{ping, listUsers, order, probeId_}));
    ASSERT_FALSE(tool("delete_folder", {{"collectionId", shopId_}, {"folder", "Users"}, {"deleteContents", true}}).isError);
    // Deleting "Users" closes the tab of a request inside it, although the call named only the
    // folder.
    EXPECT_EQ(openRequestIds(), (std::vector<std::string>{ping, order, probeId_}));
    ASSERT_FALSE(tool("delete_collection", {{"collectionId", spareId_}}).isError);
    // The tab of "Probe" goes with its collection, while the tabs of Shop's requests stay.
    EXPECT_EQ(openRequestIds(), (std::vector<std::string>{ping, order}));
    EXPECT_EQ(onDisk(), shop().toJson());
}

// Checks before the question: a failing one asks nothing and changes nothing.
TEST_F(McpEditTest, FailedChecksAskNothing) {
    AppConfig::setMcpWritePolicy("ask");
    const Json before = memory();
    struct Case {
        std::string tool;
        Json args;
        std::string failure;
    };
    // Several rows fix what is checked first or what counts as a match. create_request with an
    // unknown collection reports the collection although its other arguments are missing too. The
    // id of the folder "Users" is not accepted as a request. The path " / " has no parts left
    // after trimming and counts as missing. "Ban" sits in Users/Admin, so it is no direct child of
    // the root and cannot be reordered there.
    const std::vector<Case> cases = {
        {"set_environment", {{"environmentName", "Nope"}}, "No se encontró el environment"},
        {"create_request", {{"collectionId", "nope"}}, "No se encontró la colección"},
        {"update_request", {{"collectionId", shopId_}, {"requestId", id("Users")}}, "No se encontró la request"},
        {"create_folder", {{"collectionId", shopId_}, {"path", " / "}}, "Falta la ruta (path)"},
        {"delete_request", {{"collectionId", shopId_}}, "No se encontró la request"},
        {"delete_collection", {{"collectionId", "nope"}}, "No se encontró la colección"},
        {"update_folder", {{"collectionId", shopId_}}, "Falta la carpeta (folder)"},
        {"update_folder", {{"collectionId", shopId_}, {"folder", "Nada"}}, "No existe la carpeta \"Nada\" en \"Shop\"."},
        {"delete_folder", {{"collectionId", shopId_}, {"folder", "Users"}},
         "La carpeta \"Users\" tiene contenido (3 requests): decide con moveContentsTo o deleteContents:true."},
        {"reorder", {{"collectionId", shopId_}, {"orderedIds", {id("Ban")}}}, "reorder: \"" + id("Ban") + "\" no es hijo directo de la raíz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        const ToolOut out = tool(c.tool, c.args);
        ASSERT_TRUE(out.isError);
        // Only the text is compared in the loop. That none of these calls asked is settled by the
        // count after it.
        EXPECT_EQ(out.text, c.failure);
    }
    // The authorisation of update_collection is read after the question; refused, it changes nothing.
    decision_ = McpDecision::allowOnce;
    // "X" would be a valid new name. It must not be applied when the auth beside it is refused.
    const ToolOut badAuth = tool("update_collection", {{"collectionId", shopId_}, {"name", "X"}, {"auth", {{"type", "magic"}}}});
    EXPECT_TRUE(badAuth.isError);
    // One question in the whole test: this call's own. It therefore also proves that the ten
    // failing calls above asked nothing.
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_EQ(memory(), before);
    EXPECT_EQ(gitChanges(), "");
}

// The reference SDK client with policy "always": every tool over streamable HTTP, then exactly
// the expected files changed.
TEST_F(McpEditTest, ReferenceSdkClientRunsEachTool) {
    // The client is a node program, so without node on the path the test is skipped and not
    // failed.
    if (QStandardPaths::findExecutable("node").isEmpty()) GTEST_SKIP() << "node is not installed";
    AppConfig::setMcpWritePolicy("always");
    Json calls = Json::array();
    // The shared delete_request is left out because it removes "Ping", which reorder needs later
    // and whose edit should be visible among the changed files. A deletion of "Ban" at the end
    // takes its place.
    for (const auto& [name, args] : editCallsOfEachTool(shopId_, spareId_, id("Ping"), envIds_[0]))
        if (name != "delete_request") calls.push_back(Json{{"name", name}, {"arguments", args}});
    calls.push_back(Json{{"name", "delete_request"}, {"arguments", {{"collectionId", shopId_}, {"requestId", id("Ban")}}}});
    const Json seen = test::runSdkTokenClient(server_, calls);
    // "error" is a failure of the client run as a whole. Failures of single tools are in each
    // call's own "isError".
    ASSERT_FALSE(seen.contains("error")) << seen.dump();
    ASSERT_EQ(seen["calls"].size(), calls.size());
    for (const Json& call : seen["calls"]) EXPECT_FALSE(call["isError"].get<bool>()) << call.dump();
    EXPECT_TRUE(questions_.empty());
    // The sum of all calls, since nothing is committed in between. "Orders" and "Shell" were not
    // edited themselves: they stood behind "Empty" and moved up when it was deleted.
    EXPECT_EQ(namedChanges(),
              " D collections/Shop/Empty/folder.json\n M collections/Shop/Orders/folder.json\n M collections/Shop/Ping.json\n"
              " M collections/Shop/Shell/folder.json\n D collections/Shop/Users/Admin/Ban.json\n M collections/Shop/Users/folder.json\n"
              " M collections/Shop/collection.json\n D collections/Spare/Probe.json\n D collections/Spare/collection.json\n"
              "?? collections/Extra/collection.json\n?? collections/Shop/Add.json\n?? collections/Shop/Docs/folder.json\n");
    EXPECT_EQ(onDisk(), shop().toJson());
    // The selection leaves no trace in git, so it is checked in the state.
    EXPECT_EQ(state_.selectedEnv()->name, "Dev");
}

// Through the reference SDK client: null leaves a field as it is, a method is never empty, and
// create_request without its required arguments is refused; none of the refusals asks anything.
TEST_F(McpEditTest, SdkClientNullKeepsFieldsAndRequiredArgumentsAreChecked) {
    if (QStandardPaths::findExecutable("node").isEmpty()) GTEST_SKIP() << "node is not installed";
    AppConfig::setMcpWritePolicy("ask");
    const std::string ping = id("Ping");
    // Only the first call can succeed. In the third, absent arguments are named in the refusal,
    // and in the fourth a null name counts as absent. In the fifth the method is present but
    // empty, so it gets the same text as the blank one in the second call and not the one about
    // missing arguments.
    const Json calls = Json::array({
        Json{{"name", "update_request"},
             {"arguments", {{"collectionId", shopId_}, {"requestId", ping}, {"method", nullptr}, {"url", nullptr},
                            {"name", nullptr}, {"description", "Comprueba que vive"}}}},
        Json{{"name", "update_request"}, {"arguments", {{"collectionId", shopId_}, {"requestId", ping}, {"method", "  "}}}},
        Json{{"name", "create_request"}, {"arguments", {{"collectionId", shopId_}, {"name", "Sin nada"}}}},
        Json{{"name", "create_request"},
             {"arguments", {{"collectionId", shopId_}, {"name", nullptr}, {"method", "get"}, {"url", "http://127.0.0.1/x"}}}},
        Json{{"name", "create_request"},
             {"arguments", {{"collectionId", shopId_}, {"name", "Vacía"}, {"method", ""}, {"url", "http://127.0.0.1/x"}}}},
    });
    const Json seen = test::runSdkTokenClient(server_, calls);
    ASSERT_FALSE(seen.contains("error")) << seen.dump();
    ASSERT_EQ(seen["calls"].size(), calls.size());
    EXPECT_FALSE(seen["calls"][0]["isError"].get<bool>()) << seen["calls"][0].dump();
    const std::vector<std::string> refusals = {
        mcp::kEmptyMethod,
        "Faltan argumentos obligatorios: \"method\", \"url\" (create_request necesita collectionId, name, method y url).",
        "Faltan argumentos obligatorios: \"name\" (create_request necesita collectionId, name, method y url).",
        mcp::kEmptyMethod,
    };
    // Call 0 is the one that succeeds, so refusals[i] belongs to call i + 1.
    for (size_t i = 0; i < refusals.size(); ++i) {
        EXPECT_TRUE(seen["calls"][i + 1]["isError"].get<bool>()) << seen["calls"][i + 1].dump();
        EXPECT_EQ(seen["calls"][i + 1]["text"], refusals[i]);
    }
    // The question comes from the first call. The test sets no decision_, so it relies on the
    // fixture's default letting that edit through.
    EXPECT_EQ(questions_, std::vector<std::string>{"update_request: Editar \"Ping\" en \"Shop\""});
    const Item* stored = shop().findRequest(ping);
    ASSERT_NE(stored, nullptr);
    // Name, method and url were sent as null and must still hold their first values, while the
    // description from the same call is stored.
    EXPECT_EQ(stored->name, "Ping");
    EXPECT_EQ(stored->request->method, "GET");
    EXPECT_EQ(stored->request->url, "http://127.0.0.1/ping");
    EXPECT_EQ(stored->request->description, "Comprueba que vive");
    // One modified file and no deleted one also shows that the null name did not cause a rename.
    EXPECT_EQ(namedChanges(), " M collections/Shop/Ping.json\n");
    EXPECT_EQ(onDisk(), shop().toJson());
}

// Arguments of the wrong JSON kind are the call's own tool failure, named by field and kind and
// answered before any question; in a batched message the other calls get their answers, each
// under its own id.
TEST_F(McpEditTest, SdkClientWrongArgumentKindsAreToolErrorsInsideABatch) {
    if (QStandardPaths::findExecutable("node").isEmpty()) GTEST_SKIP() << "node is not installed";
    AppConfig::setMcpWritePolicy("ask");
    const Json before = memory();
    // Two valid calls enclose four bad ones, so the last answer shows that the failures before it
    // did not stop the batch. In apply_batch the first op is valid and the second is not, which
    // tests that nothing of the group is applied.
    const Json batch = Json::array({
        Json{{"name", "list_collections"}},
        Json{{"name", "list_requests"}, {"arguments", {{"limit", "abc"}}}},
        Json{{"name", "create_request"},
             {"arguments", {{"collectionId", shopId_}, {"name", "H"}, {"method", "GET"}, {"url", "http://127.0.0.1/h"},
                            {"headers", {{"Accept", "text/plain"}}}}}},
        Json{{"name", "update_request"}, {"arguments", {{"collectionId", shopId_}, {"requestId", id("Ping")}, {"seq", "1"}}}},
        Json{{"name", "apply_batch"},
             {"arguments", {{"collectionId", shopId_},
                            {"ops", Json::array({Json{{"op", "create_folder"}, {"path", "Z"}},
                                                 Json{{"op", "update_request"}, {"requestId", id("Ping")},
                                                      {"pathVars", "id=1"}}})}}}},
        Json{{"name", "list_requests"}, {"arguments", {{"collectionId", shopId_}, {"limit", 1}}}},
    });
    // The client gets two entries, the batch as one message and a single call after it, so the
    // result has two entries as well.
    const Json calls = Json::array({Json{{"batch", batch}},
                                    Json{{"name", "list_requests"}, {"arguments", {{"offset", -3}}}}});
    const Json seen = test::runSdkTokenClient(server_, calls);
    ASSERT_FALSE(seen.contains("error")) << seen.dump();
    ASSERT_EQ(seen["calls"].size(), 2u) << seen.dump();
    const Json& answers = seen["calls"][0]["batch"];
    ASSERT_EQ(answers.size(), batch.size()) << seen.dump();
    // The id has to match the position: 900000 for the first answer and 900005 for the sixth. An
    // answer given under another call's id fails here.
    for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i]["id"], 900000 + static_cast<int>(i)) << answers[i];
    EXPECT_FALSE(answers[0]["isError"].get<bool>()) << answers[0];
    // A tool's result travels as text that holds JSON, so it is parsed again. The two entries are
    // "Shop" and "Spare".
    EXPECT_EQ(Json::parse(answers[0]["text"].get<std::string>()).size(), 2u);
    // The op number in the last text counts from 1, so "op 2" is the update_request with pathVars.
    const std::vector<std::string> failures = {
        "El argumento \"limit\" debe ser un número (llegó un texto).",
        "El argumento \"headers\" debe ser una lista (llegó un objeto).",
        "El argumento \"seq\" debe ser un número (llegó un texto).",
        "Batch inválido en la op 2: El argumento \"pathVars\" debe ser una lista (llegó un texto). (no se aplicó nada).",
    };
    // Answer 0 is the valid list_collections call, hence the shift by one.
    for (size_t i = 0; i < failures.size(); ++i) {
        EXPECT_TRUE(answers[i + 1]["isError"].get<bool>()) << answers[i + 1];
        EXPECT_EQ(answers[i + 1]["text"], failures[i]);
    }
    EXPECT_FALSE(answers[5]["isError"].get<bool>()) << answers[5];
    // The call asked for a limit of 1, yet total is 5: it counts all requests of Shop, nested ones
    // included, and not just the page returned.
    EXPECT_EQ(Json::parse(answers[5]["text"].get<std::string>())["total"], 5);
    // A single call too: a tool error the agent can read, not a transport failure.
    EXPECT_TRUE(seen["calls"][1]["isError"].get<bool>());
    // -3 is of the right kind but out of range, so it gets its own text instead of the one about
    // kinds.
    EXPECT_EQ(seen["calls"][1]["text"], "El argumento \"offset\" no puede ser negativo (llegó -3).");

    EXPECT_TRUE(questions_.empty());
    // Also shows that the folder "Z" from the refused apply_batch was not created.
    EXPECT_EQ(memory(), before);
    EXPECT_EQ(gitChanges(), "");
    // The single call came last. Its entry shows that a call refused for its arguments is still
    // logged, under its tool name and as an error.
    EXPECT_EQ(server_.activity().back().kind, "list_requests");
    EXPECT_EQ(server_.activity().back().result, "error");
}

}  // namespace
}  // namespace tolvex
