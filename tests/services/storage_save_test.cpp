/*
 * Exercises the on-disk side of Storage against real temporary folders. A collection is saved as a
 * folder tree with one JSON file per request, and secret values go to a separate store. A typical
 * test builds a model in memory, saves it, compares a snapshot of the tree (inodes or contents)
 * with an earlier one, then clears the remembered state and loads again. That state is static and
 * shared by the tests of one process, so the fixture resets it around each test. Resetting it
 * inside a test forces the next load or save to look at the disk instead of memory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <map>
#include <poll.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/json.h"
#include "core/paths.h"
#include "models/model_json.h"
#include "services/storage/storage.h"
#include "support/fake_clock.h"
#include "support/temp_dirs.h"

using namespace tolvex;
using test::fileMode;
using test::readTextFile;
using test::writeTextFile;

namespace {

// The `false` makes the item a request; folder() below passes `true`. The last part of `id` ends
// up in the file name, so siblings that share both name and last part clash.
Item savedRequest(const std::string& name, const std::string& id, const std::string& url = "https://x.test") {
    RequestData r;
    r.url = url;
    Item item(false, name, id);
    item.request = r;
    return item;
}

// The secret mark sends the value to the secrets file when the row is saved; the key stays in the
// workspace file.
KeyValue secretRow(const std::string& key, const std::string& value) {
    KeyValue row{key, value};
    row.setSecret(true);
    return row;
}

// The order of `children` matters: each child's place is stored as `seq` in its own file, not in
// the folder's file.
Item folder(const std::string& name, const std::string& id, std::vector<Item> children) {
    Item f(true, name, id);
    f.items = std::move(children);
    return f;
}

// Every file under a folder with its inode: an atomic rewrite gives a new inode.
std::map<std::string, ino_t> inodes(const std::string& root) {
    // Keys are paths relative to `root`, so two snapshots of one tree compare with a plain ==.
    std::map<std::string, ino_t> out;
    // Hidden and System are needed to see dot files and odd entries too. FollowSymlinks is not
    // set, so linked directories are listed by nobody and never entered.
    QDirIterator it(QString::fromStdString(root), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const std::string p = it.next().toStdString();
        // lstat reports on a link itself rather than on its target.
        struct stat st {};
        ::lstat(p.c_str(), &st);
        // The +1 drops the slash after the root, so `root` must not end in one: with root
        // "/tmp/ws", "/tmp/ws/a.json" is cut at 8 and becomes "a.json".
        out[p.substr(root.size() + 1)] = st.st_ino;
    }
    return out;
}

// Path and content of every file under a folder.
std::map<std::string, std::string> contents(const std::string& root) {
    // Same walk and same relative keys as inodes(), but with the text. It serves the tests that
    // ask what a file says or whether it survived, not whether it was rewritten.
    std::map<std::string, std::string> out;
    QDirIterator it(QString::fromStdString(root), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const std::string p = it.next().toStdString();
        out[p.substr(root.size() + 1)] = readTextFile(p);
    }
    return out;
}

// Text that does not decode gives a default Json instead of stopping the test, so the failure
// shows at the expectation that asks for a value.
Json fileJson(const std::string& path) { return tryDecode(readTextFile(path)).value_or(Json()); }

// Gives each test its own data folder, clock and workspace. TearDown runs before these members are
// destroyed, so the state Storage remembers is dropped while the folders it describes still exist.
class StorageSaveTest : public ::testing::Test {
protected:
    void SetUp() override { Storage::resetDiskCache(); }
    void TearDown() override { Storage::resetDiskCache(); }

    // The secrets file is written under this folder, apart from the workspace; that separation is
    // what the secrets tests check.
    test::TempDataDir data;
    test::FakeClock clock;
    test::TempWorkspace ws;
    std::string w() const { return ws.path(); }

    // Three top-level nodes, the middle one a folder with two requests. On disk that makes 6
    // files: four requests, one folder.json and one collection.json. The tests below rely on this
    // count, on the order and on the last part of each id.
    Collection sample() {
        Collection c;
        c.id = "c0ffee00-0000-4000-8000-000000000001";
        c.name = "Shop API";
        c.items.push_back(savedRequest("List", "r-1"));
        c.items.push_back(folder("Orders", "f-1", {savedRequest("Create", "r-2"), savedRequest("Delete", "r-3")}));
        c.items.push_back(savedRequest("Health", "r-4"));
        return c;
    }
    // Follows from sample(): the space in "Shop API" becomes an underscore, and the part of the id
    // after its last dash is appended. Changing the name or id there means changing this too.
    std::string colDir() const { return w() + "/collections/Shop_API-000000000001"; }
};

// Pins down the folder layout, then saves the same collection twice more, once with the remembered
// state and once without it. Equal inodes prove that no file was replaced.
TEST_F(StorageSaveTest, LayoutAndSecondSaveWritesNothing) {
    Collection c = sample();
    ASSERT_TRUE(Storage::saveCollection(w(), c));
    // saveCollection takes the collection by reference and records the chosen folder in `path`.
    ASSERT_EQ(c.path, colDir());
    const auto files = inodes(colDir());
    EXPECT_EQ(files.size(), 6u);
    for (const char* f : {"collection.json", "List-1.json", "Orders-1/folder.json", "Orders-1/Create-2.json",
                          "Orders-1/Delete-3.json", "Health-4.json"}) {
        EXPECT_TRUE(files.count(f)) << f;
    }
    const Json head = fileJson(colDir() + "/collection.json");
    EXPECT_FALSE(head.contains("item"));
    EXPECT_EQ(head.back(), 2);  // "layout" is the last key
    // `seq` counts from zero within the parent: Delete is the second child of Orders, hence 1.
    EXPECT_EQ(fileJson(colDir() + "/Orders-1/Delete-3.json")["seq"], 1);
    EXPECT_FALSE(fileJson(colDir() + "/Orders-1/folder.json").contains("item"));

    // Time moves on first, so that a needless write would leave a different stamp from the one
    // taken here.
    clock.advance(5000);
    const auto stamp = Storage::lastWorkspaceWrite();
    ASSERT_TRUE(Storage::saveCollection(w(), c));
    EXPECT_EQ(inodes(colDir()), files);
    EXPECT_EQ(Storage::lastWorkspaceWrite(), stamp);

    // Without the remembered state the folder is read back and still nothing is written.
    Storage::resetDiskCache();
    ASSERT_TRUE(Storage::saveCollection(w(), c));
    EXPECT_EQ(inodes(colDir()), files);
}

// Each step changes one thing and checks by inode which files were replaced. Names and order live
// in the file of the node concerned, so siblings and parents must stay as they are.
TEST_F(StorageSaveTest, RenameAndReorderRewriteOnlyWhatChanged) {
    Collection c = sample();
    ASSERT_TRUE(Storage::saveCollection(w(), c));
    auto before = inodes(colDir());

    // Only the name part of the file changes. The id is the same, so the suffix stays and
    // List-1.json becomes List_all-1.json.
    c.items[0].name = "List all";
    ASSERT_TRUE(Storage::saveCollection(w(), c));
    auto after = inodes(colDir());
    EXPECT_FALSE(after.count("List-1.json"));
    EXPECT_TRUE(after.count("List_all-1.json"));
    // With the renamed pair taken out of both maps, the rest must match exactly, which also
    // catches files added or lost elsewhere.
    after.erase("List_all-1.json");
    before.erase("List-1.json");
    EXPECT_EQ(after, before);

    // Moving the second child of the folder to the front rewrites both children, nothing else.
    before = inodes(colDir());
    // The swap exchanges the children's `seq` values 0 and 1. Orders-1/folder.json does not hold
    // the order, so it keeps its inode.
    std::swap(c.items[1].items[0], c.items[1].items[1]);
    ASSERT_TRUE(Storage::saveCollection(w(), c));
    after = inodes(colDir());
    for (const auto& [path, ino] : after) {
        const bool moved = path == "Orders-1/Create-2.json" || path == "Orders-1/Delete-3.json";
        // A path that was not there before reads as inode 0 from before[path] and so counts as
        // rewritten, which fails for all but the two children.
        EXPECT_EQ(ino != before[path], moved) << path;
    }

    // Renaming the collection keeps its folder.
    c.name = "Renamed";
    // Unlike a folder inside the collection, the collection's own folder is not renamed: its first
    // name stays in the path.
    ASSERT_TRUE(Storage::saveCollection(w(), c));
    EXPECT_EQ(c.path, colDir());
}

// A renamed or moved node must show up at its new path and be gone from the old one. A copy left
// behind would come back as a second node at the next load.
TEST_F(StorageSaveTest, RenamesAndMovesNeverLeaveTwoCopies) {
    Collection c = sample();
    ASSERT_TRUE(Storage::saveCollection(w(), c));
    const auto before = inodes(colDir());

    // A renamed folder moves whole: its children keep their files as they were.
    c.items[1].name = "Purchases";
    ASSERT_TRUE(Storage::saveCollection(w(), c));
    auto after = inodes(colDir());
    EXPECT_FALSE(dirExists(colDir() + "/Orders-1"));
    // The same inode under a new path shows that the directory itself was renamed; rewriting the
    // children would have given them new inodes.
    EXPECT_EQ(after.at("Purchases-1/Create-2.json"), before.at("Orders-1/Create-2.json"));
    EXPECT_EQ(after.at("Purchases-1/Delete-3.json"), before.at("Orders-1/Delete-3.json"));
    EXPECT_EQ(fileJson(colDir() + "/Purchases-1/folder.json")["name"], "Purchases");

    // A request moved into the folder leaves its old place.
    c.items[1].items.push_back(c.items[2]);
    c.items.pop_back();
    ASSERT_TRUE(Storage::saveCollection(w(), c));
    EXPECT_FALSE(fileExists(colDir() + "/Health-4.json"));
    EXPECT_EQ(fileJson(colDir() + "/Purchases-1/Health-4.json")["name"], "Health");

    // After a reload (the folder read back, not remembered) a rename still moves the file.
    Storage::resetDiskCache();
    // After the reset, Storage has to learn from the load which file belongs to which id; without
    // that, the rename would write Index-1.json and leave List-1.json beside it.
    Workspace loaded = Storage::load(w());
    Collection& back = loaded.collections.at(0);
    back.items[0].name = "Index";
    ASSERT_TRUE(Storage::saveCollection(w(), back));
    after = inodes(colDir());
    EXPECT_FALSE(after.count("List-1.json"));
    EXPECT_TRUE(after.count("Index-1.json"));
    // Still four requests and two head files, so the moves and renames neither lost nor doubled
    // anything.
    EXPECT_EQ(after.size(), 6u);
}

// Renames every node of the collection, and moves one request between two folders, again and
// again until the process is killed. Each finished save writes a byte to `done`; `firstRound`
// gives each child names of its own. The collection comes loaded from the parent: a forked child
// has none of the parent's pool threads, so a load (which reads in parallel) would wait forever.
[[noreturn]] void renameUntilKilled(const std::string& w, Collection c, int firstRound, int done) {
    for (int round = firstRound;; ++round) {
        // Neighbouring rounds never share a remainder, so each save renames every node. In round
        // 9, the node "ra3" is called "ra3 v2".
        c.forEachItem([&](Item& item) { item.name = item.id + " v" + std::to_string(round % 7); });
        // The direction flips each round. As both ends work on the back of the list, the request
        // moved in one round is the one moved back in the next, so the same file keeps crossing
        // between the folders.
        auto& from = c.items[round % 2].items;
        auto& to = c.items[(round + 1) % 2].items;
        if (!from.empty()) {
            to.push_back(std::move(from.back()));
            from.pop_back();
        }
        // _exit skips the exit handlers and stdio buffers the child inherited from the test
        // process. The codes tell the parent what failed: 3 is a save, 4 is the write to the pipe.
        if (!Storage::saveCollection(w, c)) ::_exit(3);
        const char tick = 1;
        if (::write(done, &tick, 1) != 1) ::_exit(4);
    }
}

// Waits until the child has finished one save; false when none came within `limit`.
bool firstSaveDone(int done, std::chrono::milliseconds limit) {
    pollfd p{done, POLLIN, 0};
    // poll also returns 1 when the child has died and closed its end. The read below then gets 0
    // bytes and the answer is false. This needs the parent to have closed its own copy of the
    // write end, or the hang-up would not be seen.
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
    char tick = 0;
    return ::read(done, &tick, 1) == 1;
}

// Checks that a save can be cut off at any point without losing or doubling a node. Forty times, a
// forked child renames and moves nodes until it is killed, and the parent then inspects the files
// and loads them. Each pass starts from what the kill before it left on disk.
TEST_F(StorageSaveTest, KilledDuringRenamesLeavesEveryNodeOnce) {
    Collection c;
    c.id = "kill-1";
    c.name = "Kill";
    c.items = {folder("A", "fa", {}), folder("B", "fb", {})};
    for (int i = 0; i < 10; ++i) {
        c.items[0].items.push_back(savedRequest("a", "ra" + std::to_string(i)));
        c.items[1].items.push_back(savedRequest("b", "rb" + std::to_string(i)));
        c.items.push_back(savedRequest("top", "rt" + std::to_string(i)));
    }
    ASSERT_TRUE(Storage::saveCollection(w(), c));
    const std::string dir = *c.path;
    // Two folders, ten requests in each, and ten more at the top: 2 + 20 + 10. collection.json is
    // not a node.
    const size_t nodes = 32;

    // The fixed seed repeats the series of delays; where in a save each kill lands still depends
    // on the machine.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delayUs(0, 60'000);
    std::set<std::string> namesSeen;
    for (int kill = 0; kill < 40; ++kill) {
        // The children wrote to the folder from another process, so what the parent remembers
        // about it is out of date.
        Storage::resetDiskCache();
        Workspace start = Storage::load(w());
        ASSERT_EQ(start.collections.size(), 1u);
        int done[2];
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(done[0]);
            // Starting at `kill` shifts both the version in the names and the direction of the
            // first move from one child to the next.
            renameUntilKilled(w(), std::move(start.collections[0]), kill, done[1]);
        }
        ::close(done[1]);
        // The kill lands after the child's first rename (a slow machine or sanitizer build
        // takes long to get there), then at an unforeseeable moment of its later writes: a real
        // wait.
        const bool renamed = firstSaveDone(done[0], std::chrono::seconds(60));
        if (renamed) std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        // If the child has already exited by itself, it is still waiting to be reaped, so kill
        // succeeds and waitpid reports its real exit code.
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(done[0]);  // only now: an earlier close would end the child at its next tick
        // Comes before the check of `renamed`, because a child that stopped early also leaves that
        // false, and its exit code is the more useful message.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << WEXITSTATUS(status);
        ASSERT_TRUE(renamed) << "the child saved nothing in a minute";

        // On disk: every node's id in exactly one file.
        std::map<std::string, int> files;
        for (const auto& [path, text] : contents(dir)) {
            // Each folder.json stays in the count, as folders are nodes with an id. Only the
            // collection's own head file and files with another ending are passed over.
            if (!path.ends_with(".json") || path == "collection.json") continue;
            files[textAt(tryDecode(text).value_or(Json::object()), "id")]++;
        }
        // The two checks complement each other: fewer than 32 ids means a node was lost, and a
        // count of 2 means a move or rename left its old file behind.
        ASSERT_EQ(files.size(), nodes) << "after kill " << kill;
        for (const auto& [id, count] : files) ASSERT_EQ(count, 1) << id << " after kill " << kill;

        // And loaded: the whole tree, nothing left out.
        Storage::resetDiskCache();
        // The file check above does not show that the loader can rebuild the tree; a child whose
        // folder has no readable folder.json would be missing here.
        const Workspace loaded = Storage::load(w());
        ASSERT_EQ(loaded.collections.size(), 1u);
        EXPECT_TRUE(loaded.skipped.empty()) << "after kill " << kill;
        size_t count = 0;
        loaded.collections[0].forEachItem([&](const Item& item) {
            ++count;
            namesSeen.insert(item.name);
        });
        ASSERT_EQ(count, nodes) << "after kill " << kill;
    }
    // The children did rename: far more names than the first ones were seen.
    EXPECT_GT(namesSeen.size(), 40u);
}

// saveItem must find the file of one node inside its collection and leave the others alone, the
// head files included.
TEST_F(StorageSaveTest, SingleRequestSaveWritesOneFile) {
    Collection c = sample();
    ASSERT_TRUE(Storage::saveCollection(w(), c));
    const auto before = inodes(colDir());
    // A reference into the collection, not a copy: the change must be visible in `c` as well as in
    // the item passed to saveItem.
    Item& create = c.items[1].items[0];
    create.request->url = "https://changed.test";
    ASSERT_TRUE(Storage::saveItem(w(), c, create));
    const auto after = inodes(colDir());
    // before.at() throws for a path that was not there, so a stray new file fails the test too.
    for (const auto& [path, ino] : after) EXPECT_EQ(ino != before.at(path), path == "Orders-1/Create-2.json") << path;
    EXPECT_EQ(fileJson(colDir() + "/Orders-1/Create-2.json")["request"]["url"], "https://changed.test");
    // Unchanged: nothing written.
    ASSERT_TRUE(Storage::saveItem(w(), c, create));
    EXPECT_EQ(inodes(colDir()), after);
}

TEST_F(StorageSaveTest, SiblingClashesAndFolderNameClashes) {
    Collection c;
    c.id = "k-1";
    c.name = "Clash";
    // All three ids end in "9", so all three want the base name "Same-9". The second request gets
    // "~2"; the folder needs no suffix because a directory without ".json" does not collide with
    // the files.
    c.items = {savedRequest("Same", "a-9"), savedRequest("Same", "b-9"), folder("Same", "c-9", {})};
    ASSERT_TRUE(Storage::saveCollection(w(), c));
    const auto files = inodes(*c.path);
    EXPECT_TRUE(files.count("Same-9.json"));
    EXPECT_TRUE(files.count("Same-9~2.json"));
    EXPECT_TRUE(files.count("Same-9/folder.json"));

    // A second collection whose name and short id match takes its own folder.
    Collection other;
    // "k-1" and "z-1" both shorten to "1", so both collections ask for the same folder name. The
    // full ids differ, and the later one has to give way.
    other.id = "z-1";
    other.name = "Clash";
    ASSERT_TRUE(Storage::saveCollection(w(), other));
    EXPECT_NE(*other.path, *c.path);
    EXPECT_EQ(inodes(*c.path), files);
}

// A collection kept whole in one JSON file still loads. Its first save turns it into the folder
// layout, removes the single file and points `path` at the new folder.
TEST_F(StorageSaveTest, LegacyFileBecomesFolder) {
    Collection legacy = sample();
    const std::string file = w() + "/collections/old.json";
    writeTextFile(file, prettyJson(legacy.toJson()));
    Workspace loaded = Storage::load(w());
    ASSERT_EQ(loaded.collections.size(), 1u);
    Collection& c = loaded.collections[0];
    EXPECT_EQ(c.path, file);
    ASSERT_EQ(c.items.size(), 3u);
    ASSERT_TRUE(Storage::saveCollection(w(), c));
    EXPECT_FALSE(fileExists(file));
    EXPECT_EQ(c.path, colDir());
    EXPECT_EQ(inodes(colDir()).size(), 6u);
}

// A save may delete only files that were loaded as part of the tree. What the loader could not
// read or passed over is absent from the model, and that absence must not be taken for a deletion
// by the user.
TEST_F(StorageSaveTest, FilesTheLoaderSkippedAreNeverDeleted) {
    Collection c = sample();
    ASSERT_TRUE(Storage::saveCollection(w(), c));
    const std::string conflicted = "<<<<<<< HEAD\n{}\n=======\n{}\n>>>>>>> theirs\n";
    // Hand-made or merged files the loader passes over.
    writeTextFile(colDir() + "/.draft.json", "{\"name\": \"hidden\"}");
    // The directory "loose" has no folder.json, so the loader does not treat it as a folder of the
    // collection.
    writeTextFile(colDir() + "/loose/orphan.json", "{\"name\": \"orphan\"}");
    writeTextFile(colDir() + "/Broken-7.json", conflicted);
    // Damaging the head file hides the whole folder: its two children are intact but drop out of
    // the tree with it, and must survive the save all the same.
    writeTextFile(colDir() + "/Orders-1/folder.json", conflicted);
    // Too large to read: left out of the tree, and of the save's reading of the folder.
    writeTextFile(colDir() + "/Huge-8.json", "");
    // Growing the empty file with truncate puts it one byte over the limit without writing that
    // much data.
    ASSERT_EQ(::truncate((colDir() + "/Huge-8.json").c_str(), static_cast<off_t>(Storage::kMaxFileBytes) + 1), 0);
    Storage::resetDiskCache();

    Workspace loaded = Storage::load(w());
    ASSERT_EQ(loaded.collections.size(), 1u);
    Collection& back = loaded.collections[0];
    ASSERT_EQ(back.items.size(), 2u);  // List and Health; Orders and Broken are skipped
    back.items.erase(back.items.begin());  // the user deletes "List"
    ASSERT_TRUE(Storage::saveCollection(w(), back));

    const auto files = contents(colDir());
    EXPECT_FALSE(files.count("List-1.json"));  // loaded, then removed: deleted
    for (const char* kept : {".draft.json", "loose/orphan.json", "Broken-7.json", "Orders-1/folder.json",
                             "Orders-1/Create-2.json", "Orders-1/Delete-3.json", "Health-4.json"}) {
        EXPECT_TRUE(files.count(kept)) << kept;
    }
    struct stat huge {};
    ASSERT_EQ(::stat((colDir() + "/Huge-8.json").c_str(), &huge), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(huge.st_size), Storage::kMaxFileBytes + 1);
}

// Follows each kind of secret through a full cycle: out of the workspace files on save, into
// secrets.json, back into the model on load, and updated or forgotten by a later single-item save.
TEST_F(StorageSaveTest, SecretsStayOutOfTheWorkspace) {
    Collection c = sample();
    KeyValue secretVar;
    secretVar.key = "apiKey";
    secretVar.value = "col-secret";
    secretVar.setSecret(true);
    KeyValue plainVar;
    plainVar.key = "base";
    plainVar.value = "https://x.test";
    c.variables = {secretVar, plainVar};
    Auth oauth;
    oauth.type = "oauth2";
    oauth.setParam("accessTokenUrl", "https://idp.test/token");
    oauth.setParam("accessToken", "tok-access");
    oauth.setParam("refreshToken", "tok-refresh");
    c.auth = oauth;
    // The request and the folder start from the same auth and then get their own access token, so
    // a store that mixed up the owners would hand back the wrong one.
    c.items[0].request->auth = oauth;
    c.items[0].request->auth.setParam("accessToken", "tok-request");
    c.items[1].auth = oauth;
    c.items[1].auth.setParam("accessToken", "tok-folder");
    // The credentials of the token request too.
    c.auth.setParam("clientSecret", "client-secret-1");
    c.items[1].auth.setParam("grant_type", "password");
    c.items[1].auth.setParam("password", "grant-password-1");
    // Request rows typed "secret": two headers of one name keep their own values.
    RequestData& list = *c.items[0].request;
    // The name alone cannot tell the two X-Key rows apart. The plain row between them also checks
    // that values return to the right position.
    list.headers = {secretRow("X-Key", "hdr-secret-1"), KeyValue{"Accept", "application/json"},
                    secretRow("X-Key", "hdr-secret-2")};
    list.url = "https://x.test/:tenant";
    list.pathVars = {secretRow("tenant", "path-secret")};
    list.body.mode = "urlencoded";
    list.body.urlencoded = {secretRow("client_secret", "form-secret")};
    ASSERT_TRUE(Storage::saveCollection(w(), c));

    Environment env;
    env.id = "env-1";
    env.name = "Prod";
    // The last flag marks the variable as secret: "env-secret" must leave the file, while
    // "prod.test" must stay in it.
    env.values = {EnvVar{"password", "env-secret", true, true}, EnvVar{"host", "prod.test", true, false}};
    ASSERT_TRUE(Storage::saveEnvironment(w(), env));
    ASSERT_TRUE(Storage::saveGlobals(w(), {EnvVar{"gtoken", "glob-secret", true, true}}));

    const std::string secrets = data.dataDir() + "/secrets.json";
    // Octal 0600: the owner can read and write, nobody else has access.
    EXPECT_EQ(fileMode(secrets), 0600);
    const std::string stored = readTextFile(secrets);
    std::string shared;
    for (const auto& [path, text] : contents(w())) shared += text;
    for (const char* value : {"col-secret", "tok-access", "tok-refresh", "tok-request", "tok-folder", "env-secret",
                              "glob-secret", "client-secret-1", "grant-password-1", "hdr-secret-1", "hdr-secret-2",
                              "path-secret", "form-secret"}) {
        // Both directions matter: a value missing from the workspace but also from the store would
        // be lost, not protected.
        EXPECT_EQ(shared.find(value), std::string::npos) << value;
        EXPECT_NE(stored.find(value), std::string::npos) << value;
    }
    // Ordinary values must still be in the workspace files. This also shows that `shared` was
    // really filled, so the searches above did not pass on an empty text.
    EXPECT_NE(shared.find("prod.test"), std::string::npos);
    EXPECT_NE(shared.find("https://idp.test/token"), std::string::npos);

    // Loading puts every value back.
    Storage::resetDiskCache();
    Workspace back = Storage::load(w());
    ASSERT_EQ(back.collections.size(), 1u);
    const Collection& lc = back.collections[0];
    EXPECT_EQ(lc.variables[0].value, "col-secret");
    EXPECT_EQ(lc.auth.param("refreshToken"), "tok-refresh");
    EXPECT_EQ(lc.items[0].request->auth.param("accessToken"), "tok-request");
    EXPECT_EQ(lc.items[1].auth.param("accessToken"), "tok-folder");
    EXPECT_EQ(lc.auth.param("clientSecret"), "client-secret-1");
    EXPECT_EQ(lc.items[1].auth.param("password"), "grant-password-1");
    const RequestData& lr = *lc.items[0].request;
    ASSERT_EQ(lr.headers.size(), 3u);
    EXPECT_EQ(lr.headers[0].value, "hdr-secret-1");
    EXPECT_EQ(lr.headers[1].value, "application/json");
    EXPECT_EQ(lr.headers[2].value, "hdr-secret-2");
    ASSERT_EQ(lr.pathVars.size(), 1u);
    EXPECT_EQ(lr.pathVars[0].value, "path-secret");
    ASSERT_EQ(lr.body.urlencoded.size(), 1u);
    EXPECT_EQ(lr.body.urlencoded[0].value, "form-secret");
    ASSERT_EQ(back.environments.size(), 1u);
    EXPECT_EQ(back.environments[0].values[0].value, "env-secret");
    EXPECT_EQ(Storage::loadGlobals(w())[0].value, "glob-secret");

    // A token refreshed and saved on its own goes to the store, never into the file.
    Collection reloaded = back.collections[0];
    ASSERT_TRUE(Storage::saveCollection(w(), reloaded));
    reloaded.items[0].request->auth.setParam("accessToken", "tok-renewed");
    // Goes through saveItem, a different path from the full save above, which must split off
    // secrets in the same way.
    ASSERT_TRUE(Storage::saveItem(w(), reloaded, reloaded.items[0]));
    EXPECT_EQ(readTextFile(*reloaded.path + "/List-1.json").find("tok-renewed"), std::string::npos);
    EXPECT_NE(readTextFile(secrets).find("tok-renewed"), std::string::npos);
    // So does a secret header edited in its tab; emptying one forgets its stored value.
    reloaded.items[0].request->headers[2].value = "hdr-renewed";
    reloaded.items[0].request->headers[0].value = "";
    ASSERT_TRUE(Storage::saveItem(w(), reloaded, reloaded.items[0]));
    EXPECT_EQ(readTextFile(*reloaded.path + "/List-1.json").find("hdr-renewed"), std::string::npos);
    EXPECT_NE(readTextFile(secrets).find("hdr-renewed"), std::string::npos);
    EXPECT_EQ(readTextFile(secrets).find("hdr-secret-1"), std::string::npos);
    // The token from the previous save is still stored: updating one header and dropping another
    // leaves the item's other secrets in place.
    EXPECT_NE(readTextFile(secrets).find("tok-renewed"), std::string::npos);
}

// Secrets found in clear must load as usual, and the next save must move them to the store. The
// final load, after a reset, shows they were moved and not just dropped.
TEST_F(StorageSaveTest, SecretsWrittenByEarlierVersionsStillLoadAndMoveOut) {
    // A request file and a collection file from before: the secret header and the client secret
    // in clear.
    const std::string dir = w() + "/collections/Old-1";
    writeTextFile(dir + "/collection.json",
                  prettyJson(Json{{"info", {{"_postman_id", "old-1"}, {"name", "Old"}}},
                                  {"auth", {{"type", "oauth2"},
                                            {"oauth2", Json::array({Json{{"key", "clientSecret"},
                                                                         {"value", "legacy-client-secret"}}})}}},
                                  {"layout", 2}}));
    writeTextFile(dir + "/Call-1.json",
                  prettyJson(Json{{"id", "r-1"},
                                  {"name", "Call"},
                                  {"request",
                                   {{"method", "GET"},
                                    {"url", "https://x.test"},
                                    {"header", Json::array({Json{{"key", "X-Key"},
                                                                 {"value", "legacy-header-secret"},
                                                                 {"type", "secret"}}})}}},
                                  {"seq", 0}}));
    Workspace loaded = Storage::load(w());
    ASSERT_EQ(loaded.collections.size(), 1u);
    Collection& c = loaded.collections[0];
    EXPECT_EQ(c.auth.param("clientSecret"), "legacy-client-secret");
    EXPECT_EQ(c.items.at(0).request->headers.at(0).value, "legacy-header-secret");

    ASSERT_TRUE(Storage::saveCollection(w(), c));
    std::string shared;
    for (const auto& [path, text] : contents(w())) shared += text;
    EXPECT_EQ(shared.find("legacy-client-secret"), std::string::npos);
    EXPECT_EQ(shared.find("legacy-header-secret"), std::string::npos);
    Storage::resetDiskCache();
    const Workspace again = Storage::load(w());
    EXPECT_EQ(again.collections.at(0).auth.param("clientSecret"), "legacy-client-secret");
    EXPECT_EQ(again.collections.at(0).items.at(0).request->headers.at(0).value, "legacy-header-secret");
}

// Ids and names full of "../" go through save, load and delete. The files beside the workspace are
// compared before and after, so a path that escaped would show as a changed, new or missing file.
TEST_F(StorageSaveTest, HostileIdsTouchNothingOutside) {
    // The workspace sits in a sandbox; everything beside it must stay as it was.
    QTemporaryDir sandbox;
    const std::string box = sandbox.path().toStdString();
    const std::string wsp = box + "/ws";
    writeTextFile(box + "/victim.json", "{\"keep\": true}");
    // Lies inside the workspace but outside every collection folder. The comparison below leaves
    // out "ws/", so this file gets its own check at the end.
    writeTextFile(wsp + "/collections/victim.json.keep", "x");

    Collection c;
    c.id = "y-../../..";
    c.name = "../../evil";
    c.items = {savedRequest("../../../victim", "x-../.."), folder("..", "f-../..", {savedRequest("a", "r-/etc/passwd")})};
    const std::string hostileFile = "{\"info\": {\"_postman_id\": \"q-../../..\", \"name\": \"Q\"}}";
    writeTextFile(wsp + "/collections/Q/collection.json", hostileFile);
    writeTextFile(wsp + "/collections/Q/r.json", "{\"id\": \"x-../../..\", \"name\": \"..\", \"request\": {}}");

    const auto outside = [&] {
        auto all = contents(box);
        // rfind with position 0 matches only at the start of the key, which makes it a prefix
        // test.
        std::erase_if(all, [](const auto& kv) { return kv.first.rfind("ws/", 0) == 0; });
        return all;
    };
    const auto before = outside();

    ASSERT_TRUE(Storage::saveCollection(wsp, c));
    EXPECT_TRUE(isInsideFolder(*c.path, wsp + "/collections"));
    // collection.json, the top request, folder.json and the request inside it: every node was
    // written, under a name that stays in the folder.
    EXPECT_EQ(contents(*c.path).size(), 4u);
    Workspace loaded = Storage::load(wsp);
    // Covers the collection written by hand above as well, whose hostile ids arrive from disk
    // rather than from memory.
    for (Collection& lc : loaded.collections) ASSERT_TRUE(Storage::saveCollection(wsp, lc));
    Environment env;
    env.id = "e-../../../victim";
    env.name = "..";
    ASSERT_TRUE(Storage::saveEnvironment(wsp, env));
    Flow flow;
    flow.id = "f-../../victim";
    flow.name = "../x";
    ASSERT_TRUE(Storage::saveFlow(wsp, flow));

    // Deletions with names that point out of the folder are refused or stay inside.
    c.loadedFiles = {"../../victim.json", "../victim.json.keep"};
    EXPECT_TRUE(Storage::deleteCollection(wsp, c));
    Collection escaped;
    // Here the path itself lies outside the workspace's collections, so the whole deletion is
    // refused instead of just some names.
    escaped.path = box;
    EXPECT_FALSE(Storage::deleteCollection(wsp, escaped));
    Environment envOut;
    envOut.path = box + "/victim.json";
    EXPECT_FALSE(Storage::deleteEnvironment(wsp, envOut));
    Flow flowOut;
    flowOut.path = box + "/victim.json";
    EXPECT_FALSE(Storage::deleteFlow(wsp, flowOut));

    EXPECT_EQ(outside(), before);
    EXPECT_TRUE(fileExists(wsp + "/collections/victim.json.keep"));
}

// A linked directory is neither loaded nor cleaned up. The save after clearing the items is the
// risky moment: it removes what belonged to the collection and must not reach through the link.
TEST_F(StorageSaveTest, DirectoryLinksAreNotFollowed) {
    QTemporaryDir elsewhere;
    const std::string target = elsewhere.path().toStdString();
    writeTextFile(target + "/folder.json", "{\"name\": \"outside\"}");
    writeTextFile(target + "/other.json", "{\"name\": \"outside\"}");

    Collection c = sample();
    ASSERT_TRUE(Storage::saveCollection(w(), c));
    ASSERT_EQ(::symlink(target.c_str(), (colDir() + "/linked").c_str()), 0);
    // Points back at the folder that contains it; a walk that followed it would go round without
    // end.
    ASSERT_EQ(::symlink(colDir().c_str(), (colDir() + "/loop").c_str()), 0);
    Storage::resetDiskCache();
    Workspace loaded = Storage::load(w());
    ASSERT_EQ(loaded.collections.size(), 1u);
    EXPECT_EQ(loaded.collections[0].items.size(), 3u);
    loaded.collections[0].items.clear();
    ASSERT_TRUE(Storage::saveCollection(w(), loaded.collections[0]));
    EXPECT_TRUE(fileExists(target + "/folder.json"));
    EXPECT_TRUE(fileExists(target + "/other.json"));
}

// Deleting removes the files of the collection, then the folder only if nothing else is left in
// it.
TEST_F(StorageSaveTest, DeleteCollectionKeepsFilesItDidNotOwn) {
    Collection c = sample();
    ASSERT_TRUE(Storage::saveCollection(w(), c));
    writeTextFile(colDir() + "/.notes.json", "{}");
    ASSERT_TRUE(Storage::deleteCollection(w(), c));
    const auto left = contents(colDir());
    EXPECT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.count(".notes.json"));

    Collection d = sample();
    // The new id gives the second collection a folder of its own, so the note left in the first
    // does not keep this one alive.
    d.id = "d-2";
    ASSERT_TRUE(Storage::saveCollection(w(), d));
    ASSERT_TRUE(Storage::deleteCollection(w(), d));
    EXPECT_FALSE(dirExists(*d.path));
}

TEST(StorageNames, IdPartIsLettersAndDigits) {
    struct Case {
        std::string id;
        std::string expected;
    };
    // The part after the last dash is used, without its punctuation: "x-a.b_c" gives "a.b_c" and
    // then "abc". The twelve characters of a UUID's last group are kept, while an id without a
    // dash is cut to eight.
    const std::vector<Case> cases = {
        {"c0ffee00-0000-4000-8000-0123456789ab", "0123456789ab"},
        {"abc", "abc"},
        {"abcdefghij", "abcdefgh"},
        {"x-a.b_c", "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(Storage::safeShortId(c.id), c.expected) << c.id;
    // Nothing usable left: a stable 8-digit fallback, different for different ids.
    const std::string a = Storage::safeShortId("x-../..");
    EXPECT_EQ(a.size(), 8u);
    EXPECT_EQ(a, Storage::safeShortId("x-../.."));
    EXPECT_NE(a, Storage::safeShortId("y-../../.."));
    // The leading dot is replaced because the loader passes over dot files: a request saved as
    // ".env-1.json" would vanish at the next load.
    EXPECT_EQ(Storage::fileBase(".env", "a-1"), "_env-1");
}

}  // namespace

// Saving a flow must reproduce the fixture exactly, key order and layout included, so that opening
// and saving a file brings no change to it. Loading it must then give an equal flow.
TEST_F(StorageSaveTest, AFlowSavedToTheWorkspaceReloadsEqualAndByteForByte) {
    const std::string fixture =
        readFileText(std::string(TOLVEX_FIXTURES_DIR) + "/models/flows/checkout.json").value_or("");
    Flow flow = Flow::fromJson(Json::parse(fixture));
    ASSERT_EQ(flow.steps.size(), 4u);
    ASSERT_TRUE(Storage::saveFlow(w(), flow));
    ASSERT_TRUE(flow.path);
    // The text is compared, not the parsed JSON, which would hide differences in spacing.
    EXPECT_EQ(readFileText(*flow.path), fixture);

    const Workspace loaded = Storage::load(w());
    ASSERT_EQ(loaded.flows.size(), 1u);
    EXPECT_EQ(loaded.flows[0], flow);
    EXPECT_TRUE(loaded.skipped.empty());
}

// One bad file must not take the others with it, nor be half read. The good flow loads, and both
// damaged files are reported by path and left as they are on disk.
TEST_F(StorageSaveTest, ADamagedFlowFileIsSkippedUntouchedAndNamed) {
    // Creates the workspace folders without saving anything through Storage, so the flow files can
    // be put there by hand.
    ASSERT_TRUE(Storage::ensureLayout(w()));
    // A hand merge left a position as text and a capture list as an object.
    const std::string merged = R"({"id": "f-1", "name": "Merged", "steps": [
        {"id": "s1", "name": "Log in", "requestId": "r1", "x": "12", "captures": {"variable": "t"}},
        {"id": "s2", "name": "End", "onOk": {"action": "parar"}}]})";
    // This file is valid JSON with values of the wrong type, while broken.json does not parse at
    // all; the loader has to report both kinds.
    writeTextFile(w() + "/flows/merged-1.json", merged);
    writeTextFile(w() + "/flows/broken.json", "{ not json");
    writeTextFile(w() + "/flows/good-2.json", R"({"id": "f-2", "name": "Good", "steps": []})");
    const Workspace loaded = Storage::load(w());
    ASSERT_EQ(loaded.flows.size(), 1u);
    EXPECT_EQ(loaded.flows[0].name, "Good");
    std::vector<std::string> skipped;
    for (const SkippedFile& file : loaded.skipped) skipped.push_back(file.path);
    EXPECT_THAT(skipped, ::testing::UnorderedElementsAre(::testing::HasSubstr("merged-1.json"),
                                                         ::testing::HasSubstr("broken.json")));
    for (const SkippedFile& file : loaded.skipped)
        if (file.path.find("merged-1") != std::string::npos) EXPECT_THAT(file.detail, ::testing::HasSubstr("\"Log in\""));
    // The text on disk is still what was written, so the user can repair the merge by hand.
    EXPECT_EQ(readTextFile(w() + "/flows/merged-1.json"), merged);
}
