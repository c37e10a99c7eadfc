/*
 * Pins how OpenAPI 3 and Swagger 2 texts become a collection, and how a collection is compared
 * with such a text and completed from it. The import tests read a document, mostly written inline,
 * and compare names, URLs, headers and bodies as literal text, often after a helper has flattened
 * the item tree. The drift tests take what computeSpecDrift finds, and some hand its missing
 * endpoints to applySpecDrift and look at the collection again. Two settings are shared by the
 * whole process, the installed YAML reader and the locale of the texts; a test that changes one
 * puts it back.
 */
#include <gtest/gtest.h>

#include "core/paths.h"
#include "core/url.h"
#include "l10n/strings.h"
#include "services/import/openapi_import.h"
#include "services/import/spec_drift.h"
#include "services/import/yaml_reader.h"

using namespace tolvex;

namespace {

// Gives the names of one level, folders and requests alike, so a test can see the order in which
// they are mixed.
std::vector<std::string> importedNames(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.name);
    return out;
}

TEST(OpenApiImport, RefusesWhatIsNotADocumentWithRequests) {
    // All of these must give no collection, rather than an empty one. They include a version key
    // that is null, a document with no version key at all, and one whose paths are empty.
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

// The program links no yaml-cpp: its first YAML document opens the module built beside the
// application library, whose reader then reads it. A JSON document never opens it.
TEST(OpenApiImport, WithNothingLinkedInTheFirstYamlDocumentOpensTheModule) {
    // The reader is restored by a destructor because a failed ASSERT leaves the test early, and
    // the later YAML tests of the same process would then run with whatever reader was left.
    struct Restore {
        YamlMapReader linkedIn = installedYamlMapReader();
        ~Restore() { installYamlMapReader(linkedIn); }
    } restore;
    ASSERT_NE(restore.linkedIn, nullptr);
    // A null reader is the state of a program that has no YAML reader linked in.
    installYamlMapReader(nullptr);
    const auto json = collectionFromOpenApi(R"({"openapi":"3.0.0","paths":{"/a":{"get":{}}}})");
    ASSERT_TRUE(json);
    EXPECT_EQ(json->items.size(), 1u);
    EXPECT_EQ(installedYamlMapReader(), nullptr);
    const auto yaml = collectionFromOpenApi("openapi: 3.0.0\npaths:\n  /a:\n    get: {}\n  /b:\n    post: {}\n");
    ASSERT_TRUE(yaml);
    EXPECT_EQ(yaml->items.size(), 2u);
    EXPECT_NE(installedYamlMapReader(), nullptr);
    // A different function from the linked one shows that the reader really came out of the module
    // and was not the test's own put back.
    EXPECT_NE(installedYamlMapReader(), restore.linkedIn);
}

TEST(OpenApiImport, OpenApiThreeInYaml) {
    // Besides plain operations the document has a header declared for a whole path, an empty
    // summary next to an operationId, a form schema without fields, and a parameter reference to
    // "Other", which the components do not define.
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
    // A tag makes a folder at the place of its first request. The operation without a tag stays at
    // the top level, between the two folders, and is named after its method and path.
    EXPECT_EQ(importedNames(c->items), (std::vector<std::string>{"pets", "GET /health", "owners"}));

    const Item& list = c->items[0].items.at(0);
    EXPECT_EQ(list.name, "List pets");
    // Query parameters arrive with empty values in the order of the document. The reference to the
    // undefined parameter adds nothing and does not stop the import.
    EXPECT_EQ(list.request->url, "{{base_url}}/pets?limit=&offset=");
    ASSERT_EQ(list.request->headers.size(), 1u);
    EXPECT_EQ(list.request->headers[0].key, "X-Trace");
    // The document does not mark this header as required, and it comes in switched off.
    EXPECT_TRUE(list.request->headers[0].disabled);
    EXPECT_EQ(list.request->body.mode, "none");

    const Item& create = c->items[0].items.at(1);
    EXPECT_EQ(create.name, "POST /pets");  // an empty summary is no name, even with an operationId
    EXPECT_EQ(create.request->method, "POST");
    EXPECT_EQ(create.request->headers.size(), 1u);  // the path-level header on every method
    EXPECT_EQ(create.request->body.mode, "raw");
    // Each property gets a value by its type: 0 for an integer, 0.0 for a number, a fixed date for
    // date-time, the first entry of an enum, one element for an array. An example is used even
    // where no type is given, as for nick. The properties keep the order of the document.
    EXPECT_EQ(create.request->body.raw,
              "{\n  \"id\": 0,\n  \"weight\": 0.0,\n  \"born\": \"2026-01-01T00:00:00Z\",\n  \"kind\": \"cat\",\n"
              "  \"tags\": [\n    \"string\"\n  ],\n  \"nick\": \"Rex\",\n  \"alive\": true\n}");

    const Item& remove = c->items[2].items.at(0);
    // Braces become a colon, so {ownerId} is :ownerId. The operation has no summary, and the name
    // shows the converted path.
    EXPECT_EQ(remove.name, "DELETE /owners/:ownerId/pets/:petId");
    EXPECT_EQ(remove.request->body.mode, "none");  // a form without fields sends nothing
}

TEST(OpenApiImport, SwaggerTwoBaseAddressAndBodies) {
    struct Case {
        const char* schemes;
        const char* base;
    };
    // The base address is scheme, host and basePath put together. With no schemes it is https;
    // with several the first one listed is taken, here http although https is there too.
    for (const Case c : {Case{"", "https://api.example.com/v2"}, Case{R"("schemes":["http","https"],)", "http://api.example.com/v2"}}) {
        const std::string doc = std::string(R"({"swagger":"2.0",)") + c.schemes +
                                R"("host":"api.example.com","basePath":"/v2","paths":{"/items":{"post":{"parameters":[
            {"in":"body","name":"b","schema":{"type":"array","items":{"$ref":"#/definitions/Item"}}}]}}},
            "definitions":{"Item":{"type":"object","properties":{"n":{"type":"integer"}}}}})";
        const auto col = collectionFromOpenApi(doc);
        ASSERT_TRUE(col) << c.schemes;
        // A document without a title gets this default name, in the Spanish locale that the tests
        // run with.
        EXPECT_EQ(col->name, "API importada");
        EXPECT_EQ(col->variables[0].value, c.base);
        EXPECT_EQ(col->items.at(0).request->body.raw, "[\n  {\n    \"n\": 0\n  }\n]");
    }
}

