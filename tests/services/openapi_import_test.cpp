#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fstream>

#include "core/paths.h"
#include "core/url.h"
#include "services/import/openapi_import.h"
#include "services/import/spec_drift.h"

using namespace tolvex;

namespace {

std::vector<std::string> importedNames(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.name);
    return out;
}

TEST(OpenApiImport, RefusesWhatIsNotADocumentWithRequests) {
    for (const char* text : {
             "", "not a document", "[1,2]", R"({"openapi":"3.0.0","paths":{}})", R"({"swagger":null,"paths":{"/a":{"get":{}}}})",
             R"({"info":{"title":"x"},"paths":{"/a":{"get":{}}}})",
             // Keys that are neither texts nor integers leave the YAML document unreadable.
             "openapi: 3.0.0\npaths:\n  /a:\n    get:\n      responses:\n        true:\n          description: ok\n",
             "openapi: 3.0.0\npaths:\n  /a:\n    get:\n      responses:\n        2.5:\n          description: ok\n",
             "openapi: 3.0.0\npaths:\n  /a:\n    get:\n      responses:\n        ~:\n          description: ok\n",
         })
        EXPECT_FALSE(collectionFromOpenApi(text)) << text;
}

TEST(OpenApiImport, OpenApiThreeInYaml) {
    const auto c = collectionFromOpenApi(R"(openapi: 3.0.0
info:
  title: Pets
  description: All the pets
servers:
  - url: /v1
paths:
  /pets:
    parameters:
      - {name: X-Trace, in: header}
    get:
      summary: List pets
      tags: [pets]
      parameters:
        - {name: limit, in: query}
        - {name: offset, in: query}
        - {$ref: '#/components/parameters/Other'}
      responses:
        '200': {description: ok}
    post:
      operationId: createPet
      summary: ''
      tags: [pets]
      requestBody:
        content:
          application/json:
            schema: {$ref: '#/components/schemas/Pet'}
  /health:
    get: {}
  /owners/{ownerId}/pets/{petId}:
    delete:
      tags: [owners]
      requestBody:
        content:
          application/x-www-form-urlencoded:
            schema: {type: object}
components:
  schemas:
    Pet:
      type: object
      properties:
        id: {type: integer}
        weight: {type: number}
        born: {type: string, format: date-time}
        kind: {type: string, enum: [cat, dog]}
        tags: {type: array, items: {type: string}}
        nick: {example: Rex}
        alive: {type: boolean}
)");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name, "Pets");
    EXPECT_EQ(c->description, "All the pets");
    ASSERT_EQ(c->variables.size(), 1u);
    EXPECT_EQ(c->variables[0].key, "base_url");
    EXPECT_EQ(c->variables[0].value, "/v1");  // a relative address stays as it is
    EXPECT_EQ(importedNames(c->items), (std::vector<std::string>{"pets", "GET /health", "owners"}));

    const Item& list = c->items[0].items.at(0);
    EXPECT_EQ(list.name, "List pets");
    EXPECT_EQ(list.request->url, "{{base_url}}/pets?limit=&offset=");
    ASSERT_EQ(list.request->headers.size(), 1u);
    EXPECT_EQ(list.request->headers[0].key, "X-Trace");
    EXPECT_TRUE(list.request->headers[0].disabled);
    EXPECT_EQ(list.request->body.mode, "none");

    const Item& create = c->items[0].items.at(1);
    EXPECT_EQ(create.name, "POST /pets");  // an empty summary is no name, even with an operationId
    EXPECT_EQ(create.request->method, "POST");
    EXPECT_EQ(create.request->headers.size(), 1u);  // the path-level header on every method
    EXPECT_EQ(create.request->body.mode, "raw");
    EXPECT_EQ(create.request->body.raw,
              "{\n  \"id\": 0,\n  \"weight\": 0.0,\n  \"born\": \"2026-01-01T00:00:00Z\",\n  \"kind\": \"cat\",\n"
              "  \"tags\": [\n    \"string\"\n  ],\n  \"nick\": \"Rex\",\n  \"alive\": true\n}");

    const Item& remove = c->items[2].items.at(0);
    EXPECT_EQ(remove.name, "DELETE /owners/:ownerId/pets/:petId");
    EXPECT_EQ(remove.request->body.mode, "none");  // only JSON bodies are taken
}

