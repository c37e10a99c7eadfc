#include <gtest/gtest.h>

#include <filesystem>

#include "core/paths.h"
#include "l10n/strings.h"
#include "services/storage/storage.h"
#include "support/postman_files.h"
#include "support/temp_dirs.h"

using namespace tolvex;
namespace fs = std::filesystem;
using test::exportedCollection;
using test::exportedEnvironment;

namespace {

struct StorageImport : ::testing::Test {
    void SetUp() override {
        setStringsLocale("en");
        ASSERT_TRUE(Storage::ensureLayout(w.path()));
        ws = Storage::load(w.path());
    }
    void TearDown() override { setStringsLocale("es"); }
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = joinPath(outside.path(), name);
        fs::create_directories(fs::path(path).parent_path());
        test::writeTextFile(path, text);
        return path;
    }
    test::TempWorkspace w, outside;
    Workspace ws;
};

TEST_F(StorageImport, CollectionWithAKnownIdComesInAsACopy) {
    const std::string path = file("c.json", exportedCollection("c-1", "Shop"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Storage::importFile(w.path(), path, ws).value(), "collection");
    ASSERT_EQ(ws.collections.size(), 3u);
    EXPECT_EQ(ws.collections[0].id, "c-1");
    EXPECT_EQ(ws.collections[0].name, "Shop");
    EXPECT_NE(ws.collections[1].id, "c-1");
    EXPECT_NE(ws.collections[2].id, ws.collections[1].id);
    EXPECT_EQ(ws.collections[1].name, "Shop (imported)");
    EXPECT_EQ(Storage::load(w.path()).collections.size(), 3u);  // each saved at once
}

// The drafts collection's id is the application's own; an imported collection carrying it would
// be hidden behind the drafts, so it comes in under a fresh id, from one file and from a backup.
TEST_F(StorageImport, ReservedDraftsIdIsReplaced) {
    const std::string single = file("d.json", exportedCollection("__drafts__", "Mine"));
    ASSERT_EQ(Storage::importFile(w.path(), single, ws).value(), "collection");
    const std::string backup = outside.path() + "/backup";
    file("backup/collections/d.json", exportedCollection("__drafts__", "Theirs"));
    ASSERT_EQ(Storage::importBackup(w.path(), backup, ws).value(), 1);
    ASSERT_EQ(ws.collections.size(), 2u);
    for (const Collection& c : ws.collections) EXPECT_NE(c.id, "__drafts__") << c.name;
    EXPECT_NE(ws.collections[0].id, ws.collections[1].id);
    EXPECT_EQ(ws.collections[0].name, "Mine");
    const Workspace reread = Storage::load(w.path());
    ASSERT_EQ(reread.collections.size(), 2u);
    for (const Collection& c : reread.collections) EXPECT_NE(c.id, "__drafts__") << c.name;
}

TEST_F(StorageImport, FilesThatAreNotImportable) {
    struct Case {
        const char* text;
        std::optional<std::string> result;
    };
    for (const Case& c : {Case{R"({"name":"x","info":{}})", std::nullopt}, Case{"{not json", std::nullopt},
                         Case{"[1,2]", std::nullopt}, Case{R"({"item":[]})", "collection"},
                         Case{R"({"values":[]})", "environment"}}) {
        Workspace fresh;
        EXPECT_EQ(Storage::importFile(w.path(), file("x.json", c.text), fresh).value(), c.result) << c.text;
    }
    EXPECT_EQ(Storage::importFile(w.path(), joinPath(outside.path(), "missing.json"), ws).value(), std::nullopt);
}

TEST_F(StorageImport, CollectionOfTheOldV1FormatIsRefusedWithAReason) {
    const std::string path = file("v1.json", R"({"id": "c", "name": "Old", "order": ["r1"], "folders": [],
        "requests": [{"id": "r1", "name": "Ping", "url": "https://x/ping", "method": "GET", "collectionId": "c"}]})");
    const auto result = Storage::importFile(w.path(), path, ws);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "This is a Postman collection in the old v1 format, which can't be imported: export it "
                              "again from Postman as Collection v2.1");
    EXPECT_TRUE(ws.collections.empty());
    EXPECT_TRUE(Storage::load(w.path()).collections.empty());
}

TEST_F(StorageImport, KnownEnvironmentChangesNothing) {
    const std::string path = file("e.json", exportedEnvironment("e-1", "Dev"));
    EXPECT_EQ(Storage::importFile(w.path(), path, ws).value(), "environment");
    EXPECT_EQ(Storage::importFile(w.path(), file("e2.json", exportedEnvironment("e-1", "Other")), ws).value(), "environment");
    ASSERT_EQ(ws.environments.size(), 1u);
    EXPECT_EQ(ws.environments[0].name, "Dev");
    EXPECT_EQ(Storage::load(w.path()).environments.size(), 1u);
}