TEST(OpenApiImport, RecursiveSchemaStopsAtDepthSix) {
    // The schemas are handed over as a plain map, and "#/x/Node" is found under "Node", so the
    // last part of the reference is what counts in this lookup.
    const Json schemas = Json::parse(R"({"Node":{"type":"object","properties":{"next":{"$ref":"#/x/Node"}}}})");
    // Counting from 0, the references are at depths 0, 2, 4 and 6 and the objects at 1, 3 and 5.
    // The reference at 6 would lead to depth 7, which gives no value, and the property is written
    // as null.
    const auto example = _exampleFromSchema(Json::parse(R"({"$ref":"#/x/Node"})"), schemas, 0);
    ASSERT_TRUE(example);
    // Each level costs two steps (the reference, then the property): three objects, then null.
    EXPECT_EQ(example->dump(), R"({"next":{"next":{"next":null}}})");
    // Past depth six there is no value at all, not even for an empty schema.
    EXPECT_FALSE(_exampleFromSchema(Json::object(), schemas, 7));
    // Depth six itself is still allowed, so the list is made. Its element has no value, and the
    // list stays empty instead of holding a null.
    EXPECT_EQ(_exampleFromSchema(Json::parse(R"({"type":"array","items":{"$ref":"#/x/Missing"}})"), schemas, 6)->dump(), "[]");
}

TEST(OpenApiImport, UntaggedRequestKeepsItsPlaceBetweenFolders) {
    // "/d" comes last but shares its tag with "/a", so its GET must join the first folder and not
    // open another one.
    const auto c = collectionFromOpenApi(R"({"openapi":"3.1.0","paths":{
        "/a":{"get":{"tags":["one"]}}, "/b":{"get":{"summary":"b"}}, "/c":{"get":{"tags":["two"]}},
        "/d":{"get":{"tags":["one"]}, "put":null}}})");
    ASSERT_TRUE(c);
    // A null operation still counts, as an untagged request of its own.
    EXPECT_EQ(importedNames(c->items), (std::vector<std::string>{"one", "b", "two", "PUT /d"}));
    EXPECT_EQ(importedNames(c->items[0].items), (std::vector<std::string>{"GET /a", "GET /d"}));
    // The variable is there even when the document names no server, because the request URLs refer
    // to it.
    EXPECT_EQ(c->variables[0].value, "");
}

TEST(OpenApiImport, UnquotedResponseCodesReadAsTexts) {
    // Most real YAML documents write response codes unquoted; the code becomes the key's text.
    const auto doc = _parseSpec("openapi: 3.0.0\npaths:\n  /a:\n    get:\n      responses:\n        200:\n"
                                "          description: ok\n        '404': {description: gone}\n");
    ASSERT_TRUE(doc);
    // The numeric key and the quoted key end up as the same kind of text, and both keep their
    // place in the document.
    EXPECT_EQ((*doc)["paths"]["/a"]["get"]["responses"].dump(),
              R"({"200":{"description":"ok"},"404":{"description":"gone"}})");
}

// What the tests compare of a request: method and URL, header names, body mode and content.
struct ImportedRequest {
    std::string line;
    std::vector<std::string> headers;
    std::string mode;
    std::string body;  // the raw text, or the form rows as key=value (file rows as key:file)
};

// The item must be a request and not a folder, as its request is dereferenced without a check.
ImportedRequest importedRequest(const Item& item) {
    const RequestData& r = *item.request;
    // For every mode but raw the body starts empty, and the form rows are added below.
    ImportedRequest out{r.method + " " + r.url, {}, r.body.mode, r.body.mode == "raw" ? r.body.raw : ""};
    for (const KeyValue& h : r.headers) out.headers.push_back(h.key);
    if (r.body.mode == "formdata" || r.body.mode == "urlencoded") {
        // One row list is chosen by the mode. A file row shows its name and no value, so two files
        // read "file:file&pages:file".
        for (const KeyValue& row : r.body.mode == "formdata" ? r.body.formdata : r.body.urlencoded)
            out.body += (out.body.empty() ? "" : "&") + row.key + (row.type == "file" ? ":file" : "=" + row.value);
    }
    return out;
}

// Goes through the tree depth first and puts a folder's requests where the folder stands, so
// expected lists follow the tree and not the order of the paths in the document.
std::vector<ImportedRequest> importedRequests(const std::vector<Item>& items) {
    std::vector<ImportedRequest> out;
    for (const Item& i : items) {
        if (i.isFolder()) {
            auto inner = importedRequests(i.items);
            out.insert(out.end(), inner.begin(), inner.end());
        } else {
            out.push_back(importedRequest(i));
        }
    }
    return out;
}

// A failed ASSERT in here ends this helper and not the test that called it, so a test with several
// calls still runs the later ones.
void expectImported(const std::string& doc, const std::vector<ImportedRequest>& expected) {
    const auto c = collectionFromOpenApi(doc);
    ASSERT_TRUE(c);
    const auto got = importedRequests(c->items);
    // The sizes must agree before the loop indexes both lists by the same number.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Adds the expected request line to each failure message, since the checks below do not
        // say which request they belong to.
        SCOPED_TRACE(expected[i].line);
        EXPECT_EQ(got[i].line, expected[i].line);
        EXPECT_EQ(got[i].headers, expected[i].headers);
        EXPECT_EQ(got[i].mode, expected[i].mode);
        EXPECT_EQ(got[i].body, expected[i].body);
    }
}

TEST(OpenApiImport, ReferencesAreFollowedWithinTheDocument) {
    // The path declares limit and the GET declares it again; the two give one query name, at the
    // path's place, before per_page. The PUT has no parameters of its own and keeps just the
    // path's. In the reference of "/copy", %7B and %7D are braces and ~1 is a slash, so
    // "~1items~1%7Bid%7D" names "/items/{id}". The tags schema is reached by a reference that goes
    // on into a property of another schema.
    const std::string doc = R"(openapi: 3.0.3
servers:
  - url: '{scheme}://api.example.com:{port}/{basePath}'
    variables:
      scheme: {default: https, enum: [https, http]}
      port: {default: 8443}
      basePath: {default: v2}
paths:
  /items/{id}:
    parameters:
      - $ref: '#/components/parameters/Id'
      - {name: limit, in: query}
    get:
      parameters:
        - $ref: '#/components/parameters/PerPage'
        - {$ref: '#/components/parameters/Trace', description: beside the reference}
        - {name: limit, in: query, description: the operation's own takes the path's place}
        - $ref: '#/components/parameters/Loop'
        - $ref: 'common.yaml#/components/parameters/Remote'
    put:
      requestBody: {$ref: '#/components/requestBodies/Item'}
  /copy:
    $ref: '#/paths/~1items~1%7Bid%7D'
  /tags:
    post:
      requestBody:
        content:
          application/json:
            schema: {$ref: '#/components/schemas/Item/properties/tags'}
  /self:
    $ref: '#/paths/~1self'
components:
  parameters:
    Id: {name: id, in: path, required: true}
    PerPage: {$ref: '#/components/parameters/PerPageItself'}
    PerPageItself: {name: per_page, in: query}
    Trace: {name: X-Trace, in: header}
    Loop: {$ref: '#/components/parameters/LoopBack'}
    LoopBack: {$ref: '#/components/parameters/Loop'}
  requestBodies:
    Item:
      content:
        application/json:
          schema: {$ref: '#/components/schemas/Item'}
  schemas:
    Item:
      type: object
      properties:
        name: {type: string}
        tags: {type: array, items: {type: integer}}
)";
    const auto c = collectionFromOpenApi(doc);
    ASSERT_TRUE(c);
    // Server variables take their defaults.
    EXPECT_EQ(c->variables.at(0).value, "https://api.example.com:8443/v2");
    // Both PUT requests must have this body, the one declared under "/items/{id}" and the one
    // "/copy" gets by reference. The copies have no :id in their URL, because "/copy" has no such
    // segment and a path parameter adds none.
    const std::string item = "{\n  \"name\": \"string\",\n  \"tags\": [\n    0\n  ]\n}";
    // A chain of references is followed; one that comes back on itself, or leads to another file,
    // leads nowhere; a path item given by reference (here through an escaped pointer) brings its
    // operations; one that refers to itself has none.
    expectImported(doc, {
                            {"GET {{base_url}}/items/:id?limit=&per_page=", {"X-Trace"}, "none", ""},
                            {"PUT {{base_url}}/items/:id?limit=", {}, "raw", item},
                            {"GET {{base_url}}/copy?limit=&per_page=", {"X-Trace"}, "none", ""},
                            {"PUT {{base_url}}/copy?limit=", {}, "raw", item},
                            {"POST {{base_url}}/tags", {}, "raw", "[\n  0\n]"},
                        });

    // Swagger 2 keeps shared parameters under "parameters" and schemas under "definitions".
    expectImported(R"({"swagger":"2.0","host":"h","paths":{"/a":{"post":{"parameters":[
            {"$ref":"#/parameters/Body"},{"$ref":"#/parameters/Q"}]}}},
        "parameters":{"Body":{"name":"b","in":"body","schema":{"$ref":"#/definitions/A"}},"Q":{"name":"q","in":"query"}},
        "definitions":{"A":{"type":"object","properties":{"x":{"type":"boolean"}}}}})",
                   {{"POST {{base_url}}/a?q=", {}, "raw", "{\n  \"x\": true\n}"}});
}

