// The machinery the MCP tools stand on: folder paths and placement, request fields read from
// tool arguments and the masked request view, and the specification download.
#include <gtest/gtest.h>

#include <atomic>

#include "core/json.h"
#include "services/mcp_server/mcp_folders.h"
#include "services/mcp_server/mcp_fetch_spec.h"
#include "services/mcp_server/mcp_request_fields.h"
#include "support/held_reply.h"
#include "support/loopback_server.h"
#include "support/run_task.h"

namespace tolvex {
namespace {

// ---- folder paths ----

Item& mcpToolsAddFolder(std::vector<Item>& items, const std::string& name) {
    items.push_back(Item::newFolder(name));
    return items.back();
}

// API/Users, Admin/Users, and a request at the root.
Collection mcpToolsTree() {
    Collection c;
    c.name = "Shop";
    Item& api = mcpToolsAddFolder(c.items, "API");
    mcpToolsAddFolder(api.items, "Users").items.push_back(Item::newRequest("list", RequestData{}));
    Item& admin = mcpToolsAddFolder(c.items, "Admin");
    mcpToolsAddFolder(admin.items, "Users");
    RequestData post;
    post.method = "POST";
    c.items.push_back(Item::newRequest("root", post));
    return c;
}

TEST(McpFolders, NormalisesPaths) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {" / // ", ""},
        {"/API//Users/", "API / Users"},
        {"  API  /  Users  ", "API / Users"},
        {"API / Users", "API / Users"},
        {"a/b/c", "a / b / c"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(mcp::normPath(in), want) << in;
}

TEST(McpFolders, ListsFoldersDepthFirstWithPaths) {
    Collection c = mcpToolsTree();
    std::vector<std::string> paths;
    for (const auto& [folder, path] : mcp::allFolders(c.items)) paths.push_back(path);
    EXPECT_EQ(paths, (std::vector<std::string>{"API", "API / Users", "Admin", "Admin / Users"}));
    Item* users = &c.items[1].items[0];
    EXPECT_EQ(mcp::folderPathOf(c, users), "Admin / Users");
    Item stray = Item::newFolder("Gone");
    EXPECT_EQ(mcp::folderPathOf(c, &stray), "Gone");
}

TEST(McpFolders, ResolvesByPathCaseNameAndId) {
    const std::string ambiguous =
        "Hay 2 carpetas llamadas \"Users\" en \"Shop\": \"API / Users\", \"Admin / Users\". "
        "Repite la llamada con la ruta completa.";
    struct Case {
        std::optional<std::string> text;
        bool addTopUsers;
        std::string wantPath;  // "" with no error: the root
        std::string wantError;
    };
    const std::vector<Case> cases = {
        {std::nullopt, false, "", ""},
        {"   ", false, "", ""},
        {"/", false, "", ""},
        {"API / Users", false, "API / Users", ""},
        {"api/users", false, "API / Users", ""},
        {"admin", false, "Admin", ""},
        {"Users", false, "", ambiguous},
        {"Nope", false, "", "No existe la carpeta \"Nope\" en \"Shop\"."},
        {"API / Nope", false, "", "No existe la carpeta \"API / Nope\" en \"Shop\"."},
        {"Users", true, "Users", ""},
        {"users/", true, "Users", ""},
    };
    for (const Case& k : cases) {
        Collection c = mcpToolsTree();
        if (k.addTopUsers) mcpToolsAddFolder(c.items, "Users");
        const mcp::FolderLookup got = mcp::resolveFolder(c, k.text);
        const std::string label = k.text.value_or("(none)");
        EXPECT_EQ(got.error.value_or(""), k.wantError) << label;
        EXPECT_EQ(got.folder ? mcp::folderPathOf(c, got.folder) : std::string(), k.wantPath) << label;
    }
}

TEST(McpFolders, SameNamedSiblingsMakeFullPathsMissingAndNamesAmbiguous) {
    Collection c;
    c.name = "Twins";
    mcpToolsAddFolder(mcpToolsAddFolder(c.items, "A").items, "B");
    mcpToolsAddFolder(mcpToolsAddFolder(c.items, "A").items, "B");
    EXPECT_EQ(mcp::resolveFolder(c, std::string("A / B")).error.value_or(""),
              "No existe la carpeta \"A / B\" en \"Twins\".");
    EXPECT_EQ(mcp::resolveFolder(c, std::string("B")).error.value_or(""),
              "Hay 2 carpetas llamadas \"B\" en \"Twins\": \"A / B\", \"A / B\". Repite la llamada con la ruta completa.");
    // A folder id names one of them without doubt.
    const std::string secondId = c.items[1].items[0].id;
    EXPECT_EQ(mcp::resolveFolder(c, secondId).folder, &c.items[1].items[0]);
}

TEST(McpFolders, EnsuresPathsCreatingOnlyWhatIsMissing) {
    Collection c = mcpToolsTree();
    mcp::EnsuredFolder got = mcp::ensureFolderPath(c, "/api/ USERS /Active");
    EXPECT_EQ(got.created, (std::vector<std::string>{"api / USERS / Active"}));
    ASSERT_NE(got.folder, nullptr);
    EXPECT_EQ(mcp::folderPathOf(c, got.folder), "API / Users / Active");
    EXPECT_TRUE(got.folder->isFolder());

    got = mcp::ensureFolderPath(c, "New/Deep/Leaf");
    EXPECT_EQ(got.created, (std::vector<std::string>{"New", "New / Deep", "New / Deep / Leaf"}));
    EXPECT_EQ(c.items.back().name, "New");
    EXPECT_EQ(mcp::folderPathOf(c, got.folder), "New / Deep / Leaf");
}

TEST(McpFolders, FindsContainsAndDetaches) {
    Collection c = mcpToolsTree();
    Item* users = mcp::findItemById(c, c.items[0].items[0].id);
    ASSERT_NE(users, nullptr);
    EXPECT_TRUE(users->isFolder());
    Item* list = mcp::findItemById(c, users->items[0].id);
    EXPECT_EQ(mcp::containerOf(c, list), &users->items);
    EXPECT_EQ(mcp::containerOf(c, &c.items[2]), &c.items);
    EXPECT_EQ(mcp::findItemById(c, "missing"), nullptr);
    Item stray = Item::newFolder("x");
    EXPECT_EQ(mcp::containerOf(c, &stray), nullptr);
    EXPECT_FALSE(mcp::detach(c.items, &stray));
    EXPECT_TRUE(mcp::detach(c.items, list));
    EXPECT_TRUE(c.items[0].items[0].items.empty());
}

TEST(McpFolders, MovesWithClampedPositions) {
    auto names = [](const std::vector<Item>& items) {
        std::vector<std::string> out;
        for (const Item& i : items) out.push_back(i.name);
        return out;
    };
    struct Case {
        std::optional<long long> seq;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {2, {"b", "c", "a"}},
        {99, {"b", "c", "a"}},
        {-5, {"a", "b", "c"}},
        {1, {"b", "a", "c"}},
        {std::nullopt, {"b", "c", "a"}},
    };
    for (const Case& k : cases) {
        Collection c;
        Item& f = mcpToolsAddFolder(c.items, "F");
        for (const char* n : {"a", "b", "c"}) f.items.push_back(Item::newRequest(n, RequestData{}));
        Item* moved = mcp::moveItem(c, &c.items[0].items[0], &c.items[0], k.seq);
        EXPECT_EQ(moved->name, "a");
        EXPECT_EQ(names(c.items[0].items), k.want) << k.seq.value_or(-100);
    }
}

TEST(McpFolders, MoveRefusesFolderIntoItselfAndFindsShiftedTargets) {
    Collection c = mcpToolsTree();
    Item* api = &c.items[0];
    Item* inner = &api->items[0];
    try {
        mcp::moveItem(c, api, inner, std::nullopt);
        ADD_FAILURE() << "moved into its own subfolder";
    } catch (const mcp::OpError& e) {
        EXPECT_STREQ(e.what(), "No se puede mover \"API\" dentro de sí misma.");
    }
    EXPECT_THROW(mcp::moveItem(c, api, api, std::nullopt), mcp::OpError);
    Item stray = Item::newRequest("lost", RequestData{});
    try {
        mcp::moveItem(c, &stray, nullptr, std::nullopt);
        ADD_FAILURE() << "moved an item outside the tree";
    } catch (const mcp::OpError& e) {
        EXPECT_STREQ(e.what(), "\"lost\" ya no está en el árbol.");
    }
    // The target follows the moved item in the same list: erasing shifts it, the move must not.
    mcp::moveItem(c, &c.items[0].items[0], nullptr, std::nullopt);
    EXPECT_EQ(c.items.back().name, "Users");
    mcp::moveItem(c, &c.items[0], &c.items[1], 0);  // API into Admin
    ASSERT_EQ(c.items[0].name, "Admin");
    EXPECT_EQ(c.items[0].items[0].name, "API");
    mcp::moveItem(c, &c.items[0].items[0], nullptr, 0);  // back to the root, first
    EXPECT_EQ(c.items[0].name, "API");
}

TEST(McpFolders, TreeJsonCountsAndOrdersKeys) {
    const Collection c = mcpToolsTree();
    const Json tree = mcp::treeJson(c);
    EXPECT_EQ(compactJson(tree),
              compactJson(Json{{"collectionId", c.id},
                               {"name", "Shop"},
                               {"requests", 2},
                               {"items",
                                Json::array({Json{{"type", "folder"},
                                                  {"id", c.items[0].id},
                                                  {"name", "API"},
                                                  {"requests", 1},
                                                  {"items", Json::array({Json{{"type", "folder"},
                                                                              {"id", c.items[0].items[0].id},
                                                                              {"name", "Users"},
                                                                              {"requests", 1},
                                                                              {"items", Json::array({Json{
                                                                                            {"type", "request"},
                                                                                            {"id", c.items[0].items[0].items[0].id},
                                                                                            {"name", "list"},
                                                                                            {"method", "GET"}}})}}})}},
                                             Json{{"type", "folder"},
                                                  {"id", c.items[1].id},
                                                  {"name", "Admin"},
                                                  {"requests", 0},
                                                  {"items", Json::array({Json{{"type", "folder"},
                                                                              {"id", c.items[1].items[0].id},
                                                                              {"name", "Users"},
                                                                              {"requests", 0},
                                                                              {"items", Json::array()}}})}},
                                             Json{{"type", "request"},
                                                  {"id", c.items[2].id},
                                                  {"name", "root"},
                                                  {"method", "POST"}}})}}));
}


// ---- request fields ----

Json mcpToolsJ(const char* text) { return Json::parse(text); }

TEST(McpRequestFields, FieldErrorsAndWhatStaysApplied) {
    struct Case {
        const char* args;
        std::string error;  // "" for success
        std::string method;
        bool grpc;
        bool mcp;
    };
    const std::vector<Case> cases = {
        {R"({"method":"post","url":"u"})", "", "POST", false, false},
        {R"({"method":"put","body":{"mode":"xml"}})",
         "body.mode \"xml\" no existe. Válidos: none, raw, formdata, urlencoded, graphql", "PUT", false, false},
        {R"({"auth":{"params":{}}})", "auth necesita \"type\"", "GET", false, false},
        {R"({"auth":{"type":"Bearer"}})",
         "auth.type \"Bearer\" no existe. Válidos: inherit, noauth, bearer, basic, apikey, oauth2, oauth1", "GET", false,
         false},
        {R"({"asserts":[{"target":"status","op":"eq"}]})",
         "assert.op \"eq\" no existe. Válidos: equals, notEquals, contains, notContains, exists, notExists, gt, lt, matches",
         "GET", false, false},
        {R"({"asserts":[{"target":"  ","op":"exists"}]})",
         "cada assert necesita \"target\" (status | time | body | header:Nombre | ruta JSON)", "GET", false, false},
        {R"({"grpc":5})", "grpc debe ser un objeto {proto, service, method, tls, deadlineMs} o null para volver a HTTP.",
         "GET", false, false},
        {R"({"grpc":{"proto":"a.proto","service":"S"}})", "grpc necesita proto, service y method (los tres).", "GET",
         false, false},
        {R"({"grpc":{"proto":"a","service":"S","method":"M","tls":"ssl"}})", "grpc.tls debe ser plaintext, tls o insecure.",
         "GET", false, false},
        {R"({"grpc":{"proto":"a","service":"S","method":"M","deadlineMs":-1}})", "grpc.deadlineMs debe ser un entero >= 0.",
         "GET", false, false},
        {R"({"grpc":{"proto":"a","service":"S","method":"M","deadlineMs":"soon"}})",
         "grpc.deadlineMs debe ser un entero >= 0.", "GET", false, false},
        {R"({"grpc":{"proto":"a","service":"S","method":"M","deadlineMs":"5000"}})", "", "GRPC", true, false},
        {R"({"mcp":[]})", "mcp debe ser un objeto {transport, operation, tool, resource, prompt, timeoutMs} o null para volver a HTTP.",
         "GET", false, false},
        {R"({"mcp":{"transport":"ws"}})", "mcp.transport debe ser stdio o http.", "GET", false, false},
        {R"({"mcp":{"operation":"tools/run"}})",
         "mcp.operation debe ser una de: initialize, tools/list, tools/call, resources/list, resources/read, prompts/list, "
         "prompts/get.",
         "GET", false, false},
        {R"({"mcp":{"operation":"tools/call"}})", "mcp: tools/call necesita \"tool\".", "GET", false, false},
        {R"({"mcp":{"operation":"resources/read"}})", "mcp: resources/read necesita \"resource\".", "GET", false, false},
        {R"({"mcp":{"operation":"prompts/get","prompt":" "}})", "mcp: prompts/get necesita \"prompt\".", "GET", false, false},
        {R"({"mcp":{"timeoutMs":2.5}})", "", "MCP", false, true},
        {R"({"mcp":{"timeoutMs":"x"}})", "mcp.timeoutMs debe ser un entero >= 0.", "GET", false, false},
    };
    for (const Case& k : cases) {
        RequestData r;
        const auto error = mcp::applyRequestFields(r, mcpToolsJ(k.args));
        EXPECT_EQ(error.value_or(""), k.error) << k.args;
        EXPECT_EQ(r.method, k.method) << k.args;
        EXPECT_EQ(r.grpc.has_value(), k.grpc) << k.args;
        EXPECT_EQ(r.mcp.has_value(), k.mcp) << k.args;
    }
}

TEST(McpRequestFields, ReadsBodiesRowsAuthAssertsAndTags) {
    struct BodyCase {
        const char* arg;
        std::string mode, raw, language;
    };
    for (const BodyCase& k : std::vector<BodyCase>{
             {R"("")", "none", "", "json"},
             {R"("{}")", "raw", "{}", "json"},
             {R"({"raw":"<a/>","rawLanguage":"xml"})", "raw", "<a/>", "xml"},
             {R"({"raw":"x","rawLanguage":"xml","language":"text"})", "raw", "x", "text"},
             {R"({"mode":"graphql","raw":"kept"})", "graphql", "kept", "json"},
         }) {
        const Result<Body> body = mcp::bodyFromArgs(mcpToolsJ(k.arg));
        ASSERT_TRUE(body.ok()) << k.arg;
        EXPECT_EQ(body->mode, k.mode) << k.arg;
        EXPECT_EQ(body->raw, k.raw) << k.arg;
        EXPECT_EQ(body->rawLanguage, k.language) << k.arg;
    }
    const Result<Body> form = mcp::bodyFromArgs(mcpToolsJ(R"({"mode":"formdata","formdata":[{"key":"f","type":"file","src":"/a"}]})"));
    ASSERT_TRUE(form.ok());
    ASSERT_EQ(form->formdata.size(), 1u);
    EXPECT_EQ(form->formdata[0].src.value_or(""), "/a");

    const auto rows = mcp::kvList(mcpToolsJ(R"([{"key":"A","disabled":"true"},{"key":"B","value":5,"disabled":true},7])"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].disabled);
    EXPECT_EQ(rows[0].type, "text");
    EXPECT_EQ(rows[0].value, "");
    EXPECT_TRUE(rows[1].disabled);
    EXPECT_EQ(rows[1].value, "5");
    EXPECT_EQ(rows[2].key, "");
    EXPECT_TRUE(mcp::kvList(Json()).empty());
    EXPECT_THROW(mcp::kvList(mcpToolsJ(R"({"key":"A"})")), mcp::ArgTypeError);
    EXPECT_THROW(mcp::assertsFromArgs(mcpToolsJ(R"("status")")), mcp::ArgTypeError);
    RequestData typed;
    EXPECT_THROW(mcp::applyRequestFields(typed, mcpToolsJ(R"({"headers":"A: b"})")), mcp::ArgTypeError);

    const Result<Auth> auth = mcp::authFromArgs(mcpToolsJ(R"({"type":" bearer ","params":{"token":5,"x":null}})"));
    ASSERT_TRUE(auth.ok());
    EXPECT_EQ(auth->type, "bearer");
    EXPECT_EQ(auth->params, (std::vector<Auth::Param>{{"token", "5"}, {"x", ""}}));

    const auto rules = mcp::assertsFromArgs(mcpToolsJ(R"([{"target":"  status ","value":200},{"target":"body","op":"exists","disabled":true}])"));
    ASSERT_TRUE(rules.ok());
    ASSERT_EQ(rules->size(), 2u);
    EXPECT_EQ((*rules)[0].target, "status");
    EXPECT_EQ((*rules)[0].op, "equals");
    EXPECT_EQ((*rules)[0].value, "200");
    EXPECT_TRUE((*rules)[1].disabled);

    EXPECT_EQ(mcp::tagsDeArgs(mcpToolsJ(R"([" smoke ", "", 3, "  "])")), (std::vector<std::string>{"smoke", "3"}));
    EXPECT_TRUE(mcp::tagsDeArgs(mcpToolsJ(R"("smoke")")).empty());
}

TEST(McpRequestFields, GrpcAndMcpSettingsChangeInPlaceOrGoAway) {
    RequestData r;
    ASSERT_FALSE(mcp::applyRequestFields(r, mcpToolsJ(R"({"grpc":{"proto":"a","service":"S","method":"M","deadlineMs":5.7}})")));
    EXPECT_EQ(r.grpc->deadlineMs, 5);
    EXPECT_EQ(r.method, "GRPC");
    // An existing object keeps the keys changed before the failing one.
    EXPECT_TRUE(mcp::applyRequestFields(r, mcpToolsJ(R"({"grpc":{"service":"T","tls":"bad"}})")));
    EXPECT_EQ(r.grpc->service, "T");
    ASSERT_FALSE(mcp::applyRequestFields(r, mcpToolsJ(R"({"grpc":null})")));
    EXPECT_FALSE(r.grpc);
    EXPECT_EQ(r.method, "GRPC");
    ASSERT_FALSE(mcp::applyRequestFields(r, mcpToolsJ(R"({"headers":[{"key":"a"}]})")));
    ASSERT_FALSE(mcp::applyRequestFields(r, mcpToolsJ(R"({"headers":null})")));
    EXPECT_TRUE(r.headers.empty());
}

TEST(McpRequestFields, ViewMasksSecretsAndKeepsOrder) {
    Collection c;
    RequestData r;
    r.method = "POST";
    r.url = "https://x.test/a?api_key=sk_live_abcdefghijklmnopqrstuvwx&page=2";
    r.headers = mcp::kvList(mcpToolsJ(R"([{"key":"Authorization","value":"Bearer abcdefghijklmnopqrstuvwxyz012345"},
        {"key":"X-Ref","value":"{{token}}"},{"key":"Off","value":"v","disabled":true},{"key":"","value":"v"},
        {"key":"Hidden","value":"plain","type":"secret"}])"));
    r.auth.type = "bearer";
    r.auth.setParam("token", "abcdefghijklmnopqrstuvwxyz0123456789");
    r.pathVars = mcp::kvList(mcpToolsJ(R"([{"key":"id","value":""}])"));
    r.body.mode = "raw";
    r.body.raw = R"({"pass":"hunter2-known"})";
    r.test = "pm.test('t')";
    Item item = Item::newRequest("Login", r);
    item.tags = {"auth"};
    const mcp::TextMasker masker = [](const std::string& text) {
        std::string out = text;
        for (auto at = out.find("hunter2-known"); at != std::string::npos; at = out.find("hunter2-known"))
            out.replace(at, 13, mcp::kMask);
        return out;
    };
    const Json view = mcp::requestJson(c, item, masker);
    std::vector<std::string> keys;
    for (const auto& [key, value] : view.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"collectionId", "requestId", "name", "tags", "method", "url", "headers", "auth",
                                              "body", "pathVars", "test"}));
    const std::string mask = mcp::kMask;
    EXPECT_EQ(view["url"], "https://x.test/a?api_key=" + mask + "&page=2");
    EXPECT_EQ(compactJson(view["headers"]),
              compactJson(Json::array({Json{{"key", "Authorization"}, {"value", mask}}, Json{{"key", "X-Ref"}, {"value", "{{token}}"}},
                                       Json{{"key", "Hidden"}, {"value", mask}}})));
    EXPECT_EQ(view["auth"]["params"]["token"], mask);
    EXPECT_EQ(view["body"]["raw"], "{\"pass\":\"" + mask + "\"}");
    EXPECT_EQ(view["body"]["language"], "json");
    EXPECT_EQ(view["pathVars"][0]["value"], "");

