#include <gtest/gtest.h>

#include <QDir>
#include <QFuture>

#include <unistd.h>

#include "core/json.h"
#include "core/paths.h"
#include "services/storage/storage.h"
#include "support/temp_dirs.h"

using namespace tolvex;
using test::readTextFile;
using test::writeTextFile;

namespace {

std::string requestFile(const std::string& name, const std::optional<Json>& seq) {
    Json j = {{"id", "id-" + name}, {"name", name}, {"request", {{"method", "GET"}, {"url", "https://x.test"}}}};
    if (seq) j["seq"] = *seq;
    return prettyJson(j);
}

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
    for (const char* sub : {"b", "A", ".hidden", "plain"}) {
        const std::string dir = w() + "/" + sub + (std::string(sub) == "plain" ? "/docs" : "/environments");
        QDir().mkpath(QString::fromStdString(dir));
    }
    EXPECT_EQ(Storage::discoverWorkspaces(w()), (std::vector<std::string>{w(), w() + "/A", w() + "/b"}));

    test::TempWorkspace bare;
    EXPECT_EQ(Storage::discoverWorkspaces(bare.path()), std::vector<std::string>{bare.path()});
}

TEST_F(StorageLoadTest, LevelOrderBySeqThenName) {
    const std::string dir = w() + "/collections/Shop-1";
    writeTextFile(dir + "/collection.json", collectionFile("c-1", "Shop"));
    writeTextFile(dir + "/a.json", requestFile("two", Json(2)));
    writeTextFile(dir + "/b.json", requestFile("Beta", Json(0)));
    writeTextFile(dir + "/c.json", requestFile("alpha", Json(0.7)));
    writeTextFile(dir + "/d.json", requestFile("none", std::nullopt));
    writeTextFile(dir + "/e.json", requestFile("text-seq", Json("3")));
    writeTextFile(dir + "/.draft.json", requestFile("hidden", Json(0)));
    writeTextFile(dir + "/notes.txt", "x");
    writeTextFile(dir + "/loose/x.json", requestFile("loose", Json(0)));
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
    EXPECT_EQ(c.path, dir);
}

TEST_F(StorageLoadTest, CollectionOrderFile) {
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"c1", "zeta"}, {"c2", "Yak"}, {"c3", "beta"}, {"c4", "Alpha"}}) {
        writeTextFile(w() + "/collections/" + name + "/collection.json", collectionFile(id, name));
    }
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& c : Storage::load(w()).collections) out.push_back(c.name);
        return out;
    };
    writeTextFile(w() + "/collections.order.json", "[\"c2\", \"c1\"]");
    EXPECT_EQ(names(), (std::vector<std::string>{"Yak", "zeta", "Alpha", "beta"}));
    writeTextFile(w() + "/collections.order.json", "{\"c2\": 1}");
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "beta", "Yak", "zeta"}));
}

TEST_F(StorageLoadTest, LayoutNameVersionAndMigration) {
    ASSERT_TRUE(Storage::ensureLayout(w()));
    EXPECT_EQ(readTextFile(w() + "/.gitignore"), "# Tolvex\n.DS_Store\n");
    EXPECT_TRUE(dirExists(w() + "/environments"));
    writeTextFile(w() + "/README.md", "mine");
    ASSERT_TRUE(Storage::ensureLayout(w()));
    EXPECT_EQ(readTextFile(w() + "/README.md"), "mine");

    writeTextFile(w() + "/workspace.json", "{\"name\": \"   \"}");
    EXPECT_FALSE(Storage::rootWorkspaceName(w()));
    ASSERT_TRUE(Storage::setRootWorkspaceName(w(), "Team"));
    EXPECT_EQ(Storage::rootWorkspaceName(w()), "Team");
    writeTextFile(w() + "/version.json", "{}");
    EXPECT_FALSE(Storage::readVersionInfo(w()));

    Collection legacy;
    legacy.name = "Old";
    legacy.items.push_back(Item::newRequest("R", RequestData{}));
    writeTextFile(w() + "/collections/old.json", prettyJson(legacy.toJson()));
    Workspace loaded = Storage::load(w());
    EXPECT_EQ(Storage::migrateToPerRequestLayout(w(), loaded), 1);
    EXPECT_FALSE(fileExists(w() + "/collections/old.json"));
    EXPECT_EQ(Storage::load(w()).collections.at(0).items.size(), 1u);

    // A regular file cannot become a workspace.
    writeTextFile(w() + "/afile", "x");
    EXPECT_FALSE(Storage::ensureLayout(w() + "/afile"));
}

TEST_F(StorageLoadTest, LoadsOnAWorker) {
    writeTextFile(w() + "/collections/A/collection.json", collectionFile("c-1", "A"));
    QFuture<Workspace> future = Storage::loadAsync(w());
    future.waitForFinished();
    EXPECT_EQ(future.result().collections.size(), 1u);
}

TEST_F(StorageLoadTest, LinkLoopsDoNotHangDiscoveryOrLoading) {
    writeTextFile(w() + "/collections/A/collection.json", collectionFile("c-1", "A"));
    writeTextFile(w() + "/collections/A/F/folder.json", prettyJson(Json{{"name", "F"}}));
    ASSERT_EQ(::symlink(w().c_str(), (w() + "/collections/A/F/loop").c_str()), 0);
    ASSERT_EQ(::symlink(w().c_str(), (w() + "/loop").c_str()), 0);
    const Workspace loaded = Storage::load(w());
    ASSERT_EQ(loaded.collections.size(), 1u);
    EXPECT_TRUE(loaded.collections[0].items.at(0).items.empty());
    EXPECT_EQ(Storage::discoverWorkspaces(w()).size(), 2u);  // the root and the link to it
}

}  // namespace