// In the Swagger 2 part an operation's own consumes replaces the document's. "/pet/{id}" lists
// URL-encoded first and gets it, while "/multi" lists nothing and takes the document's multipart.
// The upload becomes multipart because of its file field, against its own consumes. A form
// parameter without a name gives no row.
TEST(OpenApiImport, FormsGetOneRowPerField) {
    // The fields come from the schema and their values from the example: currency is missing in
    // the example and stays empty, and the metadata object is written into its row as JSON text.
    // For "/files" multipart is taken before URL-encoded, and the XML of its PUT is passed over
    // for the form. The GET of "/charges" is expected first although the POST is written first, so
    // the order within a path is not the document's.
    expectImported(R"(openapi: 3.0.0
paths:
  /charges:
    post:
      requestBody:
        content:
          application/x-www-form-urlencoded:
            schema: {$ref: '#/components/schemas/Charge'}
            example: {amount: 500, metadata: {order: 7}}
    get:
      requestBody:
        content:
          application/x-www-form-urlencoded:
            schema: {type: object, properties: {}}
  /files:
    post:
      requestBody:
        content:
          multipart/form-data:
            schema:
              type: object
              properties:
                file: {type: string, format: binary}
                pages: {type: array, items: {$ref: '#/components/schemas/Blob'}}
                note: {type: string, example: hello}
          application/x-www-form-urlencoded:
            schema: {type: object, properties: {other: {type: string}}}
    put:
      requestBody:
        content:
          application/xml:
            schema: {type: object, properties: {a: {type: string}}}
          application/x-www-form-urlencoded:
            schema:
              properties:
                file: {type: string, format: binary}
  /both:
    post:
      requestBody:
        content:
          application/x-www-form-urlencoded:
            schema: {type: object, properties: {a: {type: string}}}
          application/json:
            schema: {type: object, properties: {a: {type: string}}}
components:
  schemas:
    Charge:
      type: object
      properties:
        amount: {type: integer}
        currency: {type: string}
        metadata: {type: object}
    Blob: {type: string, format: binary}
)",
                   {
                       // No field to send: no body.
                       {"GET {{base_url}}/charges", {}, "none", ""},
                       // Values come from the example when it gives them.
                       {"POST {{base_url}}/charges", {}, "urlencoded", R"(amount=500&currency=&metadata={"order":7})"},
                       // Binary fields of a multipart form are files, lists of them too.
                       {"POST {{base_url}}/files", {}, "formdata", "file:file&pages:file&note=hello"},
                       // A URL-encoded form has no file rows.
                       {"PUT {{base_url}}/files", {}, "urlencoded", "file="},
                       // JSON comes first.
                       {"POST {{base_url}}/both", {}, "raw", "{\n  \"a\": \"string\"\n}"},
                   });

    // Swagger 2 form parameters: URL-encoded unless a file or the consumed types ask for multipart.
    expectImported(R"({"swagger":"2.0","consumes":["multipart/form-data"],"paths":{
        "/pet/{id}":{"post":{"consumes":["application/x-www-form-urlencoded","multipart/form-data"],
            "parameters":[{"name":"name","in":"formData","type":"string"},{"name":"status","in":"formData"}]}},
        "/pet/{id}/upload":{"post":{"consumes":["application/x-www-form-urlencoded"],
            "parameters":[{"name":"meta","in":"formData"},{"name":"file","in":"formData","type":"file"}]}},
        "/multi":{"post":{"parameters":[{"name":"a","in":"formData"},{"in":"formData"}]}}}})",
                   {
                       {"POST {{base_url}}/pet/:id", {}, "urlencoded", "name=&status="},
                       {"POST {{base_url}}/pet/:id/upload", {}, "formdata", "meta=&file:file"},
                       {"POST {{base_url}}/multi", {}, "formdata", "a="},
                   });
}

