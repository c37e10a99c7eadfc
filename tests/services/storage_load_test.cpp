/*
 * Checks how a workspace on disk is discovered, laid out, kept out of git where private, and
 * loaded. The tests write small files by hand into a temporary workspace, call Storage::load and
 * compare the returned Workspace, including its list of skipped files, with what the folder should
 * yield. Links, file sizes and modification times are set directly through system calls, because
 * the loader's choices depend on them. One test runs git itself as the judge of the ignore rules,
 * and the last one also saves, to show that a limit holds in both directions.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFuture>

#include <QTemporaryDir>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "core/input_limits.h"
#include "core/json.h"
#include "core/paths.h"
#include "l10n/strings.h"
#include "services/storage/storage.h"
#include "support/git_fixture.h"
#include "support/temp_dirs.h"

using namespace tolvex;
using test::readTextFile;
using test::writeTextFile;

namespace {

// The position is an optional Json and not a number, so a test can give a fraction, a text or no
// "seq" key at all. The id comes from the name: two files made with the same name also share an
// id.
std::string requestFile(const std::string& name, const std::optional<Json>& seq) {
    Json j = {{"id", "id-" + name}, {"name", name}, {"request", {{"method", "GET"}, {"url", "https://x.test"}}}};
    if (seq) j["seq"] = *seq;
    return prettyJson(j);
}

// Holds only the collection's own data; its requests and folders are separate files beside it.
std::string collectionFile(const std::string& id, const std::string& name) {
    return prettyJson(Json{{"info", {{"_postman_id", id}, {"name", name}}}, {"layout", 2}});
}

class StorageLoadTest : public ::testing::Test {
protected:
    test::TempDataDir data;
    test::TempWorkspace ws;
    std::string w() const { return ws.path(); }
};

TEST_F(StorageLoadTest, DiscoveryOrderAndFallback) {
    QDir().mkpath(QString::fromStdString(w() + "/collections"));
    // Two subfolders qualify through an environments folder. ".hidden" has one too but starts with
    // a dot, and "plain" holds only docs.
    for (const char* sub : {"b", "A", ".hidden", "plain"}) {
        const std::string dir = w() + "/" + sub + (std::string(sub) == "plain" ? "/docs" : "/environments");
        QDir().mkpath(QString::fromStdString(dir));
    }
    // The root comes first, then the subfolders in name order, although "b" was created before
    // "A".
    EXPECT_EQ(Storage::discoverWorkspaces(w()), (std::vector<std::string>{w(), w() + "/A", w() + "/b"}));

    test::TempWorkspace bare;
    // With neither collections nor environments inside, the folder asked about is still returned,
    // so the list is not empty.
    EXPECT_EQ(Storage::discoverWorkspaces(bare.path()), std::vector<std::string>{bare.path()});
}

TEST_F(StorageLoadTest, LevelOrderBySeqThenName) {
    const std::string dir = w() + "/collections/Shop-1";
    writeTextFile(dir + "/collection.json", collectionFile("c-1", "Shop"));
    writeTextFile(dir + "/a.json", requestFile("two", Json(2)));
    writeTextFile(dir + "/b.json", requestFile("Beta", Json(0)));
    // The fraction is dropped, so 0.7 counts as 0 and ties with Beta. The name then decides
    // without regard to case, which puts "alpha" first; kept as 0.7 it would come second.
    writeTextFile(dir + "/c.json", requestFile("alpha", Json(0.7)));
    writeTextFile(dir + "/d.json", requestFile("none", std::nullopt));
    // A number written as text is no position, so this request goes to the end together with the
    // one that has no "seq".
    writeTextFile(dir + "/e.json", requestFile("text-seq", Json("3")));
    writeTextFile(dir + "/.draft.json", requestFile("hidden", Json(0)));
    writeTextFile(dir + "/notes.txt", "x");
    // A subfolder without folder.json is not part of the collection, and the request in it does
    // not appear either.
    writeTextFile(dir + "/loose/x.json", requestFile("loose", Json(0)));
    // A folder shares one sequence with the requests beside it: seq 1 places it between Beta at 0
    // and "two" at 2.
    writeTextFile(dir + "/F-1/folder.json", prettyJson(Json{{"id", "f-1"}, {"name", "F"}, {"seq", 1}}));
    writeTextFile(dir + "/F-1/in.json", requestFile("inside", Json(0)));

    const Workspace loaded = Storage::load(w());
    ASSERT_EQ(loaded.collections.size(), 1u);
    const Collection& c = loaded.collections[0];
    std::vector<std::string> names;
    for (const Item& it : c.items) names.push_back(it.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "F", "two", "none", "text-seq"}));
    ASSERT_TRUE(c.items[2].isFolder());
    EXPECT_EQ(c.items[2].items.at(0).name, "inside");
    // The path names the collection's folder, not the collection.json in it.
    EXPECT_EQ(c.path, dir);
}

TEST_F(StorageLoadTest, CollectionOrderFile) {
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"c1", "zeta"}, {"c2", "Yak"}, {"c3", "beta"}, {"c4", "Alpha"}}) {
        writeTextFile(w() + "/collections/" + name + "/collection.json", collectionFile(id, name));
    }
    // Loads again on each call, so the order file just written is the one that applies.
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& c : Storage::load(w()).collections) out.push_back(c.name);
        return out;
    };
    writeTextFile(w() + "/collections.order.json", "[\"c2\", \"c1\"]");
    // Listed ids come first in the order of the list, c2 and then c1. The others follow by name,
    // ignoring case.
    EXPECT_EQ(names(), (std::vector<std::string>{"Yak", "zeta", "Alpha", "beta"}));
    writeTextFile(w() + "/collections.order.json", "{\"c2\": 1}");
    // An object is not a list of ids, so it is ignored and names alone decide. Ignoring case puts
    // "beta" before "Yak"; plain byte order would reverse them.
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "beta", "Yak", "zeta"}));
}

// git itself judges the rules a first commit runs under: hidden and secret entries stay out at
// any depth, the workspace's own JSON files go in whatever their names, and the top-level verdict
// the Start-local question gives agrees with git's.
TEST_F(StorageLoadTest, PrivateEntriesStayOutOfTheFirstCommitAsGitSeesIt) {
    test::setGitIdentity();
    ASSERT_TRUE(Storage::ensureLayout(w()));
    ASSERT_TRUE(Storage::keepPrivateEntriesOut(w()));
    const std::string rules = readTextFile(w() + "/.gitignore");
    // rfind from position 0 can match only at the start, so this is a "begins with" check. The
    // lines ensureLayout wrote stay on top and the private rules come after them.
    EXPECT_EQ(rules.rfind("# Tolvex\n.DS_Store\n*.tmp~\n", 0), 0u) << rules;
    ASSERT_TRUE(Storage::keepPrivateEntriesOut(w()));
    EXPECT_EQ(readTextFile(w() + "/.gitignore"), rules) << "added once";

    const struct {
        const char* path;
        bool kept;  // out of the repository
    } cases[] = {
        {".env", true},
        {".env.local", true},
        {".ssh/id_ed25519", true},
        {".config/x", true},
        {".cache/y/z", true},
        {"id_rsa", true},
        {"server.pem", true},
        {"tls.key", true},
        {"notes/.env", true},
        {"notes/keys/id_ed25519.pub", true},
        {"notes/.hidden/x", true},
        {"x.json.tmp~", true},
        {".DS_Store", true},
        {"notes.txt", false},
        {"notes/plain.txt", false},
        {".gitignore", false},
        {"README.md", false},
        {"globals.json", false},
        {"collections/c-1/collection.json", false},
        // Names typed by the user: a request, a folder and an environment may start with "." or "id_".
        {"collections/c-1/.env_check-ab12.json", false},
        {"collections/c-1/id_lookup-ab12.json", false},
        {"collections/c-1/id_folder-ab12/r-1.json", false},
        {"collections/c-1/.env.x-ab12/folder.json", false},
        {"environments/.staging-ab12.json", false},
        {"flows/id_flow-ab12.json", false},
        {"collections/c-1/.DS_Store", true},
        {"collections/c-1/client.key", true},
    };
    // The content does not matter, since git matches ignore rules by path; overwriting README.md
    // and globals.json with "x" changes nothing here.
    for (const auto& c : cases) {
        // Writing "x" to it would wipe out the rules under test.
        if (std::string(c.path) == ".gitignore") continue;  // the rules themselves
        QDir().mkpath(QFileInfo(QString::fromStdString(w() + "/" + c.path)).path());
        writeTextFile(w() + "/" + c.path, "x");
    }
    test::git(w(), {"init", "-q", "-b", "main"});
    // Adding with -A obeys the ignore rules, so the index then holds exactly what a first commit
    // would contain, without the need to make one.
    test::git(w(), {"add", "-A"});
    // The newlines at both ends let each path be searched as a whole line; otherwise "id_rsa"
    // could match as part of a longer path.
    const std::string listed = "\n" + test::git(w(), {"ls-files"}) + "\n";
    for (const auto& c : cases) {
        const bool tracked = listed.find("\n" + std::string(c.path) + "\n") != std::string::npos;
        EXPECT_EQ(tracked, !c.kept) << c.path;
        const std::string path = c.path;
        // Only top-level names are put to keptOutOfRepository, which judges a name and not a path;
        // git alone answers for nested ones.
        if (path.find('/') == std::string::npos)
            EXPECT_EQ(Storage::keptOutOfRepository(path), c.kept) << path;
    }
    for (const char* folder : {".ssh", ".config", "notes", "collections"}) {
        // A folder counts as kept out when git tracks nothing beneath it. "notes" holds private
        // entries but also plain.txt, so it must not be reported as kept out.
        const bool anyTracked = listed.find("\n" + std::string(folder) + "/") != std::string::npos;
        EXPECT_EQ(Storage::keptOutOfRepository(folder), !anyTracked) << folder;
    }

    // A .gitignore of the user's own keeps its lines and gains the rules after them.
    test::TempWorkspace other;
    // No newline at the end on purpose: one has to be added before the rules, or the first of them
    // would join "build/" into a single pattern.
    writeTextFile(other.path() + "/.gitignore", "build/");
    ASSERT_TRUE(Storage::keepPrivateEntriesOut(other.path()));
    const std::string theirs = readTextFile(other.path() + "/.gitignore");
    EXPECT_EQ(theirs.rfind("build/\n", 0), 0u) << theirs;
    // The rule for names starting with a dot must stand on a line of its own.
    EXPECT_NE(theirs.find("\n.*\n"), std::string::npos) << theirs;
}

TEST_F(StorageLoadTest, LayoutNameVersionAndMigration) {
    ASSERT_TRUE(Storage::ensureLayout(w()));
    EXPECT_EQ(readTextFile(w() + "/.gitignore"), "# Tolvex\n.DS_Store\n*.tmp~\n");
    EXPECT_TRUE(dirExists(w() + "/environments"));
    // Calling ensureLayout again may add what is absent but must not overwrite a README that
    // exists.
    writeTextFile(w() + "/README.md", "mine");
    ASSERT_TRUE(Storage::ensureLayout(w()));
    EXPECT_EQ(readTextFile(w() + "/README.md"), "mine");
    // The file earlier versions wrote learns to leave crash leftovers out; one the team edited
    // is theirs.
    writeTextFile(w() + "/.gitignore", "# Tolvex\n.DS_Store\n");
    ASSERT_TRUE(Storage::ensureLayout(w()));
    EXPECT_EQ(readTextFile(w() + "/.gitignore"), "# Tolvex\n.DS_Store\n*.tmp~\n");
    // One extra line is enough to make the file the team's own, so the *.tmp~ rule is not added.
    writeTextFile(w() + "/.gitignore", "# Tolvex\n.DS_Store\nbuild/\n");
    ASSERT_TRUE(Storage::ensureLayout(w()));
    EXPECT_EQ(readTextFile(w() + "/.gitignore"), "# Tolvex\n.DS_Store\nbuild/\n");

    // A name of blanks only counts as no name.
    writeTextFile(w() + "/workspace.json", "{\"name\": \"   \"}");
    EXPECT_FALSE(Storage::rootWorkspaceName(w()));
    ASSERT_TRUE(Storage::setRootWorkspaceName(w(), "Team"));
    EXPECT_EQ(Storage::rootWorkspaceName(w()), "Team");
    // Valid JSON without the expected content reads as no version information.
    writeTextFile(w() + "/version.json", "{}");
    EXPECT_FALSE(Storage::readVersionInfo(w()));

    Collection legacy;
    legacy.name = "Old";
    legacy.items.push_back(Item::newRequest("R", RequestData{}));
    // The older layout keeps a whole collection, items included, in one file directly under
    // collections.
    writeTextFile(w() + "/collections/old.json", prettyJson(legacy.toJson()));
    Workspace loaded = Storage::load(w());
    // Takes the Workspace loaded just before and returns how many collections were moved, here
    // one. The single file goes away, and the load below must find the request in its new place.
    EXPECT_EQ(Storage::migrateToPerRequestLayout(w(), loaded), 1);
    EXPECT_FALSE(fileExists(w() + "/collections/old.json"));
    EXPECT_EQ(Storage::load(w()).collections.at(0).items.size(), 1u);

    // A regular file cannot become a workspace.
    writeTextFile(w() + "/afile", "x");
    // A file already stands at that path, so the folders cannot be created and the call has to
    // report failure.
    EXPECT_FALSE(Storage::ensureLayout(w() + "/afile"));
}

TEST_F(StorageLoadTest, LoadsOnAWorker) {
    writeTextFile(w() + "/collections/A/collection.json", collectionFile("c-1", "A"));
    QFuture<Workspace> future = Storage::loadAsync(w());
    // Blocks this thread, so the load must be able to finish without any events being handled
    // here.
    future.waitForFinished();
    EXPECT_EQ(future.result().collections.size(), 1u);
}

TEST_F(StorageLoadTest, LinkLoopsDoNotHangDiscoveryOrLoading) {
    writeTextFile(w() + "/collections/A/collection.json", collectionFile("c-1", "A"));
    writeTextFile(w() + "/collections/A/F/folder.json", prettyJson(Json{{"name", "F"}}));
    // Points from inside a folder back to the root: followed blindly, it would lead to
    // collections/A/F/loop again and again. The second link does the same at the top level for
    // discovery.
    ASSERT_EQ(::symlink(w().c_str(), (w() + "/collections/A/F/loop").c_str()), 0);
    ASSERT_EQ(::symlink(w().c_str(), (w() + "/loop").c_str()), 0);
    const Workspace loaded = Storage::load(w());
    ASSERT_EQ(loaded.collections.size(), 1u);
    // The folder itself loads, while the link in it adds no item.
    EXPECT_TRUE(loaded.collections[0].items.at(0).items.empty());
    EXPECT_EQ(Storage::discoverWorkspaces(w()).size(), 2u);  // the root and the link to it
}

TEST_F(StorageLoadTest, FilesLeftOutAreListedWithTheirReason) {
    using R = SkippedFile::Reason;
    const std::string col = w() + "/collections/Shop-1";
    writeTextFile(col + "/collection.json", collectionFile("c-1", "Shop"));
    writeTextFile(col + "/ok.json", requestFile("ok", Json(0)));
    // What a merge conflict leaves behind: the text no longer parses at all.
    writeTextFile(col + "/broken.json", "{\"id\": \"x\", <<<<<<< HEAD");
    // This one parses, but holds text where the request needs a number. The two cases differ below
    // in their detail: empty for broken.json, an explanation for this file.
    writeTextFile(col + "/bounds.json", prettyJson(Json{{"id", "b"}, {"name", "b"},
                                                        {"request", {{"sse", {{"maxEvents", "many"}}}}}}));
    // 200 MB on paper, nothing on disk: the size alone refuses it, before any byte is read.
    writeTextFile(col + "/huge.json", "");
    ASSERT_EQ(::truncate((col + "/huge.json").c_str(), 200ll * 1024 * 1024), 0);
    // With its folder.json unreadable the folder is left out whole. Only folder.json is listed;
    // inside.json is neither loaded nor reported.
    writeTextFile(col + "/Bad-2/folder.json", "{");
    writeTextFile(col + "/Bad-2/inside.json", requestFile("inside", Json(0)));
    // Links: to a file of another folder (a key, a config) and to a file of the workspace itself.
    QTemporaryDir outside;
    const std::string foreign = outside.path().toStdString() + "/secret.json";
    writeTextFile(foreign, requestFile("foreign", Json(0)));
    ASSERT_EQ(::symlink(foreign.c_str(), (col + "/stolen.json").c_str()), 0);
    writeTextFile(w() + "/shared/one.json", requestFile("shared", Json(1)));
    // The target lies in the same workspace but outside the collection, and that is enough for the
    // link to be read.
    ASSERT_EQ(::symlink((w() + "/shared/one.json").c_str(), (col + "/alias.json").c_str()), 0);
    writeTextFile(outside.path().toStdString() + "/Col/collection.json", collectionFile("c-9", "Elsewhere"));
    // A linked folder is reported once under the link's own path, with no entry for the
    // collection.json behind it.
    ASSERT_EQ(::symlink((outside.path().toStdString() + "/Col").c_str(), (w() + "/collections/linked").c_str()), 0);
    writeTextFile(w() + "/environments/bad.json", "nope");
    writeTextFile(w() + "/environments/good.json", prettyJson(Json{{"id", "e-1"}, {"name", "dev"}}));

    const Workspace loaded = Storage::load(w());
    ASSERT_EQ(loaded.collections.size(), 1u);
    std::vector<std::string> names;
    for (const Item& it : loaded.collections[0].items) names.push_back(it.name);
    // Order is not the subject here, so both sides are compared sorted.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ok", "shared"}));  // a link inside the workspace reads
    EXPECT_EQ(loaded.environments.size(), 1u);

    std::map<std::string, SkippedFile> byPath;
    for (const SkippedFile& f : loaded.skipped) byPath.emplace(f.path, f);
    const std::vector<std::pair<std::string, R>> expected = {
        {"collections/Shop-1/broken.json", R::Invalid},      {"collections/Shop-1/bounds.json", R::Invalid},
        {"collections/Shop-1/huge.json", R::TooLarge},       {"collections/Shop-1/Bad-2/folder.json", R::Invalid},
        {"collections/Shop-1/stolen.json", R::LinkOutside},  {"collections/linked", R::LinkOutside},
        {"environments/bad.json", R::Invalid},
    };
    EXPECT_EQ(byPath.size(), expected.size());
    for (const auto& [path, reason] : expected) {
        // Has to come before the lookup, because operator[] would add an empty entry for a path
        // that is not there.
        ASSERT_TRUE(byPath.count(path)) << path;
        EXPECT_EQ(byPath[path].reason, reason) << path;
    }
    EXPECT_TRUE(byPath["collections/Shop-1/broken.json"].detail.empty());
    EXPECT_NE(byPath["collections/Shop-1/bounds.json"].detail, "");
    // For a file that is too large the detail is its size in bytes, 209715200, as plain digits.
    EXPECT_EQ(byPath["collections/Shop-1/huge.json"].detail, std::to_string(200ll * 1024 * 1024));
}

TEST_F(StorageLoadTest, ASecondNodeWithTheSameIdIsLeftOutAndNamed) {
    const std::string col = w() + "/collections/Shop-1";
    writeTextFile(col + "/collection.json", collectionFile("c-1", "Shop"));
    // A rename cut short: the old file and the new one, written later, hold one id.
    Json old = {{"id", "r-1"}, {"name", "Old name"}, {"request", {{"url", "https://x.test"}}}};
    Json renamed = old;
    renamed["name"] = "New name";
    writeTextFile(col + "/Old_name-1.json", prettyJson(old));
    writeTextFile(col + "/New_name-1.json", prettyJson(renamed));
    // Sets access and modification time alike. A failed ASSERT leaves only this lambda, not the
    // test around it.
    const auto setMtime = [](const std::string& path, long seconds) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    // Set after both files are written, since writing would renew the time. Files written one
    // after the other could otherwise carry nearly the same time and leave the choice open.
    setMtime(col + "/Old_name-1.json", 1000);
    setMtime(col + "/New_name-1.json", 2000);
    // A folder copied whole: the older copy goes with everything in it.
    writeTextFile(col + "/F-1/folder.json", prettyJson(Json{{"id", "f-1"}, {"name", "F"}}));
    writeTextFile(col + "/F-1/in.json", requestFile("inside", Json(0)));
    writeTextFile(col + "/F_copy-1/folder.json", prettyJson(Json{{"id", "f-1"}, {"name", "F copy"}}));
    // Repeats the id of the request in F-1 as well. Because the folder around it is dropped, this
    // file gets no entry of its own among the skipped ones.
    writeTextFile(col + "/F_copy-1/in.json", requestFile("inside", Json(0)));
    // The time that counts for a folder is that of its folder.json, so F at 3000 wins over the
    // copy at 1000.
    setMtime(col + "/F-1/folder.json", 3000);
    setMtime(col + "/F_copy-1/folder.json", 1000);

    const Workspace loaded = Storage::load(w());
    ASSERT_EQ(loaded.collections.size(), 1u);
    const Collection& c = loaded.collections[0];
    // One request and one folder remain of the two pairs.
    ASSERT_EQ(c.items.size(), 2u);
    EXPECT_EQ(c.findItem("r-1")->name, "New name");
    EXPECT_EQ(c.findItem("f-1")->name, "F");
    EXPECT_EQ(c.findItem("f-1")->items.size(), 1u);
    // For a duplicate the detail names the file that was kept in its place, so the user can
    // compare the two.
    std::vector<SkippedFile> expected = {
        {"collections/Shop-1/Old_name-1.json", SkippedFile::Reason::Duplicate, "collections/Shop-1/New_name-1.json"},
        {"collections/Shop-1/F_copy-1/folder.json", SkippedFile::Reason::Duplicate,
         "collections/Shop-1/F-1/folder.json"},
    };
    auto skipped = loaded.skipped;
    const auto byPath = [](const SkippedFile& a, const SkippedFile& b) { return a.path < b.path; };
    // Both lists are sorted by path, so the order in which the loader meets the files does not
    // matter.
    std::sort(skipped.begin(), skipped.end(), byPath);
    std::sort(expected.begin(), expected.end(), byPath);
    EXPECT_EQ(skipped, expected);
    // The copies left out are not the collection's files: no save may delete them.
    for (const char* f : {"Old_name-1.json", "F_copy-1/folder.json", "F_copy-1/in.json"}) {
        EXPECT_EQ(std::count(c.loadedFiles.begin(), c.loadedFiles.end(), f), 0) << f;
    }
}

}  // namespace

// A flow file well under the size limit may still list a million steps: past the step limit it
// is left out at once (its steps are counted, never built), named with its count, and stays on
// disk as it is; a flow at the limit loads. Such a flow is not saved either, with the reason in
// the interface's language.
TEST_F(StorageLoadTest, FlowsPastTheStepLimitAreLeftOutAndNotSaved) {
    // Builds the text directly, with a comma before each step but the first: two steps give
    // [{"id":"0"},{"id":"1"}].
    const auto flowText = [](const std::string& id, std::size_t steps) {
        std::string text = "{\"id\": \"" + id + "\", \"name\": \"" + id + "\", \"steps\": [";
        for (std::size_t i = 0; i < steps; ++i) text += (i ? ",{\"id\":\"" : "{\"id\":\"") + std::to_string(i) + "\"}";
        return text + "]}";
    };
    const std::string million = flowText("million", 1'000'000);
    // The million steps take about 15.9 million bytes. Over the size limit the file would be
    // refused for its size, and the step count would never be tested.
    ASSERT_LT(million.size(), Storage::kMaxFileBytes);
    writeTextFile(w() + "/flows/million.json", million);
    // One step over the limit and, in the next file, exactly at it, so an off-by-one in either
    // direction shows.
    writeTextFile(w() + "/flows/over.json", flowText("over", kMaxFlowSteps + 1));
    writeTextFile(w() + "/flows/limit.json", flowText("limit", kMaxFlowSteps));

    const Workspace loaded = Storage::load(w());
    ASSERT_EQ(loaded.flows.size(), 1u);
    EXPECT_EQ(loaded.flows[0].id, "limit");
    EXPECT_EQ(loaded.flows[0].steps.size(), kMaxFlowSteps);
    std::map<std::string, SkippedFile> byPath;
    for (const SkippedFile& f : loaded.skipped) byPath.emplace(f.path, f);
    ASSERT_EQ(byPath.size(), 2u);
    EXPECT_EQ(byPath["flows/million.json"].reason, SkippedFile::Reason::TooManySteps);
    // The detail is the full count, so counting must not stop once the limit is passed.
    EXPECT_EQ(byPath["flows/million.json"].detail, "1000000");
    EXPECT_EQ(byPath["flows/over.json"].reason, SkippedFile::Reason::TooManySteps);
    EXPECT_EQ(byPath["flows/over.json"].detail, std::to_string(kMaxFlowSteps + 1));
    EXPECT_EQ(readTextFile(w() + "/flows/million.json"), million);

    // A copy of the flow at the limit, so one added step is enough to pass it. The step repeats an
    // existing id, as only the number matters here.
    Flow grown = loaded.flows[0];
    const std::string before = readTextFile(*grown.path);
    grown.steps.push_back(grown.steps.front());
    // The texts spell out 10001 and 10000, so a change to kMaxFlowSteps needs a change here too.
    for (const auto& [locale, text] : {std::pair<std::string, std::string>{"en", "The flow has 10001 steps; a flow holds at most 10000"},
                                       {"es", "El flujo tiene 10001 pasos; un flujo admite como máximo 10000"}}) {
        setStringsLocale(locale);
        const Status saved = Storage::saveFlow(w(), grown);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), text);
    }
    // This fixture does not reset the language by itself, so the test puts English back before it
    // ends.
    setStringsLocale("en");
    // A refused save must leave the file on disk exactly as it was.
    EXPECT_EQ(readTextFile(*grown.path), before);
}