TEST_F(StorageImport, OpenApiDocumentWinsOverTheCollectionRule) {
    const std::string path = file("api.json", R"({"openapi":"3.0.0","info":{"title":"Orders"},"paths":{"/o":{"get":{}}}})");
    EXPECT_EQ(Storage::importFile(w.path(), path, ws).value(), "collection");
    ASSERT_EQ(ws.collections.size(), 1u);
    EXPECT_EQ(ws.collections[0].name, "Orders");
    EXPECT_EQ(ws.collections[0].variables.at(0).key, "base_url");
}

TEST_F(StorageImport, BackupWithSubFoldersSkipsIndexFiles) {
    file("backup/collections/a.json", exportedCollection("a", "A"));
    file("backup/collections/a_index.json", exportedCollection("idx", "Index"));
    file("backup/collections/broken.json", "{");
    file("backup/environments/e.json", exportedEnvironment("e", "E"));
    EXPECT_EQ(Storage::importBackup(w.path(), joinPath(outside.path(), "backup"), ws).value(), 2);
    ASSERT_EQ(ws.collections.size(), 1u);
    EXPECT_EQ(ws.collections[0].id, "a");
    EXPECT_EQ(ws.environments.size(), 1u);
}

TEST_F(StorageImport, FlatBackupIsScannedForBothKindsAndKnownIdsWin) {
    file("flat/a.json", exportedCollection("a", "A"));
    file("flat/e.json", exportedEnvironment("e", "E"));
    file("flat/itemonly.json", R"({"item":[]})");  // a backup does not look at "item"
    ws.collections.push_back(Collection::fromJson(Json::parse(exportedCollection("a", "Mine"))));
    EXPECT_EQ(Storage::importBackup(w.path(), joinPath(outside.path(), "flat"), ws).value(), 1);
    ASSERT_EQ(ws.collections.size(), 1u);
    EXPECT_EQ(ws.collections[0].name, "Mine");
    EXPECT_EQ(ws.environments.size(), 1u);
    EXPECT_EQ(Storage::importBackup(w.path(), joinPath(outside.path(), "nowhere"), ws).value(), 0);
}

TEST_F(StorageImport, MergeCopiesOnlyWhatTheTargetLacks) {
    file("src/collections/x-1/request.json", "{}");
    file("src/collections/.git/config", "x");
    file("src/collections/y-2.json", "theirs");
    file("src/environments/dev.json", "{}");
    test::writeTextFile(joinPath(w.path(), "collections/y-2.json"), "ours");
    const std::string source = joinPath(outside.path(), "src");
    EXPECT_EQ(Storage::countWorkspaceItems(source), 3);
    EXPECT_EQ(Storage::mergeWorkspaceData(source, w.path()), 2);
    EXPECT_TRUE(fs::exists(joinPath(w.path(), "collections/x-1/request.json")));
    EXPECT_FALSE(fs::exists(joinPath(w.path(), "collections/.git")));
    EXPECT_EQ(readFileText(joinPath(w.path(), "collections/y-2.json")), "ours");
    EXPECT_TRUE(fs::exists(joinPath(w.path(), "environments/dev.json")));
    EXPECT_EQ(Storage::mergeWorkspaceData(source, w.path()), 0);
}

TEST_F(StorageImport, MergeLeavesOutLinksToPlacesOutsideTheSource) {
    file("private/id_token.json", "{\"token\": \"private\"}");
    file("private/keys/deploy.json", "{}");
    file("src/collections/c/request.json", "{}");
    file("src/collections/c/shared.json", "{}");
    file("src/environments/dev.json", "{}");
    const std::string priv = joinPath(outside.path(), "private");
    fs::create_symlink(joinPath(priv, "id_token.json"), joinPath(outside.path(), "src/collections/c/token.json"));
    fs::create_directory_symlink(joinPath(priv, "keys"), joinPath(outside.path(), "src/collections/keys"));
    fs::create_symlink(joinPath(priv, "id_token.json"), joinPath(outside.path(), "src/environments/prod.json"));
    // A link within the source is fine.
    fs::create_symlink("shared.json", joinPath(outside.path(), "src/collections/c/alias.json"));
    EXPECT_EQ(Storage::mergeWorkspaceData(joinPath(outside.path(), "src"), w.path()), 2);
    EXPECT_TRUE(fs::exists(joinPath(w.path(), "collections/c/request.json")));
    EXPECT_TRUE(fs::exists(joinPath(w.path(), "environments/dev.json")));
    EXPECT_TRUE(fs::exists(joinPath(w.path(), "collections/c/alias.json")));
    EXPECT_FALSE(fs::exists(joinPath(w.path(), "collections/c/token.json")));
    EXPECT_FALSE(fs::exists(joinPath(w.path(), "collections/keys")));
    EXPECT_FALSE(fs::exists(joinPath(w.path(), "environments/prod.json")));
}

TEST_F(StorageImport, LinkLoopInAMergedFolderEnds) {
    file("loop/collections/c/request.json", "{}");
    fs::create_directory_symlink("..", joinPath(outside.path(), "loop/collections/c/up"));
    EXPECT_EQ(Storage::mergeWorkspaceData(joinPath(outside.path(), "loop"), w.path()), 1);
    EXPECT_TRUE(fs::exists(joinPath(w.path(), "collections/c/request.json")));
}

}  // namespace
