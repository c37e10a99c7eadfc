// The MCP batch editor on a workspace written to disk and kept in a git repository: the limits,
// validation on a copy (a failing operation changes nothing and asks nothing), the dry run that
// leaves every file as it was, the single question, restoring the snapshot when an operation
// fails while applying, the single save, and the open tabs kept in step with the tree.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include "core/json.h"
#include "services/mcp_server/mcp_tools_edit.h"
#include "services/mcp_server/mcp_batch.h"
#include "services/mcp_server/mcp_folders.h"
#include "support/mcp_workspace_fixture.h"
#include "support/peer_process.h"
#include "support/wait.h"

namespace tolvex {
namespace {

// The workspace of support/mcp_workspace_fixture.h, with apply_batch as the tool under test.
class McpBatchTest : public test::McpWorkspaceFixture {
protected:
    // The dryRun member is added only when asked for, so an ordinary batch also checks that a call
    // without it applies for real.
    ToolOut batch(const Json& ops, bool dryRun = false) {
        Json args = {{"collectionId", shopId_}, {"ops", ops}};
        if (dryRun) args["dryRun"] = true;
        return call(args);
    }
    // Sends the arguments exactly as given, which lets a test leave out a member or give it the
    // wrong type. batch() goes through here too.
    ToolOut call(const Json& args) { return tool("apply_batch", args); }
};

// All the cases run one after another on the same workspace, so a change leaked by any of them
// would show in the comparisons at the end. Those look at three places: the questions asked, the
// collection in memory and the files as git sees them.
TEST_F(McpBatchTest, LimitsAndInvalidOperationsChangeNothing) {
    const Json before = shop().toJson();
    const std::string ban = id("Ban"), add = "#add";
    // 1001 entries, one over the limit. A reorder without orderedIds is accepted as an operation,
    // as the run with 1000 further down shows, so the count is the sole reason for this list to
    // fail.
    Json tooMany = Json::array();
    for (int i = 0; i < 1001; ++i) tooMany.push_back(Json{{"op", "reorder"}});
    struct Case {
        Json args;
        std::string failure;
    };
    // No dryRun here: these are real calls. If validation wrongly let one through, it would reach
    // the question and leave an entry in questions_.
    const auto ops = [&](const Json& list) { return Json{{"collectionId", shopId_}, {"ops", list}}; };
    // Builds the whole message around the failing operation's own text. Positions count from 1, so
    // at(3, ...) is the element at index 2.
    const auto at = [](int k, const std::string& text) {
        return "Batch inválido en la op " + std::to_string(k) + ": " + text + " (no se aplicó nada).";
    };
    // Some cases depend on the shape of the tree. Shell holds just an empty subfolder, so it
    // counts as having content while the message reports 0 requests; Users reports 3 because the
    // count goes down into Admin and finds Ban. Folder names match whatever their case and the
    // blanks around the slash, so "users / admin" is Users/Admin. The second delete of Ban fails
    // because the first already removed it from the copy. The bare 7 is no object, so its
    // operation name reads as empty.
    const std::vector<Case> cases = {
        {{{"collectionId", "nope"}, {"ops", Json::array({Json{{"op", "reorder"}}})}}, "No se encontró la colección"},
        {{{"collectionId", shopId_}}, "ops vacío"},
        {ops(Json::array()), "ops vacío"},
        {ops("create_folder"), "ops vacío"},
        {ops(tooMany), "Máximo 1000 ops por batch (llegaron 1001)."},
        // The third operation fails: the first two, already tried on the copy, are not applied.
        {ops(Json::parse(R"([{"op":"create_folder","path":"New"},{"op":"create_request","name":"x","folder":"New"},
                             {"op":"update_request","requestId":"nope"}])")),
         at(3, "update_request: no existe la request \"nope\"")},
        {ops(Json::parse(R"([{"op":"create_request","name":"x","folder":"#nueva"}])")),
         at(1, "La referencia \"#nueva\" no está declarada por un create anterior del mismo batch.")},
        {ops(Json::parse(R"([{"op":"create_request","name":"a","ref":"#add"},{"op":"create_request","name":"b","folder":"#add"}])")),
         at(2, "La referencia \"#add\" es una request, no una carpeta: no puede contener nada.")},
        {ops(Json::parse(R"([{"op":"delete_folder","folder":"Shell"}])")),
         at(1, "La carpeta \"Shell\" tiene contenido (0 requests): decide con moveContentsTo o deleteContents:true.")},
        {ops(Json::parse(R"([{"op":"delete_folder","folder":"Users"}])")),
         at(1, "La carpeta \"Users\" tiene contenido (3 requests): decide con moveContentsTo o deleteContents:true.")},
        {ops(Json::parse(R"([{"op":"delete_folder","folder":"Users","moveContentsTo":"users / admin"}])")),
         at(1, "moveContentsTo no puede ser la misma carpeta ni una de sus subcarpetas.")},
        {ops(Json::parse(R"([{"op":"delete_folder","folder":" / "}])")), at(1, "delete_folder: falta folder")},
        {ops(Json::parse(R"([{"op":"update_folder","folder":"Users"}])")),
         at(1, "update_folder sin nada que cambiar (manda name, description o parent)")},
        {ops(Json::parse(R"([{"op":"update_folder","folder":""}])")), at(1, "update_folder: falta folder")},
        {ops(Json::parse(R"([{"op":"update_folder","folder":"Users","parent":"Admin"}])")),
         at(1, "No se puede mover \"Users\" dentro de sí misma.")},
        {ops(Json::parse(R"([{"op":"update_folder","folder":"Nada","name":"x"}])")),
         at(1, "No existe la carpeta \"Nada\" en \"Shop\".")},
        {ops(Json::parse(R"([{"op":"create_folder","path":" / "}])")), at(1, "create_folder sin path")},
        {ops(Json::parse(R"([{"op":"create_request","name":"  "}])")), at(1, "create_request sin name")},
        {ops(Json::parse(R"([{"op":"create_request","name":"x","auth":{"type":"magic"}}])")),
         at(1, "create_request \"x\": auth.type \"magic\" no existe. Válidos: inherit, noauth, bearer, basic, apikey, oauth2, oauth1")},
        {ops(Json::array({Json{{"op", "move_request"}, {"requestIds", {id("Ping"), id("Admin")}}}})),
         at(1, "move_request: no existe la request \"" + id("Admin") + "\"")},
        {ops(Json::array({Json{{"op", "delete_request"}, {"requestId", ban}}, Json{{"op", "delete_request"}, {"requestId", ban}}})),
         at(2, "delete_request: no existe la request \"" + ban + "\"")},
        {ops(Json::array({Json{{"op", "reorder"}, {"orderedIds", {id("Ping"), id("Ping")}}}})), at(1, "reorder: hay ids repetidos")},
        {ops(Json::array({Json{{"op", "reorder"}, {"folder", "Users"}, {"orderedIds", {id("Ping")}}}})),
         at(1, "reorder: \"" + id("Ping") + "\" no es hijo directo de \"Users\"")},
        {ops(Json::parse(R"([{"op":"rename"}])")), at(1, "op desconocida \"rename\"")},
        {ops(Json::parse(R"([{"op":"reorder"}, 7])")), at(2, "op desconocida \"\"")},
    };
    for (const Case& c : cases) {
        // Cut to 300 characters because the list of 1001 operations would otherwise flood the
        // report of a failure.
        SCOPED_TRACE(c.args.dump().substr(0, 300));
        const ToolOut out = call(c.args);
        // Fatal on purpose: an accepted batch may have changed the workspace, and the cases after
        // it would then fail for a reason that is not theirs.
        ASSERT_TRUE(out.isError) << out.text;
        EXPECT_EQ(out.text, c.failure);
    }
    // Exactly 1000 are accepted.
    tooMany.erase(tooMany.begin());
    // Sent as a dry run so that accepting it asks nothing and writes nothing; a real one would
    // break the three checks below.
    const ToolOut thousand = batch(tooMany, true);
    ASSERT_FALSE(thousand.isError) << thousand.text;
    EXPECT_EQ(thousand.value["ops"], 1000);

    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(shop().toJson(), before);
    EXPECT_EQ(gitChanges(), "");
}

TEST_F(McpBatchTest, WrongArgumentKindFailsTheCallAndChangesNothing) {
    const Json before = shop().toJson();
    // The first operation is valid and the second is wrong just in the type of seq, a text "0"
    // where a number is needed. The text is not converted, and the folder "Nueva" tried before it
    // must not remain.
    const Json ops = Json::array({Json{{"op", "create_folder"}, {"path", "Nueva"}},
                                  Json{{"op", "update_request"}, {"requestId", id("Ping")}, {"seq", "0"}}});
    const ToolOut out = tool("apply_batch", {{"collectionId", shopId_}, {"ops", ops}});
    EXPECT_TRUE(out.isError);
    // The argument check's message ends in its own full stop and is put whole inside the batch's
    // frame, hence the stop before the parenthesis.
    EXPECT_EQ(out.text,
              "Batch inválido en la op 2: El argumento \"seq\" debe ser un número (llegó un texto). (no se aplicó nada).");
    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(shop().toJson(), before);
}

TEST_F(McpBatchTest, DryRunPlansThenTheSameBatchApplies) {
    // Ids are read before anything runs, because the batch renames some of these items and removes
    // others. Operations that use an id go on finding the item after a rename, as with Orders,
    // which becomes Pedidos.
    const std::string ping = id("Ping"), listUsers = id("List users"), getUser = id("Get user"), ban = id("Ban"),
                      order = id("Create order"), orders = id("Orders");
    // The order matters, since each operation sees the result of those before it. "#items" is
    // declared by the first and used by the third and fifth; Users gives its contents to the root
    // before Ban is deleted from there; "catalog / items" is found by path although the batch
    // itself created it. The seventh gives both moveContentsTo and deleteContents, and moving
    // wins.
    const Json ops = Json::array({
        Json{{"op", "create_folder"}, {"path", " Catalog /Items "}, {"description", "d"}, {"ref", "#items"}},
        Json{{"op", "create_folder"}, {"path", "users"}, {"description", "Gente"}},
        Json{{"op", "create_request"}, {"name", " Add item "}, {"folder", "#items"}, {"method", "post"},
             {"url", "http://127.0.0.1/items"}, {"tags", {"a", " b ", ""}}, {"ref", "#add"}},
        Json{{"op", "update_request"}, {"requestId", getUser}, {"name", "Fetch user"}, {"seq", 0}},
        Json{{"op", "move_request"}, {"requestIds", {ping, order}}, {"folder", "#items"}},
        Json{{"op", "update_folder"}, {"folder", orders}, {"name", "Pedidos"}, {"description", "x"}, {"parent", "Catalog"}},
        Json{{"op", "delete_folder"}, {"folder", "Users"}, {"moveContentsTo", "/"}, {"deleteContents", true}},
        Json{{"op", "delete_folder"}, {"folder", "Empty"}, {"deleteContents", true}},
        Json{{"op", "delete_folder"}, {"folder", "Shell"}, {"deleteContents", true}},
        Json{{"op", "delete_request"}, {"requestId", ban}},
        Json{{"op", "reorder"}, {"orderedIds", Json::array()}},
        Json{{"op", "reorder"}, {"folder", "catalog / items"}, {"orderedIds", {order, ping}}},
        Json{{"op", "update_request"}, {"requestId", listUsers}, {"folder", "/"}},
    });
    // One line for each operation, in order, with names and paths already trimmed: " Catalog
    // /Items " is shown as "Catalog / Items". The second line reports a folder that already
    // existed under another case, so no second Users is made.
    const std::vector<std::string> plan = {
        "1. crear carpeta \"Catalog / Items\"",
        "2. carpeta \"users\" (ya existía)",
        "3. crear request \"Add item\" en \"Catalog / Items\"",
        "4. editar request \"Fetch user\"",
        "5. mover 2 request(s) a \"Catalog / Items\"",
        "6. carpeta \"Pedidos\": renombrar a \"Pedidos\", descripción, mover a \"Catalog\"",
        "7. borrar carpeta \"Users\" (moviendo su contenido a la raíz)",
        "8. borrar carpeta \"Empty\" (vacía)",
        "9. borrar carpeta \"Shell\" (BORRANDO sus 0 requests)",
        "10. BORRAR request \"Ban\"",
        "11. reordenar 0 elemento(s) en la raíz",
        "12. reordenar 2 elemento(s) en \"Catalog / Items\"",
        "13. editar request \"List users\"",
    };
    // Folders are written as name[children] and requests as a bare name. Items receives Add item,
    // then Ping and Create order; the reorder names Create order and Ping, which go first, and Add
    // item follows. Emptying Users leaves Fetch user, List users and Admin in the root, and the
    // last operation sends List users to the end.
    const std::string after = "Catalog[Items[Create order,Ping,Add item],Pedidos[]],Fetch user,Admin[],List users";

    const Json before = shop().toJson();
    const ToolOut dry = batch(ops, true);
    ASSERT_FALSE(dry.isError) << dry.text;
    EXPECT_EQ(dry.value["dryRun"], true);
    EXPECT_EQ(dry.value["ops"], 13);
    EXPECT_EQ(dry.value["plan"].get<std::vector<std::string>>(), plan);
    EXPECT_EQ(outline(dry.value["tree"]["items"]), after);
    // Folders are not counted. The workspace starts with five requests, and the batch adds Add
    // item and deletes Ban, so the total is five again.
    EXPECT_EQ(dry.value["tree"]["requests"], 5);
    // Nothing asked, nothing changed, not a byte on disk.
    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(shop().toJson(), before);
    EXPECT_EQ(gitChanges(), "");

    // The very same operations again. They can succeed with the same result only if the dry run
    // left nothing behind, neither folders nor references.
    const ToolOut real = batch(ops);
    ASSERT_FALSE(real.isError) << real.text;
    EXPECT_EQ(real.value["applied"], 13);
    EXPECT_EQ(outline(real.value["tree"]["items"]), after);
    // Still one question after both calls, so it belongs to the real one. Fatal because the next
    // line reads the first element.
    ASSERT_EQ(questions_.size(), 1u);
    // The counts are grouped by kind of operation and add up to the total: 2 + 1 + 2 + 1 + 1 + 3 +
    // 1 + 2 = 13.
    EXPECT_EQ(questions_[0], "apply_batch: Aplicar 13 operaciones en \"Shop\": 2 create_folder, 1 create_request, "
                             "2 update_request, 1 move_request, 1 update_folder, 3 delete_folder, 1 delete_request, 2 reorder.");
    EXPECT_EQ(server_.activity().back().kind, "apply_batch");
    EXPECT_EQ(server_.activity().back().result, "permitido");
    // Items the dry run made got ids of their own.
    EXPECT_NE(dry.value["tree"]["items"][0]["id"], real.value["tree"]["items"][0]["id"]);
    const Item* added = shop().findRequest(id("Add item"));
    ASSERT_TRUE(added);
    // The operation said "post": the method is stored in capitals.
    EXPECT_EQ(added->request->method, "POST");
    // The tags sent were "a", " b " and "": each is trimmed and the one left empty is dropped.
    EXPECT_EQ(added->tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(shop().findFolder(id("Items"))->description, "d");
    EXPECT_EQ(shop().findFolder(id("Pedidos"))->description, "x");
    // Written once, as memory holds it.
    EXPECT_EQ(onDisk(), shop().toJson());
    // This also shows that gitChanges() does notice a write, which gives weight to the empty
    // answers expected after the dry run.
    EXPECT_NE(gitChanges(), "");
}

// Four batches in a row on one workspace: refused, failing halfway, overtaken by a reload, and
// unable to write. Each part starts from the state the previous one left, so their order cannot be
// changed freely.
TEST_F(McpBatchTest, RefusalAndFailureWhileApplyingLeaveTheCollection) {
    const Json before = shop().toJson();
    const Json ops = Json::array({Json{{"op", "create_folder"}, {"path", "Nueva"}},
                                  Json{{"op", "update_request"}, {"requestId", id("Create order")}, {"name", "Renamed"}}});
    decision_ = McpDecision::deny;
    ToolOut out = batch(ops);
    EXPECT_EQ(out.text, "El usuario no autorizó el batch.");
    EXPECT_EQ(shop().toJson(), before);
    EXPECT_EQ(gitChanges(), "");

    // While the question is open the user deletes the request the second operation edits: the
    // first operation is undone and the collection stays as the user left it.
    decision_ = McpDecision::allowOnce;
    Json userLeft;
    // Runs while the question is open, between validation on the copy and the real application.
    // The assertion inside leaves just this function when it fails; userLeft then stays null,
    // which the test checks after the batch.
    duringQuestion_ = [&] {
        Collection& c = shop();
        ASSERT_TRUE(state_.deleteItem(c, *c.findRequest(id("Create order"))).ok());
        userLeft = c.toJson();
    };
    // Read before the batch, because once the request is deleted its name no longer leads to an
    // id.
    const std::string orderId = id("Create order");
    out = batch(ops);
    EXPECT_EQ(out.text, "Batch revertido (falló al aplicar): update_request: no existe la request \"" + orderId + "\"");
    ASSERT_FALSE(userLeft.is_null());
    // Compared with what the user left and not with the state before the question. A snapshot
    // taken before asking would bring the deleted request back.
    EXPECT_EQ(shop().toJson(), userLeft);
    EXPECT_EQ(onDisk(), userLeft);
    // One question for the refused batch and one for the reverted batch: both had passed
    // validation.
    EXPECT_EQ(questions_.size(), 2u);

    // A workspace loaded again during the question (a reload, a pull) fails the batch with nothing
    // written, even though the collection's ids still exist.
    duringQuestion_ = [&] { test::runTask(state_.reloadWorkspace()); };
    // A batch that would otherwise succeed, so the reload during its question is the one reason
    // for it to fail.
    out = batch(Json::array({Json{{"op", "create_folder"}, {"path", "Otra"}}}));
    EXPECT_EQ(out.text, mcp::kReloadedMeanwhile);
    EXPECT_EQ(onDisk(), userLeft);

    // A write that fails puts memory back too: the answer never claims what is not on disk, and
    // the tab of the request the batch would delete stays open.
    duringQuestion_ = nullptr;
    const std::string ping = id("Ping");
    // The open tab is the witness: closing it before the save succeeded would leave the user
    // without the tab of a request that still exists.
    const auto pingTab = state_.openRequest(shop(), *shop().findRequest(ping));
    {
        // The inner braces limit the block to this one batch, so that the checks below run without
        // it.
        const test::WriteBlock blocked = test::WriteBlock::folder(*shop().path);
        out = batch(Json::array({Json{{"op", "delete_request"}, {"requestId", ping}}}));
    }
    // Just the start is compared, because the rest is the text of the write error.
    EXPECT_TRUE(out.text.starts_with("Batch revertido (falló al aplicar): ")) << out.text;
    EXPECT_EQ(shop().toJson(), userLeft);
    EXPECT_EQ(state_.activeTab(), pingTab);
}

// Tabs of requests and folders the batch removes close; edited requests are copied into theirs.
TEST_F(McpBatchTest, AppliedBatchKeepsOpenTabsInStep) {
    Collection& c = shop();
    const std::string ping = id("Ping"), order = id("Create order"), listUsers = id("List users"), ban = id("Ban");
    std::vector<std::shared_ptr<RequestTab>> tabs;
    // The order of this list fixes the indexes used below: tabs[1] is the tab of Create order, the
    // request the batch edits.
    for (const std::string& itemId : {ping, order, listUsers, ban}) {
        tabs.push_back(state_.openRequest(c, *c.findRequest(itemId)));
        state_.promoteTab(tabs.back());
    }
    // Admin lies inside Users, and the batch names just Users. Its tab has to close because the
    // folder goes with its parent.
    const TabPtr adminDoc = state_.openDocTab(c, c.findFolder(id("Admin")));
    state_.promoteTab(adminDoc);
    // Unsaved edits in the tab of the request the batch edits: the stored request wins.
    tabs[1]->update([](RequestData& r) { r.url = "http://127.0.0.1/draft"; });
    // Without a dirty tab at this point, the check for a clean one at the end would prove nothing.
    ASSERT_TRUE(tabs[1]->dirty());

    const ToolOut out = batch(Json::array({Json{{"op", "update_request"}, {"requestId", order}, {"url", "http://127.0.0.1/v2/orders"}},
                                           Json{{"op", "delete_folder"}, {"folder", "Users"}, {"deleteContents", true}}}));
    ASSERT_FALSE(out.isError) << out.text;
    std::vector<std::string> open;
    // The cast leaves out tabs that are not of requests. The documentation tab is looked for
    // separately, by pointer.
    for (const TabPtr& tab : state_.tabsState().tabs())
        if (const auto* r = dynamic_cast<const RequestTab*>(tab.get())) open.push_back(r->itemId);
    EXPECT_EQ(open, (std::vector<std::string>{ping, order}));
    for (const TabPtr& tab : state_.tabsState().tabs()) EXPECT_NE(tab, adminDoc);
    // Read through the pointer kept from the start: the same tab object received the new request,
    // so views holding it stay valid.
    EXPECT_EQ(tabs[1]->request.url, "http://127.0.0.1/v2/orders");
    EXPECT_FALSE(tabs[1]->dirty());
    EXPECT_EQ(onDisk(), shop().toJson());
}

// The reference SDK client over loopback with a bearer token: a dry run, a batch failing at its
// third operation, then the batch applied after the question.
TEST_F(McpBatchTest, ReferenceSdkClientAppliesABatch) {
    if (QStandardPaths::findExecutable("node").isEmpty()) GTEST_SKIP() << "node is not installed";
    const Json good = Json::array({Json{{"op", "create_folder"}, {"path", "Catalog"}, {"ref", "#c"}},
                                   Json{{"op", "move_request"}, {"requestId", id("Ping")}, {"folder", "#c"}}});
    // The failing batch is the good one plus a deletion of an unknown id. Its first two operations
    // are valid, so a partial application would leave a Catalog folder for the next call to find.
    Json bad = good;
    bad.push_back(Json{{"op", "delete_request"}, {"requestId", "nope"}});
    // The order gives the test its meaning: the good batch is applied last, after a dry run and a
    // failure that must both have left the tree as it was.
    const Json calls = Json::array({
        Json{{"name", "apply_batch"}, {"arguments", {{"collectionId", shopId_}, {"ops", good}, {"dryRun", true}}}},
        Json{{"name", "apply_batch"}, {"arguments", {{"collectionId", shopId_}, {"ops", bad}}}},
        Json{{"name", "apply_batch"}, {"arguments", {{"collectionId", shopId_}, {"ops", good}}}},
    });
    const Json seen = test::runSdkTokenClient(server_, calls);
    ASSERT_FALSE(seen.contains("error")) << seen.dump();
    ASSERT_EQ(seen["calls"].size(), 3u);
    EXPECT_FALSE(seen["calls"][0]["isError"].get<bool>());
    // The tool's result travels as text that itself holds JSON, so it is parsed a second time.
    EXPECT_EQ(Json::parse(seen["calls"][0]["text"].get<std::string>())["plan"],
              Json::parse(R"(["1. crear carpeta \"Catalog\"","2. mover 1 request(s) a \"Catalog\""])"));
    EXPECT_TRUE(seen["calls"][1]["isError"].get<bool>());
    EXPECT_EQ(seen["calls"][1]["text"], "Batch inválido en la op 3: delete_request: no existe la request \"nope\" (no se aplicó nada).");
    EXPECT_FALSE(seen["calls"][2]["isError"].get<bool>()) << seen["calls"][2]["text"];
    // Of the three calls just the last one reaches the user: a dry run and an invalid batch ask
    // nothing.
    EXPECT_EQ(questions_.size(), 1u);
    // Ping has moved out of the root into Catalog, which was added at the end; the other folders
    // keep their order and contents.
    EXPECT_EQ(outline(Json::parse(seen["calls"][2]["text"].get<std::string>())["tree"]["items"]),
              "Users[List users,Get user,Admin[Ban]],Empty[],Shell[Inner[]],Orders[Create order],Catalog[Ping]");
    EXPECT_EQ(onDisk(), shop().toJson());
}

// The engine alone, as the single structural tools use it.
TEST(McpBatchOpTest, ReferencesAndPlacement) {
    Collection c;
    c.name = "C";
    c.items.push_back(Item::newRequest("a", RequestData{}));
    c.items.push_back(Item::newRequest("b", RequestData{}));
    // Copies of the ids, not references into the items: the operations below move elements around
    // in the vector.
    const std::string a = c.items[0].id, b = c.items[1].id;
    // The map belongs to the caller and is passed to each operation. That is how a reference
    // declared by one call is known to the next.
    mcp::BatchRefs refs;
    // The path creates both F and G, but the item returned, and the one "#g" stands for, is the
    // last folder of the path.
    const auto made = mcp::applyBatchOp(c, Json{{"op", "create_folder"}, {"path", "F / G"}, {"ref", "#g"}}, refs);
    ASSERT_TRUE(made.item);
    EXPECT_EQ(made.item->name, "G");
    EXPECT_EQ(mcp::batchFolderRef(c, std::string(" #g "), refs), c.findFolder(made.item->id));
    // Null stands for the root, not for a folder that was not found; an unknown reference throws,
    // as checked below.
    EXPECT_EQ(mcp::batchFolderRef(c, std::string("/"), refs), nullptr);
    // A folder's id is accepted as well as its path. F is at index 2, behind the two requests.
    EXPECT_EQ(mcp::batchFolderRef(c, c.items[2].id, refs), &c.items[2]);
    // seq 0 without a folder: to the top of its own list; with "/" to the end of the root.
    mcp::applyBatchOp(c, Json{{"op", "update_request"}, {"requestId", b}, {"seq", 0}}, refs);
    EXPECT_EQ(c.items[0].id, b);
    // The list goes from a, b, F to b, a, F with seq 0, and then to a, F, b. The item returned
    // must point to the request's new place, since the old position now holds another one.
    const auto moved = mcp::applyBatchOp(c, Json{{"op", "update_request"}, {"requestId", b}, {"folder", "/"}}, refs);
    EXPECT_EQ(c.items.back().id, b);
    EXPECT_EQ(moved.item, &c.items.back());
    EXPECT_EQ(c.items[0].id, a);
    // A later declaration replaces the earlier one.
    mcp::applyBatchOp(c, Json{{"op", "create_folder"}, {"path", "H"}, {"ref", "#g"}}, refs);
    mcp::applyBatchOp(c, Json{{"op", "create_request"}, {"name", "n"}, {"folder", "#g"}}, refs);
    const Item* h = mcp::batchFolderRef(c, std::string("H"), refs);
    ASSERT_TRUE(h);
    ASSERT_EQ(h->items.size(), 1u);
    EXPECT_EQ(h->items[0].name, "n");
    // A fresh map: the reference is unknown again.
    mcp::BatchRefs fresh;
    // References are not kept inside the collection: folder H is still there, yet "#g" means
    // nothing without the map that recorded it.
    EXPECT_THROW(mcp::batchFolderRef(c, std::string("#g"), fresh), mcp::OpError);
    // Restoring puts the tree back and keeps the collection's id.
    const Json snapshot = c.toJson();
    const std::string idBefore = c.id;
    // Both the items and the name are spoilt, so the restore has to bring back more than the tree.
    c.items.clear();
    c.name = "x";
    mcp::restoreCollection(c, snapshot);
    EXPECT_EQ(c.toJson(), snapshot);
    EXPECT_EQ(c.id, idBefore);
}

}  // namespace
}  // namespace tolvex