    // Written back unchanged, every masked value keeps what it stood for.
    Json args = Json::object();
    for (const char* key : {"method", "url", "headers", "auth", "body", "pathVars", "test"}) args[key] = view[key];
    RequestData& stored = *item.request;
    const RequestData before = stored;
    ASSERT_FALSE(mcp::applyRequestFields(stored, args, masker));
    EXPECT_EQ(stored.url, before.url);
    EXPECT_EQ(stored.auth, before.auth);
    EXPECT_EQ(stored.body.raw, before.body.raw);
    ASSERT_EQ(stored.headers.size(), 3u);
    EXPECT_EQ(stored.headers[0].value, before.headers[0].value);
    EXPECT_EQ(stored.headers[2].value, "plain");
    EXPECT_TRUE(stored.headers[2].secret());
    // A new value replaces the stored one.
    ASSERT_FALSE(mcp::applyRequestFields(stored, mcpToolsJ(R"({"auth":{"type":"bearer","params":{"token":"{{t}}"}}})"), masker));
    EXPECT_EQ(stored.auth.param("token"), "{{t}}");
}

// ---- specification download ----

TEST(McpFetchSpec, RefusesAddressesThatAreNotWeb) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"example.com", "URL inválida: \"example.com\""},
        {"", "URL inválida: \"\""},
        {"ftp://example.com/api.yaml",
         "Solo se admite http/https (llegó \"ftp\"). Para un archivo local, pégalo en \"spec\"."},
    };
    for (const auto& [url, want] : cases) {
        const mcp::SpecFetch got = test::runTask(mcp::bajarSpec(url));
        EXPECT_EQ(got.error, want) << url;
        EXPECT_TRUE(got.text.empty());
    }
}

