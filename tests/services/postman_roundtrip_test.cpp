// Collections we did not write, published by other projects, and a hand-made collection of edge
// cases go the whole way a user's files go: imported into a workspace, its files read back,
// exported. What comes out says everything the original said, field by field; newman runs each
// original and its export against a loopback echo server and sees the same requests, statuses
// and test results; and the edge collection runs here as it says.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <set>

#include "core/json.h"
#include "core/paths.h"
#include "core/text_util.h"
#include "l10n/strings.h"
#include "models/model_json.h"
#include "services/postman_export.h"
#include "services/storage/storage.h"
#include "support/collection_run.h"
#include "support/echo_server.h"
#include "support/memory_keychain.h"
#include "support/peer_process.h"
#include "support/temp_dirs.h"

#ifndef TOLVEX_POSTMAN_CORPUS_DIR
#define TOLVEX_POSTMAN_CORPUS_DIR ""
#endif

using namespace tolvex;

namespace {

const std::string kEdgeFile = std::string(TOLVEX_FIXTURES_DIR) + "/postman/edge_cases.postman_collection.json";

// An unreadable file and text that does not decode both come back as a null Json, so callers test
// is_object() or look for members instead of handling an error.
Json readJson(const std::string& path) {
    const auto text = readFileText(path);
    return text ? tryDecode(*text).value_or(Json()) : Json();
}

// The Postman collections shipped in the fetched packages (any file whose "info" names a
// collection schema), in a stable order.
std::vector<std::string> corpusFiles() {
    std::vector<std::string> out;
    const QString dir = QString::fromUtf8(TOLVEX_POSTMAN_CORPUS_DIR);
    // With no directory to search the list stays empty, which the tests turn into a skip, not a
    // failure.
    if (dir.isEmpty()) return out;
    QDirIterator it(dir, {"*.json"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const std::string path = it.next().toStdString();
        // Collections that arrive inside a package's own dependencies are left out.
        if (path.find("/node_modules/") != std::string::npos) continue;
        const Json doc = readJson(path);
        // Some files hold the collection under an outer "collection" member, others are the
        // collection itself; both are accepted here, in normCollection and in toLoopback.
        const Json& c = doc.contains("collection") ? doc["collection"] : doc;
        if (textAt(jsonMember(c, "info"), "schema").find("/collection/v2") != std::string::npos) out.push_back(path);
    }
    // The directory iterator promises no order. The newman parts pick files by index, each from
    // its own call of this function, so without the sort two parts could run the same file or
    // leave one out.
    std::sort(out.begin(), out.end());
    return out;
}

// Keeps what follows "/package/" (nine characters, hence the 9), so "x/package/a/b.json" gives
// "a/b.json". Any other path is cut down to its file name.
std::string shortName(const std::string& path) {
    const auto at = path.find("/package/");
    return at == std::string::npos ? path.substr(path.rfind('/') + 1) : path.substr(at + 9);
}

// Import into a fresh workspace, read the workspace's files back, export: the user's whole trip.
Json afterTheTrip(const std::string& file) {
    Storage::resetForTests();  // a fresh workspace, as when the application opens one
    test::TempDataDir data;
    test::MemoryKeychain keychain;
    test::TempWorkspace w;
    EXPECT_TRUE(Storage::ensureLayout(w.path()));
    Workspace ws = Storage::load(w.path());
    // These are expectations, not assertions, because a function that returns a value cannot use
    // ASSERT_*. A failed import therefore goes on to the size check below, which ends the trip
    // with a null result.
    const auto kind = Storage::importFile(w.path(), file, ws);
    EXPECT_TRUE(kind && kind.value() == "collection") << file;
    // The export is made from this second load and not from ws, which the import was handed.
    // Anything held in memory but never written to the workspace's files would show up as a
    // difference.
    const Workspace reread = Storage::load(w.path());
    if (reread.collections.size() != 1) {
        ADD_FAILURE() << "the collection did not come back from the workspace: " << file;
        return Json();
    }
    return collectionExportJson(reread.collections[0]);
}

// ---- Field-by-field comparison ----
// Both sides are brought to one form for what the format lets be written two ways (a URL as
// text or object, a description as text or object, auth entries as a list or an object, a row
// named by id, defaults written or left out); everything else is compared as it stands.

Json normRow(Json row) {
    // The steps build on each other: the name is settled first, then the id that merely repeats it
    // goes, and a description becomes text before it is tested for being empty. {"id": "greeting",
    // "value": "x", "disabled": false} ends as {"key": "greeting", "value": "x"}. An id that
    // differs from the key stays and is compared.
    if (!row.is_object()) return row;
    if (jsonMember(row, "key").is_null() && row.contains("id")) row["key"] = row["id"];
    if (row.contains("id") && row["id"] == row["key"]) row.erase("id");
    // Only a missing value becomes empty text. A null value is left as null, which keeps the query
    // piece "flag" distinct from "flag=".
    if (!row.contains("value")) row["value"] = "";
    if (isJsonFalse(jsonMember(row, "disabled"))) row.erase("disabled");
    if (jsonMember(row, "type") == "text") row.erase("type");
    if (row.contains("description")) row["description"] = descriptionText(row["description"]);
    if (jsonMember(row, "description") == "") row.erase("description");
    return row;
}

// Order is kept, so rows that come back in another order count as differences.
Json normRows(const Json& rows) {
    Json out = Json::array();
    for (const Json& r : asList(rows)) out.push_back(normRow(r));
    return out;
}

// The enabled query pieces of a URL text as rows; a piece without "=" has a null value.
Json queryOfText(const std::string& text) {
    Json out = Json::array();
    const std::string beforeHash = text.substr(0, text.find('#'));
    const auto q = beforeHash.find('?');
    if (q == std::string::npos) return out;
    std::string rest = beforeHash.substr(q + 1);
    size_t from = 0;
    // The bound is <= because a trailing "&" leaves from equal to the size, where substr still
    // gives an empty piece instead of throwing.
    while (from <= rest.size()) {
        const auto amp = rest.find('&', from);
        const std::string piece = rest.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
        if (!piece.empty()) {
            const auto eq = piece.find('=');
            out.push_back(Json{{"key", piece.substr(0, eq)},
                               {"value", eq == std::string::npos ? Json() : Json(piece.substr(eq + 1))}});
        }
        if (amp == std::string::npos) break;
        from = amp + 1;
    }
    return out;
}

// Lets a list and its one-text spelling compare equal: ["api", "example", "test"] with "." gives
// "api.example.test". A list element that is an object contributes its "value"; anything that is
// not a list is taken as text.
std::string joined(const Json& v, const char* sep) {
    if (!v.is_array()) return jsonText(v);
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) out += (i ? sep : "") + (v[i].is_object() ? textAt(v[i], "value") : jsonText(v[i]));
    return out;
}

Json normUrl(const Json& url) {
    std::string text;
    Json query;
    if (url.is_object()) {
        // What other tools send: the parts when there are any, else the raw text.
        text = textAt(url, "raw");
        if (text.empty() || url.contains("host")) {
            text.clear();
            const std::string protocol = textAt(url, "protocol");
            text = (protocol.empty() ? "" : protocol + "://") + joined(jsonMember(url, "host"), ".");
            if (!textAt(url, "port").empty()) text += ":" + textAt(url, "port");
            const std::string path = joined(jsonMember(url, "path"), "/");
            // A path given as a list joins without a leading slash, while one given as text may
            // already have it; this keeps the slash single.
            if (!path.empty()) text += (path[0] == '/' ? "" : "/") + path;
            std::string q;
            for (const Json& row : asList(jsonMember(url, "query"))) {
                // A disabled row is not part of the address, but it stays in the query rows below,
                // so losing it in the export is still noticed.
                if (isJsonTrue(jsonMember(row, "disabled"))) continue;
                q += (q.empty() ? "" : "&") + textAt(row, "key");
                if (!jsonMember(row, "value").is_null()) q += "=" + textAt(row, "value");
            }
            if (!q.empty()) text += "?" + q;
            if (!textAt(url, "hash").empty()) text += "#" + textAt(url, "hash");
        }
        // The written rows are preferred because the text cannot show disabled ones or
        // descriptions. Only a URL without a query member has its rows read from the text.
        query = url.contains("query") ? normRows(url["query"]) : normRows(queryOfText(text));
    } else {
        text = jsonText(url);
        query = normRows(queryOfText(text));
    }
    const Json variables = url.is_object() ? normRows(jsonMember(url, "variable")) : Json::array();
    return Json{{"text", text}, {"query", query}, {"variable", variables}};
}

// Only the parameters stored under the chosen type are kept. [{"key": "token", "value": "t",
// "type": "string"}] and {"token": "t"} both become {"token": "t"}, while the values keep their
// JSON type, so false and "false" still differ.
Json normAuth(const Json& auth) {
    if (!auth.is_object()) return auth;
    const std::string type = textAt(auth, "type", "noauth");
    Json params = Json::object();
    const Json& data = jsonMember(auth, type);
    if (data.is_object()) {
        for (auto it = data.begin(); it != data.end(); ++it) params[it.key()] = it.value();
    } else {
        for (const Json& e : asList(data))
            if (e.is_object() && !jsonMember(e, "key").is_null()) params[textAt(e, "key")] = jsonMember(e, "value");
    }
    return Json{{"type", type}, {"params", params}};
}

Json normEvents(const Json& events) {
    Json out = Json::array();
    // Each event is copied, since the loop changes it and the caller's list is const.
    for (Json e : asList(events)) {
        if (isJsonFalse(jsonMember(e, "disabled"))) e.erase("disabled");
        // A script may be one text or a list of lines; lines are joined with a newline so the two
        // compare equal. Indexing adds an empty exec where there was none, which happens on both
        // sides alike.
        if (Json& exec = e["script"]["exec"]; exec.is_array()) exec = joined(exec, "\n");
        out.push_back(std::move(e));
    }
    return out;
}

// A body without a mode, or with mode "none", becomes null, and normRequest then removes it, so it
// equals having no body at all.
Json normBody(Json body) {
    const std::string mode = textAt(body, "mode");
    if (mode.empty() || mode == "none") return Json();
    // Only the chosen mode's data is compared; leftovers of these other modes are dropped. A mode
    // outside this list, such as "file", keeps its own data.
    for (const char* data : {"raw", "formdata", "urlencoded", "graphql"})
        if (mode != data) body.erase(data);
    if (mode == "raw") {
        if (!body.contains("raw")) body["raw"] = "";
        // Indexing creates the missing levels, so a raw body without options ends with the
        // language "text", the same as one that names it. The edge test checks the exported
        // language as written.
        Json& options = body["options"];
        if (!options.is_object()) options = Json::object();
        if (!options["raw"].is_object()) options["raw"] = Json::object();
        if (!options["raw"].contains("language")) options["raw"]["language"] = "text";
    }
    for (const char* rows : {"formdata", "urlencoded"})
        if (body.contains(rows)) body[rows] = normRows(body[rows]);
    return body;
}

// Brings the text and object forms to plain text first, then treats an empty description as none.
Json normDescription(Json node) {
    if (node.contains("description")) node["description"] = descriptionText(node["description"]);
    if (jsonMember(node, "description") == "") node.erase("description");
    return node;
}

// Declared ahead because normItem and normItems call each other to go down through nested folders.
Json normItems(const Json& items);

// A request written as a bare text is a request with only a URL. The method is upper-cased and
// defaults to GET, so leaving it out equals writing "get" or "GET".
Json normRequest(const Json& request) {
    Json r = request.is_string() ? Json{{"url", request}} : normDescription(request);
    r["method"] = toUpperAscii(textAt(r, "method", "GET"));
    r["header"] = r.contains("header") && r["header"].is_string() ? Json::array() : normRows(jsonMember(r, "header"));
    r["url"] = normUrl(jsonMember(r, "url"));
    if (Json body = normBody(jsonMember(r, "body")); body.is_null()) r.erase("body");
    else r["body"] = std::move(body);
    if (r.contains("auth")) r["auth"] = normAuth(r["auth"]);
    return r;
}

// An empty list is the same as none.
void dropEmpty(Json& node, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (node.contains(key) && node[key].is_array() && node[key].empty()) node.erase(key);
}

Json normItem(const Json& item) {
    Json it = normDescription(item);
    // Empty lists go before the events are normalised, so an empty event list and a missing one
    // end up alike.
    dropEmpty(it, {"event", "response", "variable"});
    if (it.contains("event")) it["event"] = normEvents(it["event"]);
    // Having an "item" member is what makes a node a folder. On a folder, request, response and
    // tags are left out of the comparison; a node without that member is compared as a request.
    if (it.contains("item")) {
        it["item"] = normItems(it["item"]);
        for (const char* dropped : {"request", "response", "tags"}) it.erase(dropped);
        if (it.contains("auth")) it["auth"] = normAuth(it["auth"]);
    } else {
        it["request"] = normRequest(jsonMember(it, "request"));
    }
    return it;
}

Json normItems(const Json& items) {
    Json out = Json::array();
    for (const Json& i : asList(items)) out.push_back(normItem(i));
    return out;
}

Json normCollection(const Json& doc) {
    // This is a copy, so the changes below leave the caller's document as it was.
    Json c = doc.contains("collection") ? doc["collection"] : doc;
    c["info"] = normDescription(jsonMember(c, "info"));
    c["info"].erase("schema");  // the export says v2.1, which is what it writes
    c["item"] = normItems(jsonMember(c, "item"));
    dropEmpty(c, {"event", "variable"});
    if (c.contains("event")) c["event"] = normEvents(c["event"]);
    if (c.contains("variable")) c["variable"] = normRows(c["variable"]);
    if (c.contains("auth")) c["auth"] = normAuth(c["auth"]);
    return c;
}

// Keys the export may add: ids given to nodes that had none, the header list, the row name.
bool mayBeAdded(const std::string& key) { return key == "id" || key == "_postman_id" || key == "header"; }

// The two sides are not interchangeable. A key only in the original is a loss; a key only in the
// export is reported unless mayBeAdded allows it. The path grows on the way down, so an entry
// reads like ".item[0].request.url.text: ... became ...".
void compare(const Json& original, const Json& exported, const std::string& path, std::vector<std::string>& diffs) {
    if (original.is_object() && exported.is_object()) {
        for (auto it = original.begin(); it != original.end(); ++it) {
            if (!exported.contains(it.key())) diffs.push_back(path + "." + it.key() + " is missing");
            else compare(it.value(), exported[it.key()], path + "." + it.key(), diffs);
        }
        for (auto it = exported.begin(); it != exported.end(); ++it)
            if (!original.contains(it.key()) && !mayBeAdded(it.key())) diffs.push_back(path + "." + it.key() + " was added");
        return;
    }
    // Lists of different lengths are not matched up element by element; they fall through to the
    // last check and are reported once as a whole.
    if (original.is_array() && exported.is_array() && original.size() == exported.size()) {
        for (size_t i = 0; i < original.size(); ++i)
            compare(original[i], exported[i], path + "[" + std::to_string(i) + "]", diffs);
        return;
    }
    // Also reached when the kinds differ, such as an object against a text. Each side is cut to
    // 200 characters to keep the message readable.
    if (original != exported)
        diffs.push_back(path + ": " + compactJson(original).substr(0, 200) + " became " + compactJson(exported).substr(0, 200));
}

std::vector<std::string> differences(const Json& original, const Json& exported) {
    std::vector<std::string> diffs;
    compare(normCollection(original), normCollection(exported), "", diffs);
    return diffs;
}

// ---- newman ----

QString newmanPath() {
    const QString newman = test::peersDir() + "/node_modules/.bin/newman";
    // The newman command is itself a script that node runs, so both must be there. An empty path
    // tells the caller to skip.
    if (QStandardPaths::findExecutable("node").isEmpty() || !QFile::exists(newman)) return {};
    return newman;
}

// "scheme://host[:port]" at the start of a URL text becomes the echo server's address.
std::string loopbackText(const std::string& text, const std::string& base) {
    // A URL that starts with a variable stays as it is: its address comes from the variable's
    // value, which toLoopback rewrites or runNewman sets.
    if (text.rfind("{{", 0) == 0 || text.empty()) return text;
    size_t start = 0;
    if (const auto s = text.find("://"); s != std::string::npos && s < text.find_first_of("/?")) start = s + 3;
    const auto end = text.find_first_of("/?#", start);
    return base + (end == std::string::npos ? "" : text.substr(end));
}

// The original with every address pointed at the echo server; variables named at the start of
// a URL that the collection does not define are returned for newman to set.
Json toLoopback(Json doc, int port, std::set<std::string>& hostVariables) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // A reference into the by-value document, so the edits reach the copy that is returned, with
    // its outer wrapper if it has one.
    Json& c = doc.contains("collection") ? doc["collection"] : doc;
    std::set<std::string> defined;
    if (c.contains("variable") && c["variable"].is_array()) {
        for (Json& v : c["variable"]) {
            // Names are gathered before the items are walked, because noteVariable needs the full
            // set to tell which variables newman must be given. A variable may be named by its id,
            // as in normRow.
            defined.insert(jsonMember(v, "key").is_null() ? textAt(v, "id") : textAt(v, "key"));
            if (v["value"].is_string() && v["value"].get<std::string>().rfind("http", 0) == 0)
                v["value"] = loopbackText(v["value"].get<std::string>(), base);
        }
    }
    const auto noteVariable = [&](const std::string& text) {
        if (text.rfind("{{", 0) != 0) return;
        // For "{{baseUrl}}/x" the closing braces are at 9, so seven characters from position 2
        // give "baseUrl".
        const std::string name = text.substr(2, text.find("}}") - 2);
        if (!defined.count(name)) hostVariables.insert(name);
    };
    // A std::function and not a plain lambda, because it calls itself for the items of a folder.
    std::function<void(Json&)> walk = [&](Json& items) {
        if (!items.is_array()) return;
        for (Json& item : items) {
            if (item.contains("item")) {
                walk(item["item"]);
                continue;
            }
            Json& request = item["request"];
            if (request.is_string()) request = Json{{"url", request}};
            Json& url = request["url"];
            if (url.is_string()) {
                noteVariable(url.get<std::string>());
                url = loopbackText(url.get<std::string>(), base);
            } else if (url.is_object()) {
                if (url.contains("raw")) {
                    noteVariable(textAt(url, "raw"));
                    url["raw"] = loopbackText(textAt(url, "raw"), base);
                }
                // The parts are rewritten as well as raw, since a tool may build the address from
                // either. Path, query and path variables stay, so the echo server sees the
                // collection's own targets. A host that starts with a variable is left for that
                // variable to fill.
                if (url.contains("host") && joined(url["host"], ".").rfind("{{", 0) != 0) {
                    url["protocol"] = "http";
                    url["host"] = Json::array({"127", "0", "0", "1"});
                    url["port"] = std::to_string(port);
                }
            }
        }
    };
    walk(c["item"]);
    return doc;
}

