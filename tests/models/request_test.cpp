#include <gtest/gtest.h>

#include "models/model_json.h"
#include "models/request.h"
#include "support/json_keys.h"

using namespace tolvex;

namespace {

using test::Keys;
using test::keysOf;
using test::parse;

}  // namespace

TEST(RequestJson, MinimalRequestKeys) {
    const Json json = RequestData{}.toJson();
    EXPECT_EQ(keysOf(json), (Keys{"method", "header", "url"}));
    EXPECT_EQ(json["method"], "GET");
    EXPECT_EQ(json["header"], Json::array());
}

TEST(RequestJson, FullRequestKeyOrder) {
    RequestData r;
    r.headers.push_back(KeyValue{.key = "A", .value = "1"});
    r.auth = Auth{.type = "noauth"};
    r.body = Body{.mode = "raw", .raw = "{}"};
    r.description = "d";
    r.asserts.push_back(AssertRule{.target = "status", .value = "200"});
    r.pathVars.push_back(KeyValue{.key = "id", .value = "7"});
    r.grpc = GrpcData{};
    r.mcp = McpData{};
    r.sse = SseData{.maxEvents = 1};
    r.preRequest = "scripts are not part of the request object";
    EXPECT_EQ(keysOf(r.toJson()),
              (Keys{"method", "header", "url", "auth", "body", "description", "asserts", "pathVars", "grpc", "mcp", "sse"}));
}

TEST(RequestJson, ReadingRules) {
    const RequestData r = RequestData::fromJson(
        parse(R"({"method": "post", "url": {"raw": "https://x/{{p}}", "host": ["x"]}, "header": "bad",
                  "body": "bad", "auth": [], "asserts": [{"target": "status"}, {"op": null, "disabled": "true"},
                  {"target": 1, "op": "gt", "value": 2.5, "disabled": true}], "grpc": "no", "mcp": null, "sse": 3})"),
        parse(R"js([{"listen": "prerequest", "script": {"exec": ["p()"]}}])js"));
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "https://x/{{p}}");
    EXPECT_TRUE(r.headers.empty());
    EXPECT_EQ(r.body.mode, "none");
    EXPECT_EQ(r.auth.type, "inherit");
    ASSERT_EQ(r.asserts.size(), 3u);
    EXPECT_EQ(r.asserts[0], (AssertRule{.target = "status", .op = "equals"}));
    EXPECT_EQ(r.asserts[1], (AssertRule{.op = "equals", .disabled = false}));
    EXPECT_EQ(r.asserts[2], (AssertRule{.target = "1", .op = "gt", .value = "2.5", .disabled = true}));
    EXPECT_FALSE(r.grpc || r.mcp || r.sse);
    EXPECT_EQ(r.preRequest, "p()");
    // Written back the URL is a plain text.
    EXPECT_EQ(r.toJson()["url"], "https://x/{{p}}");
    EXPECT_EQ(RequestData::fromJson(parse(R"({"url": 5})")).url, "");
}

TEST(AssertRuleJson, WriteForm) {
    EXPECT_EQ(compactJson(AssertRule{.target = "t", .op = "exists"}.toJson()),
              R"({"target":"t","op":"exists","value":""})");
    EXPECT_EQ(compactJson(AssertRule{.target = "t", .value = "v", .disabled = true}.toJson()),
              R"({"target":"t","op":"equals","value":"v","disabled":true})");
}

TEST(RequestJson, PathVarsOnlyWithValues) {
    RequestData r;
    r.pathVars = {KeyValue{.key = "a"}, KeyValue{.key = "b", .description = "note"}};
    EXPECT_FALSE(r.toJson().contains("pathVars"));
    r.pathVars.push_back(KeyValue{.key = "c", .value = "3"});
    EXPECT_EQ(r.toJson()["pathVars"], parse(R"([{"key": "c", "value": "3"}])"));
}

