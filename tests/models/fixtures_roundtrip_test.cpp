// Realistic collection and environment files must come back byte for byte after a read and a
// write: teams share them through git, so any drift shows up as a diff.
#include <gtest/gtest.h>

#include <QDir>

#include "core/json.h"
#include "core/paths.h"
#include "models/collection.h"
#include "models/environment.h"
#include "models/model_json.h"
#include "support/json_keys.h"

using namespace tolvex;

namespace {

std::string fixturePath(const std::string& rel) { return std::string(TOLVEX_FIXTURES_DIR) + "/models/" + rel; }

std::vector<std::string> fixtureFiles(const std::string& dir) {
    std::vector<std::string> out;
    const QDir d(QString::fromStdString(fixturePath(dir)));
    for (const auto& name : d.entryList({"*.json"}, QDir::Files, QDir::Name))
        if (name != "postman_export.json") out.push_back(dir + "/" + name.toStdString());
    return out;
}

Json readFixture(const std::string& rel, std::string* text = nullptr) {
    auto raw = readFileText(fixturePath(rel));
    EXPECT_TRUE(raw.has_value()) << rel;
    auto json = tryDecode(raw.value_or(""));
    EXPECT_TRUE(json.has_value()) << rel;
    if (text) *text = raw.value_or("");
    return json.value_or(Json());
}

}  // namespace

TEST(FixtureRoundTrip, CollectionsWriteBackIdentically) {
    const auto files = fixtureFiles("collections");
    ASSERT_GE(files.size(), 3u);
    for (const auto& rel : files) {
        SCOPED_TRACE(rel);
        std::string text;
        const Json json = readFixture(rel, &text);
        const std::string written = prettyJson(Collection::fromJson(json).toJson());
        EXPECT_EQ(written, text);
        // A second generation is identical too.
        EXPECT_EQ(prettyJson(Collection::fromJson(*tryDecode(written)).toJson()), text);
    }
}

TEST(FixtureRoundTrip, EnvironmentsWriteBackIdentically) {
    const auto files = fixtureFiles("environments");
    ASSERT_GE(files.size(), 3u);
    for (const auto& rel : files) {
        SCOPED_TRACE(rel);
        std::string text;
        const Json json = readFixture(rel, &text);
        EXPECT_EQ(prettyJson(Environment::fromJson(json).toJson()), text);
    }
}

TEST(FixtureRoundTrip, EveryItemSurvivesItsOwnFile) {
    // The workspace layout writes each request and folder to a file of its own.
    for (const auto& rel : fixtureFiles("collections")) {
        SCOPED_TRACE(rel);
        const Json json = readFixture(rel);
        std::function<void(const Json&)> walk = [&](const Json& node) {
            EXPECT_EQ(Item::fromJson(node).toJson(), node) << prettyJson(node);
            for (const auto& child : asList(jsonMember(node, "item"))) walk(child);
        };
        for (const auto& item : json["item"]) walk(item);
    }
}

TEST(FixtureRoundTrip, PostmanExportNormalisesOnceThenStaysStable) {
    const Json json = readFixture("collections/postman_export.json");
    const Collection c = Collection::fromJson(json);
    EXPECT_EQ(c.id, "9f1e2d3c-4b5a-4697-8877-665544332211");
    EXPECT_EQ(c.name, "Exportado de Postman");
    ASSERT_EQ(c.items.size(), 1u);
    const Item& folder = c.items[0];
    EXPECT_TRUE(folder.isFolder());
    ASSERT_EQ(folder.items.size(), 1u);
    const Item& req = folder.items[0];
    EXPECT_EQ(req.id, "11111111-2222-4333-8444-555555555555");
    ASSERT_TRUE(req.request.has_value());
    EXPECT_EQ(req.request->method, "GET");
    EXPECT_EQ(req.request->url, "{{baseUrl}}/users/:id?verbose=true");
    EXPECT_EQ(req.request->headers[1].value, "5");
    EXPECT_EQ(req.request->auth.type, "bearer");
    EXPECT_EQ(req.request->auth.param("token"), "{{token}}");
    EXPECT_EQ(req.request->test, "pm.test('ok', () => pm.response.to.have.status(200));");
    ASSERT_EQ(req.responsesRaw.size(), 2u);
    EXPECT_EQ(req.responsesRaw[1], Json::object());
    EXPECT_EQ(req.tags, (std::vector<std::string>{"a", "a", "3"}));
    // Rows without a key and non-objects are skipped; a repeated key keeps its first place.
    EXPECT_EQ(c.auth.params, (std::vector<Auth::Param>{{"key", "X-Key-2"}, {"in", "header"}}));
    EXPECT_EQ(c.variables[1].value, "10");

    const std::string first = prettyJson(c.toJson());
    const std::string second = prettyJson(Collection::fromJson(*tryDecode(first)).toJson());
    EXPECT_EQ(first, second);
    // What the model does not use goes back as read: the exporter's id, the item's behaviour
    // settings and the script's id, and values in their own JSON kind.
    const Json out = c.toJson();
    EXPECT_EQ(out["info"]["_exporter_id"], "123456");
    const Json& item = out["item"][0]["item"][0];
    EXPECT_EQ(item["protocolProfileBehavior"], test::parse(R"({"disableBodyPruning": true})"));
    EXPECT_EQ(item["event"][0]["script"]["id"], "aaaa");
    EXPECT_EQ(item["request"]["header"][1]["value"], 5);
    EXPECT_EQ(out["variable"][1]["value"], 10);
    EXPECT_EQ(out["variable"][1]["type"], "number");
}