// What one executed request came to. A code of 0 means that the report had no response for it;
// tests holds each assertion's name and whether it passed, in the report's order.
struct Step {
    std::string name;
    int code = 0;
    bool errored = false;
    std::vector<std::pair<std::string, bool>> tests;
    bool operator==(const Step&) const = default;
};

// Two runs are compared through this text, so a mismatch shows the request and test names instead
// of raw bytes.
std::string describe(const std::vector<Step>& steps) {
    std::string out;
    for (const Step& s : steps) {
        out += s.name + " " + std::to_string(s.code) + (s.errored ? " errored" : "") + "\n";
        for (const auto& [t, ok] : s.tests) out += std::string("  ") + (ok ? "pass " : "FAIL ") + t + "\n";
    }
    return out;
}

// The outcome is read from the JSON report and not from the exit code, because newman also exits
// with an error when a test fails, and the edge collection has tests that must fail. No result
// means newman did not finish or left no readable report.
std::optional<std::vector<Step>> runNewman(const QString& newman, const std::string& file, const std::string& report,
                                           const std::set<std::string>& hostVariables, int port) {
    QStringList args{"run", QString::fromStdString(file), "-r", "json", "--reporter-json-export",
                     QString::fromStdString(report), "--color", "off", "--timeout-request", "10000"};
    // Each variable that starts a URL but is not defined in the collection gets the echo server's
    // address, the same for the original and the export.
    for (const std::string& v : hostVariables)
        args << "--global-var" << QString::fromStdString(v + "=http://127.0.0.1:" + std::to_string(port));
    QProcess p;
    // Error output joins the normal output, so the message for a missing report shows everything
    // newman said.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(newman, args);
    // Three minutes for the whole collection, against ten seconds for a single request in the
    // arguments. On leaving early, the QProcess destructor ends a process that is still running.
    if (!p.waitForFinished(180000)) {
        ADD_FAILURE() << "newman did not finish on " << file;
        return std::nullopt;
    }
    const Json json = readJson(report);
    if (!json.is_object()) {
        ADD_FAILURE() << "newman wrote no report for " << file << ":\n" << p.readAll().toStdString();
        return std::nullopt;
    }
    std::vector<Step> out;
    for (const Json& ex : asList(jsonMember(jsonMember(json, "run"), "executions"))) {
        Step s;
        s.name = textAt(jsonMember(ex, "item"), "name");
        s.code = static_cast<int>(truncatedInt(jsonMember(jsonMember(ex, "response"), "code")).value_or(0));
        s.errored = !jsonMember(ex, "requestError").is_null();
        for (const Json& a : asList(jsonMember(ex, "assertions")))
            s.tests.emplace_back(textAt(a, "assertion"), jsonMember(a, "error").is_null());
        out.push_back(std::move(s));
    }
    return out;
}