TEST(OpenApiImport, BodyExamplesComeBeforeTheSchema) {
    const std::string schema = "schema: {$ref: '#/components/schemas/Pet'}";
    // Builds one path with a JSON body. The schema is there each time, so a result that differs
    // from it shows that the example was used. The media text must be indented by twelve spaces to
    // stand beside the schema.
    const auto post = [&](const std::string& path, const std::string& media) {
        return "  " + path + ":\n    post:\n      requestBody:\n        content:\n          application/json:\n            " +
               schema + "\n" + media;
    };
    // Among named examples the first one with a value in the document is used: "/named" takes cat
    // through its reference and ignores dog, while "/remote" passes over the external one and
    // takes [1, 2]. A null example counts as none, and "/none" falls back to the schema. The
    // reference of "/kept" points into the example at its value, so the summary beside it does not
    // get into the body.
    const std::string doc = "openapi: 3.1.0\npaths:\n" +
                            post("/given", "            example: {id: 7, name: Rex}\n") +
                            post("/named", "            examples:\n              cat: {$ref: '#/components/examples/Cat'}\n"
                                           "              dog: {value: {id: 2}}\n") +
                            post("/remote", "            examples:\n              far: {externalValue: 'https://example.com/x.json'}\n"
                                            "              near: {value: [1, 2]}\n") +
                            post("/text", "            example: '{\"id\": 3}'\n") +
                            post("/word", "            example: plain words\n") +
                            post("/none", "            example: null\n") +
                            post("/kept", "            example: {$ref: '#/components/examples/Cat/value'}\n") +
                            post("/literal", "            example: {$ref: 'https://example.com/schema.json'}\n") +
                            "components:\n  examples:\n    Cat: {summary: a cat, value: {id: 1, name: Tom}}\n"
                            "  schemas:\n    Pet: {type: object, properties: {id: {type: integer}, name: {type: string}}}\n";
    expectImported(doc, {
                            {"POST {{base_url}}/given", {}, "raw", "{\n  \"id\": 7,\n  \"name\": \"Rex\"\n}"},
                            {"POST {{base_url}}/named", {}, "raw", "{\n  \"id\": 1,\n  \"name\": \"Tom\"\n}"},
                            {"POST {{base_url}}/remote", {}, "raw", "[\n  1,\n  2\n]"},
                            // JSON written as text stays as the author wrote it; other text is a JSON text.
                            {"POST {{base_url}}/text", {}, "raw", "{\"id\": 3}"},
                            {"POST {{base_url}}/word", {}, "raw", "\"plain words\""},
                            {"POST {{base_url}}/none", {}, "raw", "{\n  \"id\": 0,\n  \"name\": \"string\"\n}"},
                            // An example kept apart in the document is referred to; a reference
                            // that leads out of it is the example's own text.
                            {"POST {{base_url}}/kept", {}, "raw", "{\n  \"id\": 1,\n  \"name\": \"Tom\"\n}"},
                            {"POST {{base_url}}/literal", {}, "raw", "{\n  \"$ref\": \"https://example.com/schema.json\"\n}"},
                        });
}

