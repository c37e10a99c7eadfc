// The machinery the MCP tools stand on: folder paths and placement, request fields read from
// tool arguments and the masked request view, and the specification download.
#include <gtest/gtest.h>

#include "core/json.h"
#include "services/mcp_server/mcp_folders.h"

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


}  // namespace
}  // namespace tolvex