// One line per request in the order of arrival, so the lists of two runs differ if a request is
// missing, repeated, moved or answered with another status.
std::vector<std::string> requestsSeen(const test::EchoServer& server) {
    std::vector<std::string> out;
    for (const auto& s : server.seen()) out.push_back(s.method + " " + s.target + " -> " + std::to_string(s.status));
    return out;
}

}  // namespace

TEST(PostmanRoundTrip, EdgeCollectionComesBackFieldByField) {
    const Json original = readJson(kEdgeFile);
    ASSERT_TRUE(original.is_object());
    const Json exported = afterTheTrip(kEdgeFile);
    const auto diffs = differences(original, exported);
    EXPECT_TRUE(diffs.empty()) << [&] {
        std::string all;
        for (const auto& d : diffs) all += d + "\n";
        return all;
    }();

    // The cases the comparison sees only in their normal form, checked as written.
    const Json& parts = exported["item"][0];
    const Json& built = parts["item"][0]["request"];
    // The comparison rebuilds the address from the parts, so only this line looks at the raw text
    // the export writes. It has "flag" without "=" and leaves out the disabled debug row, which
    // the next line finds still in the query list.
    EXPECT_EQ(built["url"]["raw"], "https://api.example.test/v1/items/:itemId?page=2&flag");
    EXPECT_EQ(built["url"]["query"][1], Json::parse(R"({"key": "debug", "value": "true", "disabled": true})"));
    EXPECT_EQ(built["url"]["variable"][0]["value"], "42");
    EXPECT_EQ(parts["item"][1]["request"]["url"]["variable"][0]["key"], "code");
    EXPECT_EQ(parts["item"][1]["event"][0]["disabled"], true);
    EXPECT_EQ(exported["item"][1]["request"]["body"]["options"]["raw"]["language"], "text");
    // The value must still be the boolean false, not the text "false"; the variable below must
    // likewise still be the number 3.
    EXPECT_EQ(exported["item"][2]["request"]["auth"]["oauth1"][0]["value"], false);
    EXPECT_EQ(exported["variable"][0]["key"], "greeting");
    EXPECT_EQ(exported["variable"][1]["value"], 3);
    EXPECT_EQ(exported["info"]["description"]["content"],
              "One request per case that other tools write and a careless reader loses.");
}