TEST(OpenApiImport, ReferencesThatMultiplyPastTheLimitAreRefused) {
    // A thousand paths share one path item of seven operations with 150 parameters each: a small
    // text that would make over a million query parameters.
    std::string params;
    // One operation has 150 parameters, so the seven of a path have 1050. With the shared path and
    // its 1000 references that makes 1001 times 1050, or 1,051,050, just over the limit of a
    // million.
    for (int i = 0; i < 150; ++i) params += std::string(i ? "," : "") + R"({"name":"p)" + std::to_string(i) + R"(","in":"query"})";
    std::string shared = "{";
    // The comma test asks for more than one character, because the text already holds the opening
    // brace before the first method.
    for (const char* m : {"get", "post", "put", "patch", "delete", "head", "options"})
        shared += std::string(shared.size() > 1 ? "," : "") + "\"" + m + "\":{\"parameters\":[" + params + "]}";
    shared += "}";
    std::string paths = R"("/shared":)" + shared;
    // Each further path costs a few characters in the text but a full 1050 parameters once its
    // reference is followed, so the size of the text says little about the size of the result.
    for (int i = 0; i < 1000; ++i) paths += R"(,"/p)" + std::to_string(i) + R"(":{"$ref":"#/paths/~1shared"})";
    // The error is compared in English. The locale goes back to Spanish before the first ASSERT,
    // so a failure cannot leave it changed for the other tests, which expect Spanish texts.
    setStringsLocale("en");
    const auto refused = importOpenApi(R"({"openapi":"3.0.0","paths":{)" + paths + "}}");
    setStringsLocale("es");
    // The result has two layers: an outer value that must be there, and in it either the
    // collection or an error text.
    ASSERT_TRUE(refused);
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error(), "The document's references expand to more than a million values");
    // A few of them import.
    paths = R"("/shared":)" + shared;
    for (int i = 0; i < 9; ++i) paths += R"(,"/p)" + std::to_string(i) + R"(":{"$ref":"#/paths/~1shared"})";
    const auto imported = importOpenApi(R"({"openapi":"3.0.0","paths":{)" + paths + "}}");
    ASSERT_TRUE(imported && *imported);
    // Ten paths of seven operations each, the shared one among them. They expand to 10,500
    // parameters, far below the limit.
    EXPECT_EQ((*imported)->items.size(), 70u);
}