TEST(OpenApiImport, SwaggerTwoBaseAddressAndBodies) {
    struct Case {
        const char* schemes;
        const char* base;
    };
    for (const Case c : {Case{"", "https://api.example.com/v2"}, Case{R"("schemes":["http","https"],)", "http://api.example.com/v2"}}) {
        const std::string doc = std::string(R"({"swagger":"2.0",)") + c.schemes +
                                R"("host":"api.example.com","basePath":"/v2","paths":{"/items":{"post":{"parameters":[
            {"in":"body","name":"b","schema":{"type":"array","items":{"$ref":"#/definitions/Item"}}}]}}},
            "definitions":{"Item":{"type":"object","properties":{"n":{"type":"integer"}}}}})";
        const auto col = collectionFromOpenApi(doc);
        ASSERT_TRUE(col) << c.schemes;
        EXPECT_EQ(col->name, "API importada");
        EXPECT_EQ(col->variables[0].value, c.base);
        EXPECT_EQ(col->items.at(0).request->body.raw, "[\n  {\n    \"n\": 0\n  }\n]");
    }
}

TEST(OpenApiImport, RecursiveSchemaStopsAtDepthSix) {
    const Json schemas = Json::parse(R"({"Node":{"type":"object","properties":{"next":{"$ref":"#/x/Node"}}}})");
    const auto example = _exampleFromSchema(Json::parse(R"({"$ref":"#/x/Node"})"), schemas, 0);
    ASSERT_TRUE(example);
    // Each level costs two steps (the reference, then the property): three objects, then null.
    EXPECT_EQ(example->dump(), R"({"next":{"next":{"next":null}}})");
    EXPECT_FALSE(_exampleFromSchema(Json::object(), schemas, 7));
    EXPECT_EQ(_exampleFromSchema(Json::parse(R"({"type":"array","items":{"$ref":"#/x/Missing"}})"), schemas, 6)->dump(), "[]");
}

TEST(OpenApiImport, UntaggedRequestKeepsItsPlaceBetweenFolders) {
    const auto c = collectionFromOpenApi(R"({"openapi":"3.1.0","paths":{
        "/a":{"get":{"tags":["one"]}}, "/b":{"get":{"summary":"b"}}, "/c":{"get":{"tags":["two"]}},
        "/d":{"get":{"tags":["one"]}, "put":null}}})");
    ASSERT_TRUE(c);
    // A null operation still counts, as an untagged request of its own.
    EXPECT_EQ(importedNames(c->items), (std::vector<std::string>{"one", "b", "two", "PUT /d"}));
    EXPECT_EQ(importedNames(c->items[0].items), (std::vector<std::string>{"GET /a", "GET /d"}));
    EXPECT_EQ(c->variables[0].value, "");
}

TEST(OpenApiImport, UnquotedResponseCodesReadAsTexts) {
    // Most real YAML documents write response codes unquoted; the code becomes the key's text.
    const auto doc = _parseSpec("openapi: 3.0.0\npaths:\n  /a:\n    get:\n      responses:\n        200:\n"
                                "          description: ok\n        '404': {description: gone}\n");
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["paths"]["/a"]["get"]["responses"].dump(),
              R"({"200":{"description":"ok"},"404":{"description":"gone"}})");
}

// Public example documents (tests/fixtures/openapi/README.md names their origin).
struct OpenApiCorpusCase {
    const char* file;
    const char* name;
    const char* baseUrl;
    std::vector<std::string> folders;
    // "METHOD url | name" of every request, in tree order.
    std::vector<std::string> requests;
    // A request whose body is checked, and the body.
    std::string bodyOf;
    std::string body;
};

std::vector<std::string> openApiRequestLines(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& i : items) {
        if (i.isFolder()) {
            auto inner = openApiRequestLines(i.items);
            out.insert(out.end(), inner.begin(), inner.end());
        } else {
            out.push_back(i.request->method + " " + i.request->url + " | " + i.name);
        }
    }
    return out;
}

const Item* openApiFind(const std::vector<Item>& items, const std::string& name) {
    for (const Item& i : items) {
        if (i.name == name && !i.isFolder()) return &i;
        if (const Item* inner = openApiFind(i.items, name)) return inner;
    }
    return nullptr;
}

TEST(OpenApiImport, PublicExampleDocuments) {
    const std::vector<OpenApiCorpusCase> cases = {
        {"petstore-oas3.yaml", "Swagger Petstore", "http://petstore.swagger.io/v1", {"pets"},
         {"GET {{base_url}}/pets?limit= | List all pets", "POST {{base_url}}/pets | Create a pet",
          "GET {{base_url}}/pets/:petId | Info for a specific pet"},
         "Create a pet", "{\n  \"id\": 0,\n  \"name\": \"string\",\n  \"tag\": \"string\"\n}"},
        {"petstore-swagger2.json", "Swagger Petstore", "http://petstore.swagger.io/v1", {"pets"},
         {"GET {{base_url}}/pets?limit= | List all pets", "POST {{base_url}}/pets | Create a pet",
          "GET {{base_url}}/pets/:petId | Info for a specific pet"},
         "Create a pet", ""},
        {"petstore-v2-excerpt.yaml", "Swagger Petstore", "https://petstore.swagger.io/v2", {"pet", "store", "user"},
         {"POST {{base_url}}/pet | Add a new pet to the store", "PUT {{base_url}}/pet | Update an existing pet",
          "GET {{base_url}}/pet/findByStatus?status= | Finds Pets by status",
          "GET {{base_url}}/pet/:petId | Find pet by ID",
          "POST {{base_url}}/pet/:petId | Updates a pet in the store with form data",
          "DELETE {{base_url}}/pet/:petId | Deletes a pet", "POST {{base_url}}/store/order | Place an order for a pet",
          "GET {{base_url}}/user/login?username=&password= | Logs user into the system"},
         "Add a new pet to the store",
         "{\n  \"id\": 0,\n  \"category\": {\n    \"id\": 0,\n    \"name\": \"string\"\n  },\n  \"name\": \"doggie\",\n"
         "  \"photoUrls\": [\n    \"string\"\n  ],\n  \"tags\": [\n    {\n      \"id\": 0,\n      \"name\": \"string\"\n"
         "    }\n  ],\n  \"status\": \"available\"\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto text = readFileText(std::string(TOLVEX_FIXTURES_DIR) + "/openapi/" + c.file);
        ASSERT_TRUE(text);
        const auto col = collectionFromOpenApi(*text);
        ASSERT_TRUE(col);
        EXPECT_EQ(col->name, c.name);
        ASSERT_EQ(col->variables.size(), 1u);
        EXPECT_EQ(col->variables[0].key, "base_url");
        EXPECT_EQ(col->variables[0].value, c.baseUrl);
        EXPECT_EQ(importedNames(col->items), c.folders);
        EXPECT_EQ(openApiRequestLines(col->items), c.requests);
        const Item* withBody = openApiFind(col->items, c.bodyOf);
        ASSERT_TRUE(withBody);
        EXPECT_EQ(withBody->request->body.mode, c.body.empty() ? "none" : "raw");
        EXPECT_EQ(withBody->request->body.raw, c.body);

        // The same document against what it imports to is clean; two requests removed come back
        // into their tag's folder.
        auto drift = computeSpecDrift(*col, *text);
        ASSERT_TRUE(drift);
        EXPECT_TRUE(drift->clean());
        EXPECT_EQ(drift->covered, drift->total);
        EXPECT_EQ(drift->total, static_cast<int>(c.requests.size()));

        Collection trimmed = *col;
        auto& folder = trimmed.items.front().items;
        const std::string first = folder.front().name;
        folder.erase(folder.begin());
        folder.pop_back();
        drift = computeSpecDrift(trimmed, *text);
        ASSERT_TRUE(drift);
        ASSERT_EQ(drift->missing.size(), 2u);
        EXPECT_EQ(drift->covered, drift->total - 2);
        EXPECT_TRUE(drift->extra.empty());
        EXPECT_EQ(drift->missing.front().folder, c.folders.front());
        EXPECT_EQ(drift->missing.front().item.name, first);
        EXPECT_EQ(applySpecDrift(trimmed, drift->missing), 2);
        EXPECT_EQ(trimmed.items.size(), col->items.size());  // into the existing folder
        EXPECT_TRUE(computeSpecDrift(trimmed, *text)->clean());
    }
}

Collection driftCollection(const std::vector<std::pair<std::string, std::string>>& requests) {
    Collection c;
    for (const auto& [method, url] : requests) {
        RequestData r;
        r.method = method;
        r.url = url;
        c.items.push_back(Item::newRequest(method + " " + url, r));
    }
    return c;
}

TEST(SpecDrift, MatchesByMethodAndTemplate) {
    const std::string doc = R"({"openapi":"3.0.0","paths":{"/pets":{"get":{}},"/pets/{petId}":{"get":{}}}})";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> requests;
        int covered;
        std::vector<std::string> missing;
        std::vector<std::string> extra;
    };
    const std::vector<Case> cases = {
        {"both covered", {{"GET", "{{base_url}}/pets"}, {"GET", "{{base_url}}/pets/:petId"}}, 2, {}, {}},
        {"a variable segment is a placeholder", {{"GET", "{{base_url}}/pets"}, {"GET", "{{base_url}}/pets/{{petId}}"}}, 2, {}, {}},
        {"the method must be equal", {{"POST", "{{base_url}}/pets"}, {"GET", "{{host}}/pets/7"}}, 1, {"/pets"}, {"/pets"}},
        {"a second request for a covered endpoint is neither", {{"GET", "/pets"}, {"GET", "/pets"}}, 1, {"/pets/:petId"}, {}},
        {"segment counts differ", {{"GET", "/pets/:id/photos"}}, 0, {"/pets", "/pets/:petId"}, {"/pets/:id/photos"}},
        {"no requests", {}, 0, {"/pets", "/pets/:petId"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto drift = computeSpecDrift(driftCollection(c.requests), doc);
        ASSERT_TRUE(drift);
        EXPECT_EQ(drift->total, 2);
        EXPECT_EQ(drift->covered, c.covered);
        std::vector<std::string> missing, extra;
        for (const auto& e : drift->missing) missing.push_back(e.path);
        for (const auto& e : drift->extra) extra.push_back(e.path);
        EXPECT_EQ(missing, c.missing);
        EXPECT_EQ(extra, c.extra);
    }
    EXPECT_FALSE(computeSpecDrift(Collection{}, "just: text"));
    EXPECT_FALSE(computeSpecDrift(Collection{}, "{"));
}

TEST(SpecDrift, ExactPassBeforeTemplatesAndFolderPaths) {
    // The literal request goes to its own endpoint, not to the template listed before it.
    const auto drift = computeSpecDrift(driftCollection({{"GET", "/pets/mine"}}),
                                        R"({"swagger":"2.0","paths":{"/pets/{id}":{"get":{}},"/pets/mine":{"get":{}}}})");
    ASSERT_TRUE(drift);
    ASSERT_EQ(drift->missing.size(), 1u);
    EXPECT_EQ(drift->missing[0].path, "/pets/:id");

    Collection admin = driftCollection({});
    Item outer = Item::newFolder("Admin");
    Item inner = Item::newFolder("Checks");
    inner.items.push_back(driftCollection({{"GET", "{{base_url}}/health"}}).items.front());
    outer.items.push_back(std::move(inner));
    admin.items.push_back(std::move(outer));
    const auto extra = computeSpecDrift(admin, R"({"openapi":"3.0.0","paths":{"/pets":{"get":{}}}})");
    ASSERT_TRUE(extra);
    ASSERT_EQ(extra->extra.size(), 1u);
    EXPECT_EQ(extra->extra[0].folder, "Admin/Checks");
    EXPECT_EQ(extra->extra[0].item->name, "GET {{base_url}}/health");
}

TEST(SpecDrift, ApplyPlacesEndpointsByTag) {
    const std::string doc = R"({"openapi":"3.0.0","paths":{"/a":{"get":{"tags":["pets"]}},"/b":{"get":{"tags":["pets"]}},
        "/c":{"get":{}}}})";
    for (const bool hasFolder : {true, false}) {
        SCOPED_TRACE(hasFolder);
        Collection c = driftCollection({{"GET", "/other"}});
        if (hasFolder) c.items.insert(c.items.begin(), Item::newFolder("pets"));
        const auto drift = computeSpecDrift(c, doc);
        ASSERT_TRUE(drift);
        ASSERT_EQ(drift->missing.size(), 3u);
        EXPECT_EQ(applySpecDrift(c, drift->missing), 3);
        EXPECT_EQ(importedNames(c.items), hasFolder ? (std::vector<std::string>{"pets", "GET /other", "GET /c"})
                                                    : (std::vector<std::string>{"GET /other", "pets", "GET /c"}));
        const Item& pets = hasFolder ? c.items[0] : c.items[1];
        EXPECT_EQ(importedNames(pets.items), (std::vector<std::string>{"GET /a", "GET /b"}));
        EXPECT_EQ(applySpecDrift(c, {}), 0);
    }
}

// Every document of the public corpus that swagger-parser accepts (the list is written by the
// peers_openapi_corpus fixture into the build folder) imports to one request per path and method
// and drifts clean against itself.
TEST(OpenApiImport, ValidatedPublicCorpus) {
    std::ifstream list(QCoreApplication::applicationDirPath().toStdString() + "/../_npm/openapi-corpus/valid.txt");
    if (!list) GTEST_SKIP() << "the OpenAPI corpus is not installed (ctest's peers_openapi_corpus fetches it)";
    static constexpr const char* kCorpusMethods[] = {"get", "post", "put", "patch", "delete", "head", "options"};
    int documents = 0;
    for (std::string file; std::getline(list, file);) {
        if (file.empty()) continue;
        SCOPED_TRACE(file);
        const auto text = readFileText(file);
        ASSERT_TRUE(text);
        const auto doc = _parseSpec(*text);
        ASSERT_TRUE(doc);
        int operations = 0;
        if (doc->contains("paths") && (*doc)["paths"].is_object())
            for (const auto& [_, pathItem] : (*doc)["paths"].items())
                for (const char* m : kCorpusMethods) operations += pathItem.is_object() && pathItem.contains(m);
        const auto col = collectionFromOpenApi(*text);
        if (operations == 0) {
            EXPECT_FALSE(col);
            continue;
        }
        ASSERT_TRUE(col);
        ++documents;
        EXPECT_EQ(static_cast<int>(openApiRequestLines(col->items).size()), operations);
        for (const auto& line : openApiRequestLines(col->items)) EXPECT_NE(line.find(" {{base_url}}"), std::string::npos) << line;
        const auto drift = computeSpecDrift(*col, *text);
        ASSERT_TRUE(drift);
        EXPECT_TRUE(drift->clean());
        EXPECT_EQ(drift->total, operations);
        EXPECT_EQ(drift->covered, drift->total);
    }
    EXPECT_GT(documents, 0);
}

}  // namespace