TEST(PostmanRoundTrip, RealWorldCollectionsComeBackFieldByField) {
    const auto files = corpusFiles();
    if (files.empty()) GTEST_SKIP() << "the published collections were not fetched (npm unavailable)";
    for (const std::string& file : files) {
        SCOPED_TRACE(shortName(file));
        const Json exported = afterTheTrip(file);
        const auto diffs = differences(readJson(file), exported);
        std::string all;
        // Prints at most 30 differences for a file, while the message still gives the full count.
        for (size_t i = 0; i < diffs.size() && i < 30; ++i) all += diffs[i] + "\n";
        EXPECT_TRUE(diffs.empty()) << diffs.size() << " differences:\n" << all;
    }
}

// How many requests a Postman collection file holds, folders included.
size_t roundTripRequestCount(const Json& node) {
    // Counts each object that has a "request" member, at any depth. The newman test only asks
    // whether the total is zero.
    size_t n = node.is_object() && node.contains("request") ? 1 : 0;
    if (node.is_object() || node.is_array())
        for (const Json& child : node) n += roundTripRequestCount(child);
    return n;
}

// Newman starts slowly (a second or more of node per run, two runs per collection), so the
// collections are dealt out to a few parts, each a case of its own that ctest's shards run side
// by side instead of one shard holding the whole corpus.
constexpr int kNewmanParts = 4;