// Public example documents (tests/fixtures/openapi/README.md names their origin).
struct OpenApiCorpusCase {
    const char* file;
    const char* name;
    const char* baseUrl;
    // Compared with all names at the top level, so a document listed here may have no request
    // outside a folder.
    std::vector<std::string> folders;
    // "METHOD url | name" of every request, in tree order.
    std::vector<std::string> requests;
    // A request whose body is checked, and the body.
    std::string bodyOf;
    // An empty text means that the request has no body, and the mode is then expected to be none
    // instead of raw.
    std::string body;
};

// Walks the tree like importedRequests, but also shows the name of each request, so a wrong title
// is caught together with a wrong URL.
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

// Searches depth first and gives the first request of that name, passing over a folder that has
// the same one. The pointer leads into the given items and holds while they are unchanged; it is
// null when nothing matches.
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
    // Each document goes through the import and then through a full round of drift: clean as
    // imported, two endpoints short after the removal, and clean again once they are applied.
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
        // Mode and text are checked together, so a body that is missing and one that is raw but
        // empty do not pass for each other.
        EXPECT_EQ(withBody->request->body.mode, c.body.empty() ? "none" : "raw");
        EXPECT_EQ(withBody->request->body.raw, c.body);

        // The same document against what it imports to is clean; two requests removed come back
        // into their tag's folder.
        auto drift = computeSpecDrift(*col, *text);
        ASSERT_TRUE(drift);
        EXPECT_TRUE(drift->clean());
        EXPECT_EQ(drift->covered, drift->total);
        EXPECT_EQ(drift->total, static_cast<int>(c.requests.size()));

        // The removal works on a copy, because the full collection is needed below to compare the
        // number of top-level items.
        Collection trimmed = *col;
        auto& folder = trimmed.items.front().items;
        // The name is copied before the erase, which would otherwise take it away with the item.
        const std::string first = folder.front().name;
        folder.erase(folder.begin());
        // The first and the last request of the folder are removed, so it needs at least two. The
        // first folder of each document here has more, and it is not left empty.
        folder.pop_back();
        drift = computeSpecDrift(trimmed, *text);
        ASSERT_TRUE(drift);
        ASSERT_EQ(drift->missing.size(), 2u);
        EXPECT_EQ(drift->covered, drift->total - 2);
        EXPECT_TRUE(drift->extra.empty());
        // The missing endpoints come in the order of the document, so the one taken from the front
        // of the folder is the first of them, and its folder is its tag.
        EXPECT_EQ(drift->missing.front().folder, c.folders.front());
        EXPECT_EQ(drift->missing.front().item.name, first);
        // The returned number is how many requests were added.
        EXPECT_EQ(applySpecDrift(trimmed, drift->missing), 2);
        EXPECT_EQ(trimmed.items.size(), col->items.size());  // into the existing folder
        EXPECT_TRUE(computeSpecDrift(trimmed, *text)->clean());
    }
}

