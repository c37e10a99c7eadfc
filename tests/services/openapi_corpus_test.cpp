// Public documents imported and held against what swagger-parser, a reader we did not write,
// makes of them once every reference is followed: the validated @readme/oas-examples corpus and
// GitHub's and Stripe's own descriptions (fetched pinned into the build folder by ctest's
// peers_openapi_* fixtures). Per operation the query, header and path parameter names and the
// body's mode and keys must agree, and each document drifts clean against its own import.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "core/json.h"
#include "core/paths.h"
#include "core/url.h"
#include "models/model_json.h"
#include "services/import/openapi_import.h"
#include "services/import/spec_drift.h"
#include "support/peer_process.h"

using namespace tolvex;

namespace {

// The path is taken from the folder of the test program, so a QCoreApplication must exist before
// this is called.
std::string corpusNpmDir() { return QCoreApplication::applicationDirPath().toStdString() + "/../_npm"; }

// The documents to read: the corpus list swagger-parser validated, and the two descriptions.
struct CorpusFiles {
    std::vector<std::string> files;
    // Stays true only if both descriptions are found. It decides at the end of the test whether
    // the run counts as complete.
    bool descriptions = true;
};

CorpusFiles corpusDocuments() {
    CorpusFiles out;
    // A missing list is no error here: the stream fails to open, the loop reads nothing, and the
    // descriptions are still looked for.
    std::ifstream list(corpusNpmDir() + "/openapi-corpus/valid.txt");
    for (std::string file; std::getline(list, file);)
        if (!file.empty()) out.files.push_back(file);
    for (const char* description : {"/openapi-descriptions/github/package/generated/api.github.com.json",
                                    "/openapi-descriptions/stripe/package/api/stripe.com.json"}) {
        const std::string file = corpusNpmDir() + description;
        if (QFile::exists(QString::fromStdString(file))) out.files.push_back(file);
        else out.descriptions = false;
    }
    return out;
}

// What our import made of one operation, in the form the reference's view is written in.
struct ImportedOperation {
    std::vector<std::string> query, header, pathParams;
    std::string mode;
    std::vector<std::string> keys;
};

// Keeps duplicates, unlike distinctSorted, so a body key that one side gives twice shows up as a
// difference.
std::vector<std::string> sortedCopy(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A template may name one path variable twice; it is declared once.
std::vector<std::string> distinctSorted(const std::vector<std::string>& v) {
    const std::set<std::string> unique(v.begin(), v.end());
    return {unique.begin(), unique.end()};
}

// Takes a request apart again by reading its URL. For "{{base_url}}/pets/:petId?limit=" the path
// parameter is petId and the query name is limit.
ImportedOperation describeImported(const RequestData& r) {
    ImportedOperation out;
    // The prefix is cut off by its length without a look at the text, so this relies on every
    // imported URL starting with {{base_url}}.
    const std::string url = r.url.substr(std::string("{{base_url}}").size());
    const auto q = url.find('?');
    // Placeholders are searched for in the path alone, as a ":" in the query is no path variable.
    // Without a query q is npos and the whole text is the path.
    const std::string path = url.substr(0, q);
    static const QRegularExpression placeholder(QStringLiteral(":([A-Za-z0-9_-]+)"));
    for (auto it = placeholder.globalMatch(QString::fromStdString(path)); it.hasNext();)
        out.pathParams.push_back(it.next().captured(1).toStdString());
    if (q != std::string::npos) {
        std::size_t from = q + 1;
        // The bound includes the end of the text, so a "&" at the very end gives one more piece
        // with an empty name instead of being passed over.
        while (from <= url.size()) {
            const auto amp = url.find('&', from);
            const std::string piece = url.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
            // The cut is at the last "=", which keeps a name that has one itself: "a=b=" gives
            // "a=b". A piece without "=" is taken whole.
            out.query.push_back(piece.substr(0, piece.rfind('=')));
            if (amp == std::string::npos) break;
            from = amp + 1;
        }
    }
    for (const KeyValue& h : r.headers) out.header.push_back(h.key);
    out.mode = r.body.mode;
    // A raw body has keys only when it parses as a JSON object; a list or a plain text leaves them
    // empty.
    if (r.body.mode == "raw") {
        if (const auto value = tryDecode(r.body.raw); value && value->is_object())
            for (const auto& [key, _] : value->items()) out.keys.push_back(key);
    }
    // For raw and none the loop goes over the URL-encoded rows, and the condition inside keeps
    // them out. The ":file" ending makes a file row differ from a text row of the same name.
    for (const KeyValue& row : r.body.mode == "formdata" ? r.body.formdata : r.body.urlencoded)
        if (r.body.mode != "raw" && r.body.mode != "none") out.keys.push_back(row.key + (row.type == "file" ? ":file" : ""));
    return out;
}

std::vector<std::string> textList(const Json& list) {
    std::vector<std::string> out;
    for (const Json& v : asList(list)) out.push_back(jsonText(v));
    return out;
}

// Groups the requests of the whole tree by method and normalized path. Several may share one key,
// so each key holds a list in tree order. The pointers lead into the given items and hold as long
// as those are not changed.
void collectRequests(const std::vector<Item>& items, std::map<std::string, std::vector<const Item*>>& out) {
    for (const Item& i : items) {
        if (i.isFolder()) collectRequests(i.items, out);
        else if (i.request) out[i.request->method + " " + normalizePath(i.request->url)].push_back(&i);
    }
}

std::string joinedNames(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
    return "[" + out + "]";
}

// Where the import rightly differs from the reference's view, by document file name, method and
// path, with the reason; empty while there is none.
const std::map<std::string, std::string>& knownDifferences() {
    // The key names an operation, not one of its parts, so an entry silences every difference
    // found in that operation.
    static const std::map<std::string, std::string> known;
    return known;
}

TEST(OpenApiCorpus, OperationsMatchTheDereferencedView) {
    const CorpusFiles corpus = corpusDocuments();
    if (corpus.files.empty())
        GTEST_SKIP() << "no public OpenAPI documents were fetched (ctest's peers_openapi_* fixtures fetch them with npm)";
    const QString script = test::peersDir() + "/openapi_import_expect.mjs";
    if (QStandardPaths::findExecutable("node").isEmpty() ||
        !QFile::exists(test::peersDir() + "/node_modules/@apidevtools/swagger-parser/package.json"))
        GTEST_SKIP() << "swagger-parser is not installed in tests/peers (run scripts/bootstrap; needs node and npm)";

    QTemporaryDir dir;
    const std::string listFile = joinPath(dir.path().toStdString(), "documents.txt");
    const std::string viewFile = joinPath(dir.path().toStdString(), "view.json");
    std::string list;
    for (const auto& f : corpus.files) list += f + "\n";
    ASSERT_TRUE(writeFileAtomic(listFile, list));
    // Both output channels are merged so that the message of a failed exit shows what node wrote
    // to either of them.
    QProcess node;
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start("node", {script, QString::fromStdString(listFile), QString::fromStdString(viewFile)});
    // The limit is ten minutes. The wait also gives false when node could not be started.
    ASSERT_TRUE(node.waitForFinished(600'000)) << "swagger-parser did not finish";
    ASSERT_EQ(node.exitCode(), 0) << node.readAll().toStdString();
    const auto viewText = readFileText(viewFile);
    ASSERT_TRUE(viewText);
    const Json view = tryDecode(*viewText).value_or(Json());
    ASSERT_EQ(asList(view).size(), corpus.files.size());

    std::vector<std::string> differences;
    int operations = 0;
    for (const Json& document : view) {
        const std::string file = textAt(document, "file");
        // The name is what follows the last "/node_modules/", a text of 14 characters, so
        // "/x/node_modules/a/b.json" is shown as "a/b.json". For any other path it is the file
        // name alone.
        const std::string name = file.substr(file.rfind("/node_modules/") == std::string::npos ? file.rfind('/') + 1
                                                                                               : file.rfind("/node_modules/") + 14);
        SCOPED_TRACE(name);
        ASSERT_FALSE(document.contains("error")) << textAt(document, "error");
        const auto text = readFileText(file);
        ASSERT_TRUE(text);
        const auto imported = collectionFromOpenApi(*text);
        const Json& ops = jsonMember(document, "operations");
        if (asList(ops).empty()) {
            EXPECT_FALSE(imported) << "a document without operations gives no collection";
            continue;
        }
        ASSERT_TRUE(imported);
        EXPECT_EQ(imported->variables.at(0).value.find('{'), std::string::npos)
            << "base_url keeps a server variable: " << imported->variables.at(0).value;

        std::map<std::string, std::vector<const Item*>> requests;
        collectRequests(imported->items, requests);
        // Counted before the comparison, which takes requests out of the lists one by one.
        std::size_t ours = 0;
        for (const auto& [_, items] : requests) ours += items.size();
        EXPECT_EQ(ours, asList(ops).size()) << "one request per operation";

        for (const Json& op : ops) {
            ++operations;
            const std::string method = textAt(op, "method");
            const std::string key = method + " " + normalizePath(textAt(op, "path"));
            const std::string where = name + " " + method + " " + textAt(op, "path");
            // An unknown key gets an empty list here, which the next line reads as an operation
            // that was not imported.
            auto& candidates = requests[key];
            if (candidates.empty()) {
                differences.push_back(where + ": not imported");
                continue;
            }
            const ImportedOperation got = describeImported(*candidates.front()->request);
            // A request is used once. When two operations normalize to the same key, the second is
            // compared with the next request of the list.
            candidates.erase(candidates.begin());
            const Json& body = jsonMember(op, "body");
            std::vector<std::string> found;
            // Differences are collected, not asserted, so one run reports them for all documents.
            // Query and header names must agree in order too; path names and body keys are sorted
            // first.
            auto check = [&](const char* what, const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
                if (expected != actual) found.push_back(std::string(what) + " " + joinedNames(expected) + " became " + joinedNames(actual));
            };
            check("query", textList(jsonMember(op, "query")), got.query);
            check("header", textList(jsonMember(op, "header")), got.header);
            check("path", distinctSorted(textList(jsonMember(op, "pathParams"))), distinctSorted(got.pathParams));
            check("body mode", {textAt(body, "mode")}, {got.mode});
            check("body keys", sortedCopy(textList(jsonMember(body, "keys"))), sortedCopy(got.keys));
            for (const auto& f : found) {
                const auto known = knownDifferences().find(where);
                if (known == knownDifferences().end()) differences.push_back(where + ": " + f);
            }
        }

        // The comparison above took pointers out of its own lists and left the collection as it
        // was imported, so nothing may be missing or extra here.
        const auto drift = computeSpecDrift(*imported, *text);
        ASSERT_TRUE(drift);
        EXPECT_TRUE(drift->clean()) << drift->missing.size() << " missing, " << drift->extra.size() << " extra";
        EXPECT_EQ(drift->covered, drift->total);
        EXPECT_EQ(drift->total, static_cast<int>(asList(ops).size()));
    }
    // Without this the test would pass when no operation had been compared at all.
    EXPECT_GT(operations, 0);
    std::string shown;
    // The report prints at most 40 differences, while the message gives their full number.
    for (std::size_t i = 0; i < differences.size() && i < 40; ++i) shown += differences[i] + "\n";
    EXPECT_TRUE(differences.empty()) << differences.size() << " differences from the reference:\n" << shown;
    // Skipping at the end hides no failure: a test with a failed check is still reported as
    // failed.
    if (!corpus.descriptions)
        GTEST_SKIP() << "GitHub's and Stripe's descriptions were not fetched (ctest's peers_openapi_descriptions_* "
                        "fixtures fetch them with npm); only the example corpus was compared";
}

}  // namespace
