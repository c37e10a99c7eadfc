/*
 * Imports single files, backup folders and whole source folders into a temporary workspace and
 * checks what arrives. A test writes its input under a second temporary folder and hands it to a
 * Storage call; file and backup imports also take the Workspace object they add to, while a merge
 * works on folders alone. Results are then read from that object, from a new Storage::load or
 * straight from disk, so memory and files are both held to account. The interface language is
 * shared state: the fixture sets it to English first, because some tests compare whole error
 * texts, and to Spanish afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/json.h"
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

// The target workspace and the import sources live in two separate temporary folders, so a load of
// the workspace never meets the source files by accident.
struct StorageImport : ::testing::Test {
    void SetUp() override {
        setStringsLocale("en");
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // workspace that has no layout.
        ASSERT_TRUE(Storage::ensureLayout(w.path()));
        // Starts out empty, which is why tests can compare collection and environment counts
        // directly with what they imported.
        ws = Storage::load(w.path());
    }
    void TearDown() override { setStringsLocale("es"); }
    // The name may contain subfolders: "backup/collections/d.json" creates both folders before
    // writing. The full path comes back ready for importFile; tests that build a whole folder
    // ignore it and pass the folder instead.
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
    // The first pass finds no such id and keeps the file's own; the second and third meet an id
    // that is already taken.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Storage::importFile(w.path(), path, ws).value(), "collection");
    ASSERT_EQ(ws.collections.size(), 3u);
    EXPECT_EQ(ws.collections[0].id, "c-1");
    EXPECT_EQ(ws.collections[0].name, "Shop");
    EXPECT_NE(ws.collections[1].id, "c-1");
    // The third is compared with the second because an id derived the same way each time would get
    // past "c-1" once and then collide.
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
    // Lands in the folder named by backup above, since file() writes relative to the same outside
    // folder.
    file("backup/collections/d.json", exportedCollection("__drafts__", "Theirs"));
    ASSERT_EQ(Storage::importBackup(w.path(), backup, ws).value(), 1);
    ASSERT_EQ(ws.collections.size(), 2u);
    for (const Collection& c : ws.collections) EXPECT_NE(c.id, "__drafts__") << c.name;
    // Both came in with the same reserved id, so replacing it with one fixed id would make them
    // clash here.
    EXPECT_NE(ws.collections[0].id, ws.collections[1].id);
    // Only the id is replaced. The name gets no "(imported)" suffix, unlike a collection whose id
    // was already present.
    EXPECT_EQ(ws.collections[0].name, "Mine");
    // A second look from disk shows that the new id was also written; otherwise the reserved one
    // would return with the next load.
    const Workspace reread = Storage::load(w.path());
    ASSERT_EQ(reread.collections.size(), 2u);
    for (const Collection& c : reread.collections) EXPECT_NE(c.id, "__drafts__") << c.name;
}

// An import has three outcomes: the kind that was recognised, an empty optional for content that
// is no importable document, and an error with a text. These cases cover the first two, so value()
// is present each time.
TEST_F(StorageImport, FilesThatAreNotImportable) {
    struct Case {
        const char* text;
        std::optional<std::string> result;
    };
    // "info" without "item" is not enough for a collection, while an empty "item" or "values"
    // array alone decides the kind, with no name or id needed.
    for (const Case& c : {Case{R"({"name":"x","info":{}})", std::nullopt}, Case{"{not json", std::nullopt},
                         Case{"[1,2]", std::nullopt}, Case{R"({"item":[]})", "collection"},
                         Case{R"({"values":[]})", "environment"}}) {
        // A new Workspace per case keeps what one case imported from affecting the next.
        Workspace fresh;
        EXPECT_EQ(Storage::importFile(w.path(), file("x.json", c.text), fresh).value(), c.result) << c.text;
    }
    // A path that does not exist is answered like unrecognised content, with an empty optional and
    // not with an error.
    EXPECT_EQ(Storage::importFile(w.path(), joinPath(outside.path(), "missing.json"), ws).value(), std::nullopt);
}

TEST_F(StorageImport, CollectionOfTheOldV1FormatIsRefusedWithAReason) {
    const std::string path = file("v1.json", R"({"id": "c", "name": "Old", "order": ["r1"], "folders": [],
        "requests": [{"id": "r1", "name": "Ping", "url": "https://x/ping", "method": "GET", "collectionId": "c"}]})");
    const auto result = Storage::importFile(w.path(), path, ws);
    // Here the result is an error, not an empty optional: the format is recognised, and the user
    // can be told what to do about it.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "This is a Postman collection in the old v1 format, which can't be imported: export it "
                              "again from Postman as Collection v2.1");
    // The refusal must come before anything is added, in memory or on disk.
    EXPECT_TRUE(ws.collections.empty());
    EXPECT_TRUE(Storage::load(w.path()).collections.empty());
}

TEST_F(StorageImport, KnownEnvironmentChangesNothing) {
    const std::string path = file("e.json", exportedEnvironment("e-1", "Dev"));
    EXPECT_EQ(Storage::importFile(w.path(), path, ws).value(), "environment");
    // Same id, other name: unlike a collection, a known environment is not copied. The return
    // value is still "environment", so it tells which kind was recognised and not whether
    // something was added.
    EXPECT_EQ(Storage::importFile(w.path(), file("e2.json", exportedEnvironment("e-1", "Other")), ws).value(), "environment");
    ASSERT_EQ(ws.environments.size(), 1u);
    EXPECT_EQ(ws.environments[0].name, "Dev");
    EXPECT_EQ(Storage::load(w.path()).environments.size(), 1u);
}

TEST_F(StorageImport, OpenApiDocumentWinsOverTheCollectionRule) {
    // It has "info" but no "item", so the "openapi" key has to decide. The collection takes its
    // name from info.title.
    const std::string path = file("api.json", R"({"openapi":"3.0.0","info":{"title":"Orders"},"paths":{"/o":{"get":{}}}})");
    EXPECT_EQ(Storage::importFile(w.path(), path, ws).value(), "collection");
    ASSERT_EQ(ws.collections.size(), 1u);
    EXPECT_EQ(ws.collections[0].name, "Orders");
    // The document lists no servers, yet the variable is expected. at(0) throws on an empty list,
    // which fails the test cleanly.
    EXPECT_EQ(ws.collections[0].variables.at(0).key, "base_url");
}

TEST_F(StorageImport, BackupWithSubFoldersSkipsIndexFiles) {
    file("backup/collections/a.json", exportedCollection("a", "A"));
    // A well-formed collection, so only its file name can be what leaves it out.
    file("backup/collections/a_index.json", exportedCollection("idx", "Index"));
    file("backup/collections/broken.json", "{");
    file("backup/environments/e.json", exportedEnvironment("e", "E"));
    // Two are counted, "a" and "e". The broken file neither counts nor stops the others.
    EXPECT_EQ(Storage::importBackup(w.path(), joinPath(outside.path(), "backup"), ws).value(), 2);
    ASSERT_EQ(ws.collections.size(), 1u);
    EXPECT_EQ(ws.collections[0].id, "a");
    EXPECT_EQ(ws.environments.size(), 1u);
}

// With no collections or environments subfolder, the folder itself is searched for both kinds.
TEST_F(StorageImport, FlatBackupIsScannedForBothKindsAndKnownIdsWin) {
    file("flat/a.json", exportedCollection("a", "A"));
    file("flat/e.json", exportedEnvironment("e", "E"));
    file("flat/itemonly.json", R"({"item":[]})");  // a backup does not look at "item"
    // Placed in memory only and never saved, so the known id must be found in the Workspace passed
    // in, not on disk.
    ws.collections.push_back(Collection::fromJson(Json::parse(exportedCollection("a", "Mine"))));
    // Only the environment counts: "a" is already known and is skipped, where importFile would
    // have made a copy.
    EXPECT_EQ(Storage::importBackup(w.path(), joinPath(outside.path(), "flat"), ws).value(), 1);
    ASSERT_EQ(ws.collections.size(), 1u);
    EXPECT_EQ(ws.collections[0].name, "Mine");
    EXPECT_EQ(ws.environments.size(), 1u);
    // A folder that does not exist is a success with nothing imported.
    EXPECT_EQ(Storage::importBackup(w.path(), joinPath(outside.path(), "nowhere"), ws).value(), 0);
}

TEST_F(StorageImport, MergeCopiesOnlyWhatTheTargetLacks) {
    file("src/collections/x-1/request.json", "{}");
    file("src/collections/.git/config", "x");
    // Not JSON, and still counted below: a merge goes by file and folder names and does not need
    // readable content.
    file("src/collections/y-2.json", "theirs");
    file("src/environments/dev.json", "{}");
    test::writeTextFile(joinPath(w.path(), "collections/y-2.json"), "ours");
    const std::string source = joinPath(outside.path(), "src");
    // The three are x-1, y-2.json and dev.json. A folder counts as one item whatever it holds, and
    // .git is not counted.
    EXPECT_EQ(Storage::countWorkspaceItems(source), 3);
    // One fewer than the count above, because y-2.json already exists in the target and stays as
    // it is.
    EXPECT_EQ(Storage::mergeWorkspaceData(source, w.path()), 2);
    EXPECT_TRUE(fs::exists(joinPath(w.path(), "collections/x-1/request.json")));
    EXPECT_FALSE(fs::exists(joinPath(w.path(), "collections/.git")));
    EXPECT_EQ(readFileText(joinPath(w.path(), "collections/y-2.json")), "ours");
    EXPECT_TRUE(fs::exists(joinPath(w.path(), "environments/dev.json")));
    // A repeated merge finds each item present and copies nothing.
    EXPECT_EQ(Storage::mergeWorkspaceData(source, w.path()), 0);
}

TEST_F(StorageImport, MergeLeavesOutLinksToPlacesOutsideTheSource) {
    file("private/id_token.json", "{\"token\": \"private\"}");
    file("private/keys/deploy.json", "{}");
    file("src/collections/c/request.json", "{}");
    file("src/collections/c/shared.json", "{}");
    file("src/environments/dev.json", "{}");
    const std::string priv = joinPath(outside.path(), "private");
    // The three links sit at different places: a file inside a copied folder, a whole folder
    // directly under collections, and a file directly under environments.
    fs::create_symlink(joinPath(priv, "id_token.json"), joinPath(outside.path(), "src/collections/c/token.json"));
    fs::create_directory_symlink(joinPath(priv, "keys"), joinPath(outside.path(), "src/collections/keys"));
    fs::create_symlink(joinPath(priv, "id_token.json"), joinPath(outside.path(), "src/environments/prod.json"));
    // A link within the source is fine.
    fs::create_symlink("shared.json", joinPath(outside.path(), "src/collections/c/alias.json"));
    // Counts folder c and dev.json. The link inside c is dropped without costing the rest of that
    // folder.
    EXPECT_EQ(Storage::mergeWorkspaceData(joinPath(outside.path(), "src"), w.path()), 2);
    EXPECT_TRUE(fs::exists(joinPath(w.path(), "collections/c/request.json")));
    EXPECT_TRUE(fs::exists(joinPath(w.path(), "environments/dev.json")));
    // exists() follows links, so the alias has to lead to real content in the target as well.
    EXPECT_TRUE(fs::exists(joinPath(w.path(), "collections/c/alias.json")));
    EXPECT_FALSE(fs::exists(joinPath(w.path(), "collections/c/token.json")));
    EXPECT_FALSE(fs::exists(joinPath(w.path(), "collections/keys")));
    EXPECT_FALSE(fs::exists(joinPath(w.path(), "environments/prod.json")));
}

TEST_F(StorageImport, LinkLoopInAMergedFolderEnds) {
    file("loop/collections/c/request.json", "{}");
    // The link resolves from its own folder, so ".." is collections, and following it would give
    // c/up/c/up without end.
    fs::create_directory_symlink("..", joinPath(outside.path(), "loop/collections/c/up"));
    EXPECT_EQ(Storage::mergeWorkspaceData(joinPath(outside.path(), "loop"), w.path()), 1);
    EXPECT_TRUE(fs::exists(joinPath(w.path(), "collections/c/request.json")));
}

}  // namespace

namespace {

// A Postman collection with `count` requests in folders of 100.
std::string manyRequestsCollection(const std::string& id, int count) {
    Json folders = Json::array();
    // Rounds up to whole folders: 2000 requests give 20, and 250 would give three, where std::min
    // cuts the last one to 50.
    for (int f = 0; f * 100 < count; ++f) {
        Json items = Json::array();
        for (int r = f * 100; r < std::min(count, (f + 1) * 100); ++r)
            items.push_back({{"name", "r" + std::to_string(r)},
                             {"request", {{"method", "GET"}, {"url", "https://api.test/r/" + std::to_string(r)}}}});
        folders.push_back({{"name", "f" + std::to_string(f)}, {"item", std::move(items)}});
    }
    return Json{{"info", {{"_postman_id", id}, {"name", "Many"}}}, {"item", std::move(folders)}}.dump();
}

// Looks only at direct children of the workspace folder, where staging folders are expected. Tests
// use the list to show that nothing, or exactly one, was left.
std::vector<std::string> importStagingFolders(const std::string& w) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(w))
        if (isStagingFolderName(e.path().filename().string())) out.push_back(e.path().string());
    return out;
}

}  // namespace

// A file over the size limit is refused by its size before any byte is read, with the reason;
// a backup skips such a file and imports the rest.
TEST_F(StorageImport, AFileOverTheSizeLimitIsRefusedWithItsSize) {
    const std::string huge = file("huge.json", "");
    // 1024 * 1024 * 1024 bytes, which the message below shows as 1024.0 MB.
    ASSERT_EQ(::truncate(huge.c_str(), 1024ll * 1024 * 1024), 0);  // sparse: nothing on disk
    const auto refused = Storage::importFile(w.path(), huge, ws);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "The file is 1024.0 MB; an import reads files of at most 16.0 MB");
    // The error text is produced at the time of the call, so the same import must now answer in
    // Spanish.
    setStringsLocale("es");
    EXPECT_EQ(Storage::importFile(w.path(), huge, ws).error(),
              "El archivo pesa 1024.0 MB; una importación lee archivos de hasta 16.0 MB");
    EXPECT_TRUE(ws.collections.empty());
    // A file refused by its size never gets as far as creating a staging folder.
    EXPECT_TRUE(importStagingFolders(w.path()).empty());

    file("backup/collections/big.json", "");
    ASSERT_EQ(::truncate(joinPath(outside.path(), "backup/collections/big.json").c_str(), 1024ll * 1024 * 1024), 0);
    file("backup/collections/small.json", exportedCollection("c-small", "Small"));
    EXPECT_EQ(Storage::importBackup(w.path(), joinPath(outside.path(), "backup"), ws).value(), 1);
    ASSERT_EQ(ws.collections.size(), 1u);
    EXPECT_EQ(ws.collections[0].name, "Small");
}

// An import killed at any moment leaves no collection: the collection is written into a hidden
// staging folder that the loader never reads and is moved into place with one rename at the
// end. What a killed import left is removed by the next one, which lands whole.
TEST_F(StorageImport, AnImportKilledMidwayLeavesNoCollection) {
    // Far more files than the 500 at which the first case stops, so that kill falls in the middle
    // of writing.
    const std::string path = file("many.json", manyRequestsCollection("c-many", 2000));
    struct Case {
        const char* when;
        std::size_t stopAt;  // files written when the process is killed; 0: once staging is done
    };
    for (const Case c : {Case{"while writing", 500}, Case{"before the move", 0}}) {
        SCOPED_TRACE(c.when);
        // The child writes one byte once it has reached the wanted point, so the kill depends on
        // progress and not on timing.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child stages and tells the parent when it has got as far as asked, then waits
            // to be killed. Nothing here may need another thread.
            Storage::ImportContext context;
            context.workspace = w.path();
            const auto stop = [&] {
                (void)!::write(ready[1], "x", 1);
                // pause() returns after a handled signal, hence the loop. The child must never
                // leave this lambda, or it would go on running the test as a second copy.
                for (;;) ::pause();
            };
            context.progress = [&](std::size_t written, std::size_t) {
                // With stopAt at 0 this never stops, and the child runs on to the stop() after
                // staging.
                if (c.stopAt && written >= c.stopAt) stop();
            };
            (void)Storage::stageImportFile(context, path);
            // Staging has finished but the move has not been asked for, which is the "before the
            // move" moment.
            stop();
        }
        ::close(ready[1]);
        // The parent has closed its own write end, so if the child dies early the read returns 0
        // and the test fails instead of hanging.
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        // The child has to be gone before the folders are inspected, so that no write is still
        // under way.
        int status = 0;
        ::waitpid(child, &status, 0);

        // Exactly one in the second round too, which means that the second child's staging removed
        // what the first had left.
        ASSERT_EQ(importStagingFolders(w.path()).size(), 1u) << "the killed import left its staging folder";
        const Workspace loaded = Storage::load(w.path());
        EXPECT_TRUE(loaded.collections.empty());
        // The leftover folder is not reported as a skipped file either; the user sees no trace of
        // it.
        EXPECT_TRUE(loaded.skipped.empty());
        EXPECT_TRUE(fs::is_empty(Storage::collectionsDir(w.path())));
    }

    // The next import clears what the killed ones left and lands whole.
    ASSERT_EQ(Storage::importFile(w.path(), path, ws).value(), "collection");
    EXPECT_TRUE(importStagingFolders(w.path()).empty());
    Storage::resetDiskCache();
    const Workspace loaded = Storage::load(w.path());
    ASSERT_EQ(loaded.collections.size(), 1u);
    std::size_t requests = 0;
    // The visit includes folders, which are left out of the sum: 20 folders and 2000 requests must
    // give 2000.
    loaded.collections[0].forEachItem([&](const Item& item) { requests += item.isFolder() ? 0 : 1; });
    EXPECT_EQ(requests, 2000u);
    EXPECT_TRUE(loaded.skipped.empty());
}