// The parameter is the part number, from 0 up to kNewmanParts - 1.
class PostmanRoundTripNewman : public ::testing::TestWithParam<int> {};

TEST_P(PostmanRoundTripNewman, NewmanRunsEachOriginalAndItsExportAlike) {
    const QString newman = newmanPath();
    if (newman.isEmpty()) GTEST_SKIP() << "newman is not installed in tests/peers (run scripts/bootstrap; needs node and npm)";
    std::vector<std::string> all = corpusFiles();
    // First place gives the edge collection index 0, so part 0 has it even when no published
    // collection was fetched; the other parts then have nothing and skip.
    all.insert(all.begin(), kEdgeFile);
    std::vector<std::string> files;
    // Dealt out in turn: with four parts, part 1 takes the files at 1, 5, 9 and so on, and every
    // file falls to exactly one part.
    for (size_t i = 0; i < all.size(); ++i)
        if (static_cast<int>(i % kNewmanParts) == GetParam()) files.push_back(all[i]);
    if (files.empty()) GTEST_SKIP() << "the published collections were not fetched (npm unavailable)";
    test::EchoServer server;
    ASSERT_TRUE(server.start());
    QTemporaryDir dir;
    int n = 0;
    std::optional<std::vector<Step>> edge;
    std::vector<test::EchoServer::Seen> edgeExportSeen;
    for (const std::string& file : files) {
        SCOPED_TRACE(shortName(file));
        // A running number keeps apart files from different packages that share a name.
        const std::string stem = joinPath(dir.path().toStdString(), std::to_string(n++));
        std::set<std::string> hostVariables;
        ASSERT_TRUE(writeFileAtomic(stem + "-original.json", prettyJson(toLoopback(readJson(file), server.port(), hostVariables))));
        // The export is made from the redirected copy and not from the source file, so both runs
        // call the same addresses and differ only by the trip.
        const Json exported = afterTheTrip(stem + "-original.json");
        ASSERT_TRUE(writeFileAtomic(stem + "-export.json", prettyJson(exported)));

        server.clear();
        const auto theirs = runNewman(newman, stem + "-original.json", stem + "-original-report.json", hostVariables,
                                      server.port());
        // Must be taken before the next clear, which empties the server's record so that the
        // second list holds the export's requests alone.
        const auto seenOriginal = requestsSeen(server);
        server.clear();
        const auto ours = runNewman(newman, stem + "-export.json", stem + "-export-report.json", hostVariables,
                                    server.port());
        const auto seenExport = requestsSeen(server);
        ASSERT_TRUE(theirs && ours);
        // Two runs that did nothing would agree with each other; this makes sure newman ran
        // something whenever the collection has requests.
        EXPECT_EQ(theirs->empty(), roundTripRequestCount(readJson(file)) == 0) << "newman ran none of the collection's requests";
        EXPECT_EQ(describe(*ours), describe(*theirs));
        EXPECT_EQ(seenExport, seenOriginal);
        if (file == kEdgeFile) {
            edge = *ours;
            // The server was last cleared before the export's run, so its record still holds
            // exactly those requests, here with the headers that the OAuth check needs.
            edgeExportSeen = server.seen();
        }
    }
    // Only the part that was dealt the edge collection goes on from here.
    if (!edge) return;
    // OAuth 1 parameters written as an object say addParamsToHeader: false; the export keeps it a
    // boolean, so newman signs in the query as it does for the original, not in the header.
    const test::EchoServer::Seen* objectForm = nullptr;
    // The "?" in the prefix is part of the check: a request signed in the header would have no
    // signature in its query.
    for (const auto& s : edgeExportSeen)
        if (s.target.starts_with("/oauth1/object-form?")) objectForm = &s;
    ASSERT_TRUE(objectForm) << "the export's OAuth 1 request was not signed in the query";
    EXPECT_NE(objectForm->target.find("oauth_signature="), std::string::npos) << objectForm->target;
    EXPECT_NE(objectForm->target.find("oauth_consumer_key=object-ck"), std::string::npos) << objectForm->target;
    for (const auto& [name, value] : objectForm->headers)
        EXPECT_FALSE(toLowerAscii(name) == "authorization") << value;
    // Newman reads the exported edge cases as meant: path variables put in, the disabled event
    // left alone, both test events run, the text body sent as written; only the deliberately
    // wrong values (and the file body, whose file does not exist) fail.
    std::set<std::string> failed;
    size_t passed = 0;
    for (const Step& s : *edge)
        for (const auto& [t, ok] : s.tests) ok ? void(++passed) : void(failed.insert(s.name + ": " + t));
    EXPECT_EQ(failed, (std::set<std::string>{"Assertions with a value: header with a wrong value fails",
                                             "Assertions with a value: json path with a wrong value fails",
                                             "File body: collection test sees a response"}));
    // A lower bound, so that a run in which few tests took place cannot pass just because the
    // failed set looks right.
    EXPECT_GE(passed, 15u);
}

