#include <gtest/gtest.h>

#include "services/import/openapi_import.h"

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
             "openapi: 3.0.0\npaths:\n  /a:\n    get:\n      responses:\n        200:\n          description: ok\n",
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

}  // namespace
