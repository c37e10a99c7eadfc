/*
 * Pins how collections, folders and requests are read from JSON, written back, copied and
 * searched. The reading tests feed small documents to fromJson and check the defaults, conversions
 * and precedence it applies, while the writing tests compare the keys of toJson in order, so a
 * moved or extra key fails. Script events have their own pair of functions, tested as a round
 * trip. The last tests build a small tree in memory and search it without going through JSON.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "models/collection.h"
#include "core/text_util.h"
#include "models/model_json.h"
#include "support/json_keys.h"

using namespace tolvex;

namespace {

using test::Keys;
using test::keysOf;
using test::parse;

// Appends the id of the node and then those of its subtree, parents first. The vector is not
// cleared, so callers pass an empty one.
void collectIds(const Item& item, std::vector<std::string>& out) {
    out.push_back(item.id);
    for (const auto& child : item.items) collectIds(child, out);
}

}  // namespace

// Unset optional fields must leave no key behind, not an empty or null one. The item key is the
// exception: it is written even when there is nothing in it, as an empty array.
TEST(CollectionJson, BareCollectionWritesOnlyInfoAndItem) {
    Collection c;
    c.name = "API";
    const Json json = c.toJson();
    EXPECT_EQ(keysOf(json), (Keys{"info", "item"}));
    EXPECT_EQ(keysOf(json["info"]), (Keys{"_postman_id", "name", "schema"}));
    EXPECT_EQ(json["info"]["schema"], kCollectionSchemaUrl);
    EXPECT_EQ(json["item"], Json::array());
}

// With the optional fields filled in, their keys follow info and item in a fixed order, and the
// description goes between name and schema. A single script is enough to produce the event key.
TEST(CollectionJson, FullCollectionKeyOrder) {
    Collection c;
    c.description = "doc";
    c.auth = Auth{.type = "bearer", .params = {{"token", "t"}}};
    c.test = "pm.test()";
    c.variables.push_back(KeyValue{.key = "a", .value = "1"});
    c.authProvider = "item-1";
    const Json json = c.toJson();
    EXPECT_EQ(keysOf(json), (Keys{"info", "item", "auth", "event", "variable", "authProvider"}));
    EXPECT_EQ(keysOf(json["info"]), (Keys{"_postman_id", "name", "description", "schema"}));
}

// Reading a collection is lenient: a wrong type gives a default or a conversion, not an error. The
// numeric name 12 becomes '12', a null name becomes 'Sin nombre', and a collection wrapped in a
// 'collection' key is unwrapped. For ids, _postman_id wins over id, but a null one is skipped, so
// the fourth row ends with 'i'.
TEST(CollectionJson, ReadDefaultsAndIds) {
    struct Case {
        const char* json;
        const char* name;
        const char* id;  // nullptr: a fresh UUID
    };
    const Case cases[] = {
        {R"({"collection": {"info": {"name": "Envuelta"}}})", "Envuelta", nullptr},
        {R"({"item": []})", "Sin nombre", nullptr},
        {R"({"info": {"name": null, "_postman_id": "p", "id": "i"}})", "Sin nombre", "p"},
        {R"({"info": {"name": 12, "_postman_id": null, "id": "i"}})", "12", "i"},
        {R"({"info": "no es objeto", "item": "tampoco"})", "Sin nombre", nullptr},
        {R"([1, 2])", "Sin nombre", nullptr},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.json);
        const Collection c = Collection::fromJson(parse(tc.json));
        EXPECT_EQ(c.name, tc.name);
        EXPECT_TRUE(c.items.empty());
        // A document without auth reads as 'inherit', not as 'noauth', which is a separate type.
        EXPECT_EQ(c.auth.type, "inherit");
        if (tc.id) EXPECT_EQ(c.id, tc.id);
        else EXPECT_EQ(c.id.size(), 36u);
    }
    // Without any id every read invents a different one.
    EXPECT_NE(Collection::fromJson(parse("{}")).id, Collection::fromJson(parse("{}")).id);
}

// Empty, null and missing all mean the same, and writing the collection again leaves the key out,
// so an empty provider does not survive a save.
TEST(CollectionJson, AuthProviderEmptyOrNullIsNone) {
    for (const char* text : {R"({"authProvider": ""})", R"({"authProvider": null})", "{}"}) {
        const Collection c = Collection::fromJson(parse(text));
        EXPECT_FALSE(c.authProvider.has_value()) << text;
        EXPECT_FALSE(c.toJson().contains("authProvider"));
    }
    EXPECT_EQ(Collection::fromJson(parse(R"({"authProvider": "x"})")).authProvider, "x");
}

// The presence of the item key alone makes a folder, even when its value is null. Without it the
// node is a request, and a missing request body is filled in with GET and an empty URL.
TEST(ItemJson, FolderOrRequestByItemKey) {
    const Item nullItems = Item::fromJson(parse(R"({"name": "F", "item": null})"));
    EXPECT_TRUE(nullItems.isFolder());
    EXPECT_TRUE(nullItems.items.empty());
    EXPECT_FALSE(nullItems.request.has_value());

    const Item bare = Item::fromJson(parse(R"({"name": "R"})"));
    EXPECT_FALSE(bare.isFolder());
    // ASSERT, not EXPECT: the next lines dereference the optional, which must not happen when it
    // is empty.
    ASSERT_TRUE(bare.request.has_value());
    EXPECT_EQ(bare.request->method, "GET");
    EXPECT_EQ(bare.request->url, "");
}

// The order is the reverse of the one for collections: here id wins and _postman_id is only the
// fallback. A numeric id is kept as text, and a node without any gets a new 36-character one.
TEST(ItemJson, IdPrecedence) {
    EXPECT_EQ(Item::fromJson(parse(R"({"id": "a", "_postman_id": "b"})")).id, "a");
    EXPECT_EQ(Item::fromJson(parse(R"({"id": null, "_postman_id": "b"})")).id, "b");
    EXPECT_EQ(Item::fromJson(parse(R"({"id": 7})")).id, "7");
    EXPECT_EQ(Item::fromJson(parse(R"({})")).id.size(), 36u);
}

// Once a node counts as a folder, its request, responses and tags are dropped on reading, so
// writing it back loses them. The description is kept.
TEST(ItemJson, FolderDropsRequestOnlyKeys) {
    const Json in = parse(R"({"id": "f", "name": "F", "item": [],
        "request": {"method": "POST"}, "response": [{}], "tags": ["x"], "description": "d"})");
    const Item folder = Item::fromJson(in);
    EXPECT_TRUE(folder.isFolder());
    EXPECT_FALSE(folder.request.has_value());
    EXPECT_TRUE(folder.responsesRaw.empty());
    EXPECT_TRUE(folder.tags.empty());
    EXPECT_EQ(keysOf(folder.toJson()), (Keys{"id", "name", "item", "description"}));
}

TEST(ItemJson, KeyOrderOfFolderAndRequest) {
    Item folder = Item::newFolder("F");
    folder.auth = Auth{.type = "noauth"};
    folder.preRequest = "x()";
    folder.description = "d";
    EXPECT_EQ(keysOf(folder.toJson()), (Keys{"id", "name", "item", "auth", "event", "description"}));

    // The two parts of RequestData end up in different places: the script becomes the item's event
    // key, while the auth stays within the request.
    Item req = Item::newRequest("R", RequestData{.auth = Auth{.type = "basic"}, .test = "t()"});
    req.responsesRaw.push_back(parse(R"({"code": 200})"));
    req.tags = {"a"};
    req.description = "d";
    EXPECT_EQ(keysOf(req.toJson()), (Keys{"id", "name", "request", "event", "response", "tags", "description"}));
    // The request's auth sits inside "request", never at item level.
    EXPECT_EQ(req.toJson()["request"]["auth"]["type"], "basic");

    const Item plain = Item::newRequest("P", RequestData{});
    EXPECT_EQ(keysOf(plain.toJson()), (Keys{"id", "name", "request"}));
}

// Blank tags and null are dropped and numbers become text, but duplicates stay, so 'a' appears
// twice. Trimming covers Unicode spaces too: the no-break and the ideographic space around 'b' are
// removed.
TEST(ItemJson, TagsTrimmedBlankDropped) {
    const Item item = Item::fromJson(parse(R"({"tags": [" a ", "", "a", 3, "   ", null, "\u00a0b\u3000"]})"));
    EXPECT_EQ(item.tags, (std::vector<std::string>{"a", "a", "3", "b"}));
}

TEST(ItemJson, ExamplesKeptAsReadNonObjectsEmptied) {
    const Json in = parse(R"({"id": "r", "name": "R", "request": {"method": "GET", "header": [], "url": ""},
        "response": [{"z": 1, "a": [1.5, true, null], "m": {"y": 2, "b": 3}}, 5]})");
    const Item item = Item::fromJson(in);
    ASSERT_EQ(item.responsesRaw.size(), 2u);
    // The 5 becomes an empty object instead of being removed, so the examples after a bad one
    // would keep their positions.
    EXPECT_EQ(item.responsesRaw[1], Json::object());
    // Key order of an example is kept untouched.
    EXPECT_EQ(keysOf(item.responsesRaw[0]), (Keys{"z", "a", "m"}));
    EXPECT_EQ(keysOf(item.responsesRaw[0]["m"]), (Keys{"y", "b"}));
}

// Scripts are split at line feeds when written and joined with them when read, so a non-blank
// script must come back byte for byte. 'a();\nb();\n' gives three lines, the last one empty;
// without that last line the trailing line feed would be lost.
TEST(ScriptEvents, WriteAndReadBack) {
    struct Case {
        std::string pre, test;
        size_t events;
        // Lines expected in the first event; 0 means that there is no pre-request script and skips
        // the check.
        size_t preLines;
    };
    const Case cases[] = {
        {"", "", 0, 0},
        {"  \n\n \t", "", 0, 0},           // blank script writes no event
        {"a();\nb();\n", "", 1, 3},         // trailing line feed gives a last empty line
        {"x\r\ny", "t", 2, 2},              // carriage returns stay inside the lines
        {"", "pm.test()", 1, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.pre + "|" + tc.test);
        const Json events = eventsToJson(tc.pre, tc.test);
        // Has to stop on a mismatch, because the checks below index into events.
        ASSERT_EQ(events.size(), tc.events);
        if (tc.preLines) {
            EXPECT_EQ(keysOf(events[0]), (Keys{"listen", "script"}));
            EXPECT_EQ(keysOf(events[0]["script"]), (Keys{"type", "exec"}));
            EXPECT_EQ(events[0]["script"]["exec"].size(), tc.preLines);
        }
        const ParsedEvents back = parseEvents(events);
        EXPECT_EQ(back.preRequest, isBlank(tc.pre) ? "" : tc.pre);
        EXPECT_EQ(back.test, isBlank(tc.test) ? "" : tc.test);
    }
}

// When several entries listen to the same event the last one wins; they are not joined. The exec
// value may be an array of lines or one string, the script type does not matter, and entries that
// are not objects or have no known listen value are skipped.
TEST(ScriptEvents, ReadingRules) {
    const ParsedEvents ev = parseEvents(parse(R"([
        {"listen": "prerequest", "script": {"exec": ["first"]}},
        {"listen": "prerequest", "script": {"exec": ["second", "line"]}},
        {"listen": "test", "script": {"exec": "one text", "type": "text/x-other"}},
        {"listen": "other", "script": {"exec": ["ignored"]}},
        "not an object",
        {"script": {"exec": ["no listen"]}}
    ])"));
    EXPECT_EQ(ev.preRequest, "second\nline");
    EXPECT_EQ(ev.test, "one text");
    // A single event object in place of the array is not read as a list of one; it gives empty
    // scripts.
    EXPECT_EQ(parseEvents(parse(R"({"listen": "test"})")).test, "");
}

// Uses two levels on purpose: a clone that renewed only the top id, or copied children shallowly,
// would pass with a flat folder.
TEST(ItemClone, WholeSubtreeGetsNewIdsAndSharesNothing) {
    Item folder = Item::newFolder("F");
    folder.auth = Auth{.type = "bearer", .params = {{"token", "a"}}};
    Item sub = Item::newFolder("Sub");
    sub.items.push_back(Item::newRequest("R2", RequestData{.headers = {KeyValue{.key = "h", .value = "1"}}}));
    folder.items.push_back(Item::newRequest("R1", RequestData{.headers = {KeyValue{.key = "h", .value = "1"}}}));
    folder.items.push_back(std::move(sub));
    folder.items[0].responsesRaw.push_back(parse(R"({"code": 200})"));
    folder.items[0].tags = {"t"};

    Item copy = folder.clone();
    std::vector<std::string> before, after;
    collectIds(folder, before);
    collectIds(copy, after);
    ASSERT_EQ(after.size(), 4u);
    std::set<std::string> all(before.begin(), before.end());
    all.insert(after.begin(), after.end());
    // Four nodes (F, R1, Sub, R2) in the original and four in the copy make eight distinct ids.
    // Any id carried over would shrink the set to seven or fewer.
    EXPECT_EQ(all.size(), 8u);

    // Same content apart from the ids.
    EXPECT_EQ(copy.items[1].items[0].name, "R2");
    EXPECT_EQ(copy.items[0].responsesRaw, folder.items[0].responsesRaw);
    EXPECT_EQ(copy.items[0].tags, folder.items[0].tags);
    EXPECT_EQ(copy.auth, folder.auth);

    // Changes the copy at several depths and then checks that the original still has its old
    // values.
    copy.items[0].request->headers[0].value = "changed";
    copy.items[1].items[0].request->headers.clear();
    copy.auth.setParam("token", "b");
    copy.items[0].tags.push_back("u");
    EXPECT_EQ(folder.items[0].request->headers[0].value, "1");
    EXPECT_EQ(folder.items[1].items[0].request->headers.size(), 1u);
    EXPECT_EQ(folder.auth.param("token"), "a");
    EXPECT_EQ(folder.items[0].tags.size(), 1u);
}

// The lenient reading has a limit: maxMs given as the text '5' is a format error. It comes from a
// request inside a folder and must reach the caller, so no collection is returned with that
// request silently missing.
TEST(CollectionJson, NestedFormatErrorFailsTheWholeDocument) {
    const Json doc = parse(R"({"info": {"name": "x"}, "item": [{"item": [{"request": {"sse": {"maxMs": "5"}}}]}]})");
    EXPECT_THROW(Collection::fromJson(doc), ModelFormatError);
}

namespace {

// Shop: r-top, f-a { r-a1, f-b { r-b1 } }, f-empty
Collection lookupSample() {
    Collection c;
    c.id = "c-shop";
    // Built from the inside out, because each folder is moved into its parent; a child added to b
    // after that move would not reach the tree.
    Item b(true, "B", "f-b");
    b.items.push_back(Item(false, "B1", "r-b1"));
    Item a(true, "A", "f-a");
    a.items.push_back(Item(false, "A1", "r-a1"));
    a.items.push_back(std::move(b));
    c.items.push_back(Item(false, "Top", "r-top"));
    c.items.push_back(std::move(a));
    c.items.push_back(Item(true, "Empty", "f-empty"));
    return c;
}

}  // namespace

TEST(CollectionLookups, FindByIdAcrossTheTree) {
    Collection c = lookupSample();
    // One id with the name expected from each of the three lookups, where nullptr means that the
    // lookup must find nothing.
    struct Case {
        const char* id;
        const char* item;     // findItem: any node
        const char* request;  // findRequest: requests only
        const char* folder;   // findFolder: folders only
    };
    const Case cases[] = {
        {"r-top", "Top", "Top", nullptr},
        {"r-b1", "B1", "B1", nullptr},
        {"f-b", "B", nullptr, "B"},
        {"f-empty", "Empty", nullptr, "Empty"},
        {"missing", nullptr, nullptr, nullptr},
    };
    // Maps a null result to '-', so that a miss can be compared like any other name without
    // dereferencing it.
    const auto nameOf = [](const Item* item) { return item ? item->name : std::string("-"); };
    const auto want = [](const char* name) { return std::string(name ? name : "-"); };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        EXPECT_EQ(nameOf(c.findItem(k.id)), want(k.item));
        EXPECT_EQ(nameOf(c.findRequest(k.id)), want(k.request));
        EXPECT_EQ(nameOf(c.findFolder(k.id)), want(k.folder));
    }
    // The non-const lookups hand out the node inside the tree itself.
    c.findItem("r-b1")->name = "Renamed";
    // Calling through a const reference picks the const overload, which must see the rename made
    // above.
    const Collection& view = c;
    EXPECT_EQ(view.findRequest("r-b1")->name, "Renamed");
}

TEST(CollectionLookups, ForEachItemVisitsFoldersBeforeTheirChildren) {
    Collection c = lookupSample();
    std::vector<std::string> order;
    // as_const selects the const overload; the call further down uses the mutable one, whose
    // changes must stay in the tree.
    std::as_const(c).forEachItem([&](const Item& item) { order.push_back(item.id); });
    EXPECT_EQ(order, (std::vector<std::string>{"r-top", "f-a", "r-a1", "f-b", "r-b1", "f-empty"}));

    c.forEachItem([](Item& item) { item.name += "!"; });
    EXPECT_EQ(c.findItem("r-b1")->name, "B1!");

    std::vector<std::string> below;
    // Called on a folder, the walk covers what is below it and leaves out the folder itself. holds
    // differs: it is also true for the folder's own id.
    c.findFolder("f-a")->forEachItem([&](const Item& item) { below.push_back(item.id); });
    EXPECT_EQ(below, (std::vector<std::string>{"r-a1", "f-b", "r-b1"}));
    EXPECT_TRUE(c.findFolder("f-a")->holds("f-a"));
    EXPECT_TRUE(c.findFolder("f-a")->holds("r-b1"));
    EXPECT_FALSE(c.findFolder("f-a")->holds("r-top"));

    std::vector<Collection> list{lookupSample()};
    // Renamed so that 'c-shop' no longer exists in the list and the search for it below returns
    // null. The successful search points at the element in the vector, not at a copy.
    list.front().id = "c-other";
    EXPECT_EQ(findCollectionIn(list, "c-other"), &list.front());
    EXPECT_EQ(findCollectionIn(std::as_const(list), "c-shop"), nullptr);
}