TEST(RequestJson, QueryRowsKeptOnlyForWhatTheUrlCannotCarry) {
    RequestData r;
    r.url = "https://x/items?a=1&b=2";
    // Rows the URL says in full need no copy in the file.
    r.queryParams = {KeyValue{.key = "a", .value = "1"}, KeyValue{.key = "b", .value = "2"}, KeyValue{}};
    EXPECT_FALSE(r.toJson().contains("queryParams"));
    // A disabled row, a described row or a row without a key is kept, in order, blank rows left out.
    r.queryParams.push_back(KeyValue{.key = "debug", .value = "true", .disabled = true});
    r.queryParams[0].description = "page size";
    const Json json = r.toJson();
    EXPECT_EQ(json["url"], "https://x/items?a=1&b=2");
    EXPECT_EQ(json["queryParams"], parse(R"([{"key": "a", "value": "1", "description": "page size"},
                                             {"key": "b", "value": "2"},
                                             {"key": "debug", "value": "true", "disabled": true}])"));
    EXPECT_EQ(keysOf(json), (Keys{"method", "header", "url", "queryParams"}));
    const RequestData back = RequestData::fromJson(json);
    ASSERT_EQ(back.queryParams.size(), 3u);
    EXPECT_TRUE(back.queryParams[2].disabled);
    EXPECT_EQ(back.queryParams[0].description, "page size");
    EXPECT_FALSE(queryRowsCarryMore({KeyValue{.disabled = true}}));
    EXPECT_TRUE(queryRowsCarryMore({KeyValue{.value = "orphan"}}));

    // A v2.1 URL object from elsewhere brings its disabled rows along; a plain query list does not
    // need keeping.
    const RequestData imported = RequestData::fromJson(parse(R"({"url": {"raw": "https://x/?a=1",
        "query": [{"key": "a", "value": "1"}, {"key": "b", "value": "2", "disabled": true}]}})"));
    EXPECT_EQ(imported.url, "https://x/?a=1");
    ASSERT_EQ(imported.queryParams.size(), 2u);
    EXPECT_TRUE(imported.queryParams[1].disabled);
    EXPECT_TRUE(RequestData::fromJson(parse(R"({"url": {"raw": "https://x/?a=1", "query": [{"key": "a", "value": "1"}]}})"))
                    .queryParams.empty());
}

TEST(BodyJson, OnlyCurrentModeIsWritten) {
    Body b{.mode = "formdata", .raw = "kept in memory", .formdata = {KeyValue{.key = "f", .value = "v"}}};
    const Json json = *b.toJson();
    EXPECT_EQ(keysOf(json), (Keys{"mode", "formdata"}));
    const Body back = Body::fromJson(json);
    EXPECT_EQ(back.raw, "");
    EXPECT_EQ(back.formdata.size(), 1u);

    struct Case {
        const char* mode;
        Keys keys;
    };
    const Case cases[] = {
        {"raw", {"mode", "raw", "options"}},
        {"urlencoded", {"mode", "urlencoded"}},
        {"graphql", {"mode", "graphql"}},
        {"file", {"mode"}},
    };
    for (const auto& tc : cases) {
        b.mode = tc.mode;
        EXPECT_EQ(keysOf(*b.toJson()), tc.keys) << tc.mode;
    }
    b.mode = "none";
    EXPECT_FALSE(b.toJson().has_value());
}

TEST(BodyJson, ReadDefaults) {
    struct Case {
        const char* json;
        const char* mode;
        const char* language;
    };
    const Case cases[] = {
        {"null", "none", "json"},
        {R"({})", "none", "json"},
        {R"({"mode": "raw", "raw": "<a/>", "options": {"raw": {"language": "xml"}}})", "raw", "xml"},
        {R"({"mode": "raw", "options": {"raw": "x"}})", "raw", "json"},
        {R"({"mode": "raw", "options": {}})", "raw", "json"},
    };
    for (const auto& tc : cases) {
        const Body b = Body::fromJson(parse(tc.json));
        EXPECT_EQ(b.mode, tc.mode) << tc.json;
        EXPECT_EQ(b.rawLanguage, tc.language) << tc.json;
    }
    const Body g = Body::fromJson(parse(R"({"mode": "graphql", "graphql": {"query": "q", "variables": {"a": 1}}})"));
    EXPECT_EQ(g.graphqlQuery, "q");
    EXPECT_EQ(g.graphqlVariables, R"({"a":1})");  // an object stands where text belongs: its compact JSON
}

TEST(KeyValueJson, WriteForms) {
    struct Case {
        KeyValue row;
        const char* json;
    };
    const Case cases[] = {
        {KeyValue{.key = "k", .value = "v"}, R"({"key":"k","value":"v"})"},
        {KeyValue{.key = "k", .disabled = true, .description = "d"}, R"({"key":"k","value":"","disabled":true,"description":"d"})"},
        {KeyValue{.key = "f", .type = "file", .src = "/a.png"}, R"({"key":"f","value":"","type":"file","src":"/a.png"})"},
        {KeyValue{.key = "f", .type = "file"}, R"({"key":"f","value":"","type":"file"})"},
        {KeyValue{.key = "s", .value = "x", .type = "secret"}, R"({"key":"s","value":"x","type":"secret"})"},
        {KeyValue{.key = "d", .type = "default", .src = "ignored"}, R"({"key":"d","value":""})"},
    };
    for (const auto& tc : cases) EXPECT_EQ(compactJson(tc.row.toJson()), tc.json);
}

TEST(KeyValueJson, ReadRules) {
    const KeyValue kv = KeyValue::fromJson(parse(R"({"key": "k", "value": true, "disabled": "true", "type": "default"})"));
    EXPECT_EQ(kv.value, "true");
    EXPECT_FALSE(kv.disabled);
    EXPECT_EQ(kv.type, "default");  // kept as read, but written as a plain text row
    EXPECT_FALSE(KeyValue::fromJson(kv.toJson()).secret());
    EXPECT_EQ(KeyValue::fromJson(kv.toJson()).type, "text");

    EXPECT_EQ(KeyValue::fromJson(parse("7")), KeyValue{});
    KeyValue row{.type = "file"};
    row.setSecret(true);
    EXPECT_TRUE(row.secret());
    row.setSecret(false);
    EXPECT_EQ(row.type, "text");
}

TEST(AuthJson, ReadAndWrite) {
    EXPECT_EQ(Auth::fromJson(Json()).type, "inherit");
    EXPECT_EQ(Auth::fromJson(parse("{}")).type, "noauth");
    EXPECT_EQ(Auth::fromJson(parse(R"({"type": null})")).type, "noauth");
    EXPECT_FALSE(Auth{}.toJson().has_value());
    EXPECT_EQ(compactJson(*Auth{.type = "noauth", .params = {{"x", "y"}}}.toJson()), R"({"type":"noauth"})");
    EXPECT_EQ(compactJson(*Auth{.type = "bearer", .params = {{"token", "t"}}}.toJson()),
              R"({"type":"bearer","bearer":[{"key":"token","value":"t","type":"string"}]})");
    EXPECT_EQ(compactJson(*Auth{.type = "basic"}.toJson()), R"({"type":"basic","basic":[]})");

    const Auth fromObject = Auth::fromJson(parse(R"({"type": "bearer", "bearer": {"token": "abc", "n": 1}})"));
    EXPECT_EQ(fromObject.params, (std::vector<Auth::Param>{{"token", "abc"}, {"n", "1"}}));
    const Auth other = Auth::fromJson(parse(R"({"type": "basic", "bearer": [{"key": "token", "value": "x"}]})"));
    EXPECT_TRUE(other.params.empty());
    const Auth nullValue = Auth::fromJson(parse(R"({"type": "apikey", "apikey": [{"key": "in", "value": null}, {"key": null}]})"));
    EXPECT_EQ(nullValue.params, (std::vector<Auth::Param>{{"in", ""}}));
}

TEST(AuthParams, SetKeepsPositionRemoveDrops) {
    Auth a{.type = "oauth2"};
    a.setParam("a", "1");
    a.setParam("b", "2");
    a.setParam("a", "3");
    EXPECT_EQ(a.params, (std::vector<Auth::Param>{{"a", "3"}, {"b", "2"}}));
    EXPECT_EQ(a.param("missing", "fallback"), "fallback");
    a.removeParam("a");
    EXPECT_FALSE(a.hasParam("a"));
    EXPECT_TRUE(a.hasParam("b"));
}

TEST(GrpcJson, ReadRules) {
    struct Case {
        const char* json;
        const char* tls;
        std::int64_t deadline;
    };
    const Case cases[] = {
        {R"({"tls": "TLS", "deadlineMs": "2500"})", "plaintext", 2500},
        {R"({"tls": "tls", "deadlineMs": 2.9})", "tls", 2},
        {R"({"tls": "insecure", "deadlineMs": " -40 "})", "insecure", -40},
        {R"({"deadlineMs": "12a"})", "plaintext", 0},
        {R"({"deadlineMs": "+7"})", "plaintext", 7},
        {R"({"deadlineMs": true})", "plaintext", 0},
        {R"({"deadlineMs": "99999999999999999999"})", "plaintext", 0},
        {R"({"deadlineMs": 1e30})", "plaintext", INT64_MAX},
    };
    for (const auto& tc : cases) {
        const GrpcData g = GrpcData::fromJson(parse(tc.json));
        EXPECT_EQ(g.tls, tc.tls) << tc.json;
        EXPECT_EQ(g.deadlineMs, tc.deadline) << tc.json;
    }
}

TEST(GrpcJson, WriteOmitsDefaults) {
    EXPECT_EQ(compactJson(GrpcData{}.toJson()), R"({"proto":"","service":"","method":""})");
    EXPECT_EQ(compactJson(GrpcData{.proto = "p", .tls = "tls", .deadlineMs = -1}.toJson()),
              R"({"proto":"p","service":"","method":"","tls":"tls"})");
}

TEST(McpJson, ReadAndWrite) {
    const McpData d = McpData::fromJson(parse(R"({"transport": "HTTP", "timeoutMs": "300"})"));
    EXPECT_EQ(d.transport, "stdio");
    EXPECT_EQ(d.operation, "tools/list");
    EXPECT_EQ(d.timeoutMs, 300);
    EXPECT_EQ(compactJson(McpData{}.toJson()), R"({"transport":"stdio","operation":"tools/list"})");
    EXPECT_EQ(compactJson(McpData{.transport = "http", .operation = "prompts/get", .prompt = "p", .timeoutMs = 5}.toJson()),
              R"({"transport":"http","operation":"prompts/get","prompt":"p","timeoutMs":5})");
}

TEST(SseJson, BoundsAndFormatErrors) {
    EXPECT_EQ(compactJson(SseData::fromJson(parse(R"({"maxEvents": 20})")).toJson()), R"({"maxEvents":20})");
    const SseData d = SseData::fromJson(parse(R"({"maxEvents": 3.7, "maxMs": null})"));
    EXPECT_EQ(d.maxEvents, 3);
    EXPECT_FALSE(d.maxMs.has_value());
    for (const char* bad : {R"({"maxEvents": "20"})", R"({"maxMs": true})", R"({"maxMs": []})"}) {
        EXPECT_THROW(SseData::fromJson(parse(bad)), ModelFormatError) << bad;
        EXPECT_THROW(RequestData::fromJson(parse((std::string(R"({"sse": )") + bad + "}").c_str())), ModelFormatError);
    }
}

TEST(RequestClone, CopiesShareNothing) {
    RequestData src;
    src.headers = {KeyValue{.key = "h", .value = "1"}};
    src.body = Body{.mode = "formdata", .formdata = {KeyValue{.key = "f"}}};
    src.auth = Auth{.type = "bearer", .params = {{"token", "a"}}};
    src.asserts = {AssertRule{.target = "status"}};
    src.grpc = GrpcData{.service = "s"};

    RequestData copy = src.clone();
    EXPECT_EQ(copy, src);
    copy.headers[0].value = "2";
    copy.body.formdata[0].key = "g";
    copy.auth.setParam("token", "b");
    copy.asserts[0].op = "gt";
    copy.grpc->service = "t";
    EXPECT_EQ(src.headers[0].value, "1");
    EXPECT_EQ(src.body.formdata[0].key, "f");
    EXPECT_EQ(src.auth.param("token"), "a");
    EXPECT_EQ(src.asserts[0].op, "equals");
    EXPECT_EQ(src.grpc->service, "s");

    RequestData target;
    target.copyFrom(src);
    EXPECT_EQ(target, src);
}