// Makes a flat collection with one request per pair of method and URL, named after both. An empty
// list gives an empty collection.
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
    // Two endpoints, one of them with a placeholder, so covered and missing add up to 2 in each
    // case below.
    const std::string doc = R"({"openapi":"3.0.0","paths":{"/pets":{"get":{}},"/pets/{petId}":{"get":{}}}})";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> requests;
        int covered;
        std::vector<std::string> missing;
        std::vector<std::string> extra;
    };
    // In the third case the POST does not stand for the GET of "/pets", so one is extra and the
    // other missing, while "{{host}}/pets/7" covers the template because 7 fills its placeholder.
    // In the fourth the second GET of "/pets" raises neither covered nor extra. The variable at
    // the start of a URL plays no part in matching.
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
        // Paths are reported without the base variable and with placeholders written as :name,
        // whichever way the document or the request wrote them.
        for (const auto& e : drift->missing) missing.push_back(e.path);
        for (const auto& e : drift->extra) extra.push_back(e.path);
        EXPECT_EQ(missing, c.missing);
        EXPECT_EQ(extra, c.extra);
    }
    // Text that is no API document gives no result at all, which a caller can tell from a result
    // where everything is missing. The first of the two is readable YAML, the second is broken
    // JSON.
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
    // The folders are filled from the inside out, since each one is moved into its parent and the
    // local variable is no longer part of the tree after that.
    inner.items.push_back(driftCollection({{"GET", "{{base_url}}/health"}}).items.front());
    outer.items.push_back(std::move(inner));
    admin.items.push_back(std::move(outer));
    const auto extra = computeSpecDrift(admin, R"({"openapi":"3.0.0","paths":{"/pets":{"get":{}}}})");
    ASSERT_TRUE(extra);
    ASSERT_EQ(extra->extra.size(), 1u);
    // The folder of an extra request is its whole way from the top, joined with slashes.
    EXPECT_EQ(extra->extra[0].folder, "Admin/Checks");
    EXPECT_EQ(extra->extra[0].item->name, "GET {{base_url}}/health");
}