// The end of Range is exclusive, so the parts are 0 to 3.
INSTANTIATE_TEST_SUITE_P(Parts, PostmanRoundTripNewman, ::testing::Range(0, kNewmanParts));


TEST(PostmanRoundTrip, EdgeCollectionRunsHereAsItSays) {
    // The refusal message for Hawk is compared word for word in English further down, so the
    // language is set before the run that produces it.
    setStringsLocale("en");
    test::EchoServer server;
    ASSERT_TRUE(server.start());
    QTemporaryDir dir;
    std::set<std::string> hostVariables;
    const std::string file = joinPath(dir.path().toStdString(), "edge.json");
    ASSERT_TRUE(writeFileAtomic(file, prettyJson(toLoopback(readJson(kEdgeFile), server.port(), hostVariables))));
    VarMap environment;
    const auto steps = test::runImportedCollection(file, {}, environment);
    setStringsLocale("es");

    std::map<std::string, const ExecResult*> byName;
    // The map points into steps, which therefore has to outlive it; of steps that share a name the
    // last one is kept.
    for (const auto& s : steps) byName[s.name] = &s.exec;
    const auto testsOf = [&](const std::string& name) {
        std::map<std::string, bool> out;
        for (const TestResult& t : byName.at(name)->tests) out[t.name] = t.passed;
        return out;
    };
    std::map<std::string, const test::EchoServer::Seen*> seen;
    // Kept in a local variable because the map below stores pointers to its elements.
    const auto received = server.seen();
    for (const auto& s : received) seen[s.target] = &s;

    // The URL built from its parts, the path variable put in, the disabled row left out.
    const std::string base = "/v1/items/42?page=2&flag";
    ASSERT_TRUE(seen.count(base)) << [&] {
        std::string all;
        for (const auto& s : received) all += s.method + " " + s.target + "\n";
        return all;
    }();
    EXPECT_EQ(testsOf("URL from its parts"),
              (std::map<std::string, bool>{{"first test event", true}, {"second test event runs too", true},
                                           {"collection test sees a response", true}}));
    bool greeting = false;
    // The value "hola" can only get here if the greeting variable, which the file names by id and
    // not by key, was resolved.
    for (const auto& [k, v] : seen[base]->headers) greeting = greeting || (k == "X-Greeting" && v == "hola");
    EXPECT_TRUE(greeting) << "the variable named by its id did not resolve";
    EXPECT_TRUE(seen.count("/countries/ES?lang=es"));
    EXPECT_EQ(testsOf("Path variable named by id").at("disabled event never ran"), true);
    // A second look at the disabled event: it left no variable behind in the environment that the
    // run was given.
    EXPECT_FALSE(environment.count("disabledRan"));

    // A raw body without a language goes out as written, as text.
    ASSERT_TRUE(seen.count("/post"));
    EXPECT_EQ(testsOf("Raw text without a language").at("body sent as written"), true);
    for (const auto& [k, v] : byName.at("Raw text without a language")->prepared.headers)
        if (k == "Content-Type") EXPECT_EQ(v, "text/plain");

    // Assertions with a value fail on a wrong one.
    EXPECT_EQ(testsOf("Assertions with a value"),
              (std::map<std::string, bool>{{"header with its value", true},
                                           {"header with a wrong value fails", false},
                                           {"json path with its value", true},
                                           {"json path with a wrong value fails", false},
                                           {"collection test sees a response", true}}));

    // Digest through libcurl; Hawk refused before anything goes out.
    EXPECT_EQ(byName.at("Digest auth")->result.statusCode, 200);
    EXPECT_EQ(testsOf("Digest auth").at("digest accepted"), true);
    const ExecResult& hawk = *byName.at("Hawk auth");
    // No status and an error text show that the request was stopped on this side; the server's
    // record at the end confirms that nothing arrived.
    EXPECT_EQ(hawk.result.statusCode, 0);
    EXPECT_EQ(hawk.result.error.value_or(""),
              "The authorization type \"hawk\" can't be applied here, so the request was not sent (it would have gone "
              "out without credentials). Choose another authorization type.");
    EXPECT_FALSE(seen.count("/auth/hawk"));
}