TEST(McpFetchSpec, DownloadsFollowsRedirectsAndKeepsItsLimits) {
    constexpr std::size_t kCap = 8u * 1024 * 1024;
    test::HeldReply held;
    std::atomic<int> acceptSeen{0};
    test::LoopbackServer server;
    server.server().Get("/spec", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Accept") == "application/json, application/yaml, text/yaml, text/plain" &&
            req.get_header_value("User-Agent") == "Tolvex/2.9.0")
            ++acceptSeen;
        res.set_content("openapi: 3.0.0\nname: caf\xC3\xA9 \xFF", "application/yaml");
    });
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/spec"); });
    server.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    server.server().Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd");
    });
    server.server().Get("/exact", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(kCap, 'a'), "text/plain");
    });
    server.server().Get("/over", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(kCap + 1, 'a'), "text/plain");
    });
    server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        held.hold();
        res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(server.start());

    const mcp::SpecFetchLimits shortHead{.head = std::chrono::milliseconds(500)};
    const std::string spec = "openapi: 3.0.0\nname: caf\xC3\xA9 \xEF\xBF\xBD";
    struct Case {
        std::string path;
        std::string error;  // "" for success
        std::string text;
    };
    const std::vector<Case> cases = {
        {"/spec", "", spec},
        {"/moved", "", spec},
        {"/missing", "La descarga devolvió 404. ¿La URL apunta al spec (no a la documentación en HTML)?", ""},
        {"/to-file", "No se pudo descargar " + server.url("/to-file") +
                         ": redirección no permitida a \"file:///etc/passwd\"", ""},
        {"/loop", "No se pudo descargar " + server.url("/loop") + ": demasiadas redirecciones", ""},
        {"/over", "El spec pasa de 8 MB: ¿es un spec?", ""},
        {"/slow", "La descarga de " + server.url("/slow") + " tardó demasiado.", ""},
    };
    for (const Case& k : cases) {
        // Only the held answer gets the short wait: on a loaded machine the 8 MB body alone can
        // take longer than it to arrive, and the other cases must not be decided by a time-out.
        const mcp::SpecFetchLimits limits = k.path == "/slow" ? shortHead : mcp::SpecFetchLimits{};
        const mcp::SpecFetch got = test::runTask(mcp::bajarSpec(server.url(k.path), limits));
        EXPECT_EQ(got.error, k.error) << k.path;
        EXPECT_EQ(got.text, k.text) << k.path;
    }
    held.release();
    EXPECT_GE(acceptSeen.load(), 2);

    const mcp::SpecFetch exact = test::runTask(mcp::bajarSpec(server.url("/exact")));
    EXPECT_EQ(exact.error, "");
    EXPECT_EQ(exact.text.size(), kCap);

    // Nothing listens on a closed port: a plain download failure, not a time-out.
    test::LoopbackServer closed;
    ASSERT_TRUE(closed.start());
    const std::string gone = closed.url("/spec");
    closed.stop();
    const mcp::SpecFetch refused = test::runTask(mcp::bajarSpec(gone));
    EXPECT_EQ(refused.error.rfind("No se pudo descargar " + gone + ": ", 0), 0u) << refused.error;
}

}  // namespace
}  // namespace tolvex