TEST(SpecDrift, ApplyPlacesEndpointsByTag) {
    const std::string doc = R"({"openapi":"3.0.0","paths":{"/a":{"get":{"tags":["pets"]}},"/b":{"get":{"tags":["pets"]}},
        "/c":{"get":{}}}})";
    // Runs once with an empty folder that already has the tag's name and once without it.
    for (const bool hasFolder : {true, false}) {
        SCOPED_TRACE(hasFolder);
        Collection c = driftCollection({{"GET", "/other"}});
        if (hasFolder) c.items.insert(c.items.begin(), Item::newFolder("pets"));
        const auto drift = computeSpecDrift(c, doc);
        ASSERT_TRUE(drift);
        // "/other" is not in the document, so it counts as extra. Applying the missing endpoints
        // adds to the collection and leaves that request where it is.
        ASSERT_EQ(drift->missing.size(), 3u);
        EXPECT_EQ(applySpecDrift(c, drift->missing), 3);
        // An existing folder is used where it stands. Otherwise one is made after the present
        // items, once for both endpoints of the tag. The endpoint without a tag goes to the end of
        // the top level.
        EXPECT_EQ(importedNames(c.items), hasFolder ? (std::vector<std::string>{"pets", "GET /other", "GET /c"})
                                                    : (std::vector<std::string>{"GET /other", "pets", "GET /c"}));
        const Item& pets = hasFolder ? c.items[0] : c.items[1];
        EXPECT_EQ(importedNames(pets.items), (std::vector<std::string>{"GET /a", "GET /b"}));
        // An empty list adds nothing and gives 0.
        EXPECT_EQ(applySpecDrift(c, {}), 0);
    }
}

}  // namespace
