/*
 * Exercises how a request and its parts are read from JSON and written back: body, auth, rows,
 * asserts, and the gRPC, MCP and SSE settings. The tests read literals or build structs, then
 * compare fields, JSON values, compact text or key lists, depending on whether order matters. Many
 * values are held as text in memory, while their original JSON kind and unknown keys are
 * remembered, so that an unedited record goes back as it came. Writing has a default form and
 * JsonStyle::PostmanFile, which differ in how the URL and its variables are laid out. No state is
 * shared between tests.
 */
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

// The header list is written even when empty. The other parts are absent until they hold
// something.
TEST(RequestJson, MinimalRequestKeys) {
    const Json json = RequestData{}.toJson();
    EXPECT_EQ(keysOf(json), (Keys{"method", "header", "url"}));
    EXPECT_EQ(json["method"], "GET");
    EXPECT_EQ(json["header"], Json::array());
}

// Each part is given just enough to be written: an auth type other than the default inherit, a
// body mode other than none, a path variable with a value.
TEST(RequestJson, FullRequestKeyOrder) {
    RequestData r;
    r.headers.push_back(KeyValue{.key = "A", .value = "1"});
    r.auth = Auth{.type = "noauth"};
    r.body = Body{.mode = "raw", .raw = "{}"};
    r.description = "d";
    r.asserts.push_back(AssertRule{.target = "status", .value = "200"});
    r.pathVars.push_back(KeyValue{.key = "id", .value = "7"});
    // A default GrpcData or McpData is still written, since what counts is that the optional is
    // set and not what is in it.
    r.grpc = GrpcData{};
    r.mcp = McpData{};
    r.sse = SseData{.maxEvents = 1};
    r.preRequest = "scripts are not part of the request object";
    EXPECT_EQ(keysOf(r.toJson()),
              (Keys{"method", "header", "url", "auth", "body", "description", "asserts", "pathVars", "grpc", "mcp", "sse"}));
}

// Parts of the wrong JSON kind fall back to defaults instead of failing the read. Scripts are not
// looked up in the request object: they come from the event list passed as the second argument.
TEST(RequestJson, ReadingRules) {
    const RequestData r = RequestData::fromJson(
        parse(R"({"method": "post", "url": {"raw": "https://x/{{p}}", "host": ["x"]}, "header": "bad",
                  "body": "bad", "auth": [], "asserts": [{"target": "status"}, {"op": null, "disabled": "true"},
                  {"target": 1, "op": "gt", "value": 2.5, "disabled": true}], "grpc": "no", "mcp": null, "sse": 3})"),
        parse(R"js([{"listen": "prerequest", "script": {"exec": ["p()"]}}])js"));
    // The method is upper-cased on reading.
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "https://x/{{p}}");
    EXPECT_TRUE(r.headers.empty());
    EXPECT_EQ(r.body.mode, "none");
    EXPECT_EQ(r.auth.type, "inherit");
    // No entry is dropped, even one with nothing usable in it. Numbers become text, so 2.5 is held
    // as "2.5". A null op gives equals, and the text "true" does not disable an assert, whereas
    // the JSON true does.
    ASSERT_EQ(r.asserts.size(), 3u);
    EXPECT_EQ(r.asserts[0], (AssertRule{.target = "status", .op = "equals"}));
    EXPECT_EQ(r.asserts[1], (AssertRule{.op = "equals", .disabled = false}));
    EXPECT_EQ(r.asserts[2], (AssertRule{.target = "1", .op = "gt", .value = "2.5", .disabled = true}));
    // The three are optionals tested for presence. Here sse is the number 3 and is ignored, but a
    // wrong field inside an sse object throws, as the SSE test shows.
    EXPECT_FALSE(r.grpc || r.mcp || r.sse);
    EXPECT_EQ(r.preRequest, "p()");
    // Written back the URL is a plain text.
    EXPECT_EQ(r.toJson()["url"], "https://x/{{p}}");
    // A number is not turned into text for the URL, unlike the target and value of an assert.
    EXPECT_EQ(RequestData::fromJson(parse(R"({"url": 5})")).url, "");
}

// target, op and value are written even at their defaults; disabled appears only when true.
TEST(AssertRuleJson, WriteForm) {
    EXPECT_EQ(compactJson(AssertRule{.target = "t", .op = "exists"}.toJson()),
              R"({"target":"t","op":"exists","value":""})");
    EXPECT_EQ(compactJson(AssertRule{.target = "t", .value = "v", .disabled = true}.toJson()),
              R"({"target":"t","op":"equals","value":"v","disabled":true})");
}

// A row needs a value to be written. The description on b is not enough, so the first two rows
// give no list at all, and adding c gives a list with c alone.
TEST(RequestJson, PathVarsOnlyWithValues) {
    RequestData r;
    r.pathVars = {KeyValue{.key = "a"}, KeyValue{.key = "b", .description = "note"}};
    EXPECT_FALSE(r.toJson().contains("pathVars"));
    r.pathVars.push_back(KeyValue{.key = "c", .value = "3"});
    EXPECT_EQ(r.toJson()["pathVars"], parse(R"([{"key": "c", "value": "3"}])"));
}

// The choice is made for the list as a whole. One row that says more than the URL is enough to
// write the others too, so b appears below although the URL already carries it in full.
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
    // There are four rows in memory, and the blank third one is left out, so debug moves from
    // index 3 to index 2 when read back.
    EXPECT_EQ(json["queryParams"], parse(R"([{"key": "a", "value": "1", "description": "page size"},
                                             {"key": "b", "value": "2"},
                                             {"key": "debug", "value": "true", "disabled": true}])"));
    EXPECT_EQ(keysOf(json), (Keys{"method", "header", "url", "queryParams"}));
    const RequestData back = RequestData::fromJson(json);
    ASSERT_EQ(back.queryParams.size(), 3u);
    EXPECT_TRUE(back.queryParams[2].disabled);
    EXPECT_EQ(back.queryParams[0].description, "page size");
    // A row with neither key nor value counts as blank even when disabled, while a value without a
    // key is worth keeping.
    EXPECT_FALSE(queryRowsCarryMore({KeyValue{.disabled = true}}));
    EXPECT_TRUE(queryRowsCarryMore({KeyValue{.value = "orphan"}}));

    // A v2.1 URL object from elsewhere brings its disabled rows along; a plain query list does not
    // need keeping.
    const RequestData imported = RequestData::fromJson(parse(R"({"url": {"raw": "https://x/?a=1",
        "query": [{"key": "a", "value": "1"}, {"key": "b", "value": "2", "disabled": true}]}})"));
    // The disabled row stays out of the URL text and lives only in queryParams. The row for a=1 is
    // kept beside it, so the list stays whole and in order.
    EXPECT_EQ(imported.url, "https://x/?a=1");
    ASSERT_EQ(imported.queryParams.size(), 2u);
    EXPECT_TRUE(imported.queryParams[1].disabled);
    EXPECT_TRUE(RequestData::fromJson(parse(R"({"url": {"raw": "https://x/?a=1", "query": [{"key": "a", "value": "1"}]}})"))
                    .queryParams.empty());
}

// The mode alone decides which content is written. Raw text left over from an earlier mode stays
// in memory but does not survive a write and a read.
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
    // The same body is reused with its raw and formdata content still set, so a key leaking from
    // another mode would show in the list.
    for (const auto& tc : cases) {
        b.mode = tc.mode;
        EXPECT_EQ(keysOf(*b.toJson()), tc.keys) << tc.mode;
    }
    b.mode = "none";
    // A body of mode none gives an empty optional, not an empty object, so callers have to test
    // the result before using it.
    EXPECT_FALSE(b.toJson().has_value());
}

// Options that are missing, empty or of the wrong kind are treated alike: the raw body counts as
// naming no language. Null and an empty object both read as mode none.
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
        // A raw body that names no language is plain text; other modes keep the editor's default.
        {R"({"mode": "raw", "options": {"raw": "x"}})", "raw", "text"},
        {R"({"mode": "raw", "options": {}})", "raw", "text"},
        {R"({"mode": "raw", "raw": "see http://x"})", "raw", "text"},
        {R"({"mode": "formdata"})", "formdata", "json"},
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

// value is written even when empty, but disabled and description only when set. The type "text" is
// the default and is left out. src needs both a file row and a non-empty source, so the "default"
// row loses its src.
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
        // Kinds other tools give their rows are written back; a source belongs to file rows only.
        {KeyValue{.key = "d", .type = "default", .src = "ignored"}, R"({"key":"d","value":"","type":"default"})"},
        {KeyValue{.key = "t", .type = "text"}, R"({"key":"t","value":""})"},
    };
    for (const auto& tc : cases) EXPECT_EQ(compactJson(tc.row.toJson()), tc.json);
}

// A value that is not text is held as text, so true becomes "true". The text "true" in disabled
// does not disable the row, because that flag takes only a JSON boolean.
TEST(KeyValueJson, ReadRules) {
    const KeyValue kv = KeyValue::fromJson(parse(R"({"key": "k", "value": true, "disabled": "true", "type": "default"})"));
    EXPECT_EQ(kv.value, "true");
    EXPECT_FALSE(kv.disabled);
    EXPECT_EQ(kv.type, "default");  // kept as read and written back
    EXPECT_FALSE(KeyValue::fromJson(kv.toJson()).secret());
    EXPECT_EQ(KeyValue::fromJson(kv.toJson()).type, "default");
    EXPECT_EQ(kv.toJson()["value"], true);  // a value that was not a text goes back in its kind

    // An entry that is not an object gives a default row, not an error.
    EXPECT_EQ(KeyValue::fromJson(parse("7")), KeyValue{});
    // The secret mark is kept in type, so setting it overwrites "file". Clearing it gives "text":
    // the earlier type is not restored.
    KeyValue row{.type = "file"};
    row.setSecret(true);
    EXPECT_TRUE(row.secret());
    row.setSecret(false);
    EXPECT_EQ(row.type, "text");
}

// No auth at all and an auth without a type mean different things: the first reads as inherit, the
// second as noauth. In the other direction inherit is written as nothing, so toJson gives an empty
// optional that has to be tested before it is dereferenced.
TEST(AuthJson, ReadAndWrite) {
    EXPECT_EQ(Auth::fromJson(Json()).type, "inherit");
    EXPECT_EQ(Auth::fromJson(parse("{}")).type, "noauth");
    EXPECT_EQ(Auth::fromJson(parse(R"({"type": null})")).type, "noauth");
    EXPECT_FALSE(Auth{}.toJson().has_value());
    // With noauth the parameters are left out, though they are still in the struct.
    EXPECT_EQ(compactJson(*Auth{.type = "noauth", .params = {{"x", "y"}}}.toJson()), R"({"type":"noauth"})");
    EXPECT_EQ(compactJson(*Auth{.type = "bearer", .params = {{"token", "t"}}}.toJson()),
              R"({"type":"bearer","bearer":[{"key":"token","value":"t","type":"string"}]})");
    // A type without parameters still writes its list, empty, under its own name.
    EXPECT_EQ(compactJson(*Auth{.type = "basic"}.toJson()), R"({"type":"basic","basic":[]})");

    const Auth fromObject = Auth::fromJson(parse(R"({"type": "bearer", "bearer": {"token": "abc", "n": 1}})"));
    EXPECT_EQ(fromObject.params, (std::vector<Auth::Param>{{"token", "abc"}, {"n", "1"}}));
    // Parameters are looked up under the name of the type, so a bearer list beside the type basic
    // is ignored.
    const Auth other = Auth::fromJson(parse(R"({"type": "basic", "bearer": [{"key": "token", "value": "x"}]})"));
    EXPECT_TRUE(other.params.empty());
    // A null value reads as empty text and keeps its entry; an entry with a null key is dropped.
    const Auth nullValue = Auth::fromJson(parse(R"({"type": "apikey", "apikey": [{"key": "in", "value": null}, {"key": null}]})"));
    EXPECT_EQ(nullValue.params, (std::vector<Auth::Param>{{"in", ""}}));
}

// Setting an existing name changes it in place, so a stays ahead of b after its second write. Only
// a new name is appended.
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

// tls takes exact lower-case names, so "TLS" falls back to plaintext. deadlineMs takes numbers and
// numeric text: 2.9 is cut to 2, " -40 " loses its spaces and "+7" gives 7. Text with other
// characters, a boolean, or text too large for 64 bits gives 0, whereas the number 1e30 is held at
// INT64_MAX.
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

// The three names are written even when empty. A tls of plaintext is left out, and so is a
// deadline of -1, just like the default.
TEST(GrpcJson, WriteOmitsDefaults) {
    EXPECT_EQ(compactJson(GrpcData{}.toJson()), R"({"proto":"","service":"","method":""})");
    EXPECT_EQ(compactJson(GrpcData{.proto = "p", .tls = "tls", .deadlineMs = -1}.toJson()),
              R"({"proto":"p","service":"","method":"","tls":"tls"})");
}

// An unknown transport falls back to stdio, and "HTTP" is unknown because case matters. A timeout
// given as text is read as a number. transport and operation are written even at their defaults,
// unlike tls in the gRPC settings.
TEST(McpJson, ReadAndWrite) {
    const McpData d = McpData::fromJson(parse(R"({"transport": "HTTP", "timeoutMs": "300"})"));
    EXPECT_EQ(d.transport, "stdio");
    EXPECT_EQ(d.operation, "tools/list");
    EXPECT_EQ(d.timeoutMs, 300);
    EXPECT_EQ(compactJson(McpData{}.toJson()), R"({"transport":"stdio","operation":"tools/list"})");
    EXPECT_EQ(compactJson(McpData{.transport = "http", .operation = "prompts/get", .prompt = "p", .timeoutMs = 5}.toJson()),
              R"({"transport":"http","operation":"prompts/get","prompt":"p","timeoutMs":5})");
}

// These limits are stricter than the gRPC and MCP numbers: "20" as text is refused with
// ModelFormatError instead of being converted. Null counts as not set, and 3.7 is cut to 3.
TEST(SseJson, BoundsAndFormatErrors) {
    EXPECT_EQ(compactJson(SseData::fromJson(parse(R"({"maxEvents": 20})")).toJson()), R"({"maxEvents":20})");
    const SseData d = SseData::fromJson(parse(R"({"maxEvents": 3.7, "maxMs": null})"));
    EXPECT_EQ(d.maxEvents, 3);
    EXPECT_FALSE(d.maxMs.has_value());
    for (const char* bad : {R"({"maxEvents": "20"})", R"({"maxMs": true})", R"({"maxMs": []})"}) {
        EXPECT_THROW(SseData::fromJson(parse(bad)), ModelFormatError) << bad;
        // The error must also pass through the read of a whole request, so that a bad limit is not
        // silently dropped there.
        EXPECT_THROW(RequestData::fromJson(parse((std::string(R"({"sse": )") + bad + "}").c_str())), ModelFormatError);
    }
}

// Edits reach into vectors, auth parameters and the gRPC optional, the places where a shallow copy
// would still point at the source. The equality check comes first; without it a clone that copied
// nothing would leave the source intact too.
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
    // copyFrom fills an object that already exists and must end equal to its source, as clone
    // does.
    target.copyFrom(src);
    EXPECT_EQ(target, src);
}

// ---- What other tools write: nothing the request sends or tests is lost ----

TEST(RequestJson, UrlObjectWithoutRawIsBuiltFromItsParts) {
    struct Case {
        const char* url;
        const char* text;
    };
    // A non-empty raw wins over the parts. Otherwise the host joins with dots and the path with
    // slashes, or either is taken as plain text. In the first case "off" is disabled and left out,
    // and "flag" has a null value and so gets no equals sign. Without a protocol nothing goes
    // before the host, and "http:" does not double its colon. A path segment may be an object,
    // whose value is used.
    const Case cases[] = {
        {R"({"protocol": "https", "host": ["api", "example", "com"], "port": "8443", "path": ["v1", "items"],
             "query": [{"key": "a", "value": "1"}, {"key": "off", "value": "x", "disabled": true}, {"key": "flag", "value": null}],
             "hash": "top"})",
         "https://api.example.com:8443/v1/items?a=1&flag#top"},
        {R"({"host": "{{baseUrl}}", "path": "/users/:id"})", "{{baseUrl}}/users/:id"},
        {R"({"protocol": "http:", "host": ["h"], "path": [{"type": "string", "value": "seg"}, "x"]})", "http://h/seg/x"},
        {R"({"raw": "", "host": ["only"]})", "only"},
        {R"({"raw": "kept?as=is", "host": ["ignored"]})", "kept?as=is"},
        {R"({})", ""},
    };
    for (const Case& c : cases) {
        const Json object{{"url", parse(c.url)}};
        EXPECT_EQ(RequestData::fromJson(object).url, c.text) << c.url;
    }
}

// A variable may be named by key or by id; both end up in key. Descriptions come along, and a
// number such as 7 is held as text.
TEST(RequestJson, PathVariablesOfAUrlObjectByKeyOrId) {
    const RequestData r = RequestData::fromJson(parse(R"({"url": {"raw": "{{h}}/c/:code/u/:user",
        "variable": [{"key": "code", "value": "ES", "description": "country"}, {"id": "user", "value": 7, "type": "any"}]}})"));
    ASSERT_EQ(r.pathVars.size(), 2u);
    EXPECT_EQ(r.pathVars[0].key, "code");
    EXPECT_EQ(r.pathVars[0].description, "country");
    EXPECT_EQ(r.pathVars[1].key, "user");
    EXPECT_EQ(r.pathVars[1].value, "7");
    // The workspace file keeps them in "pathVars"; a file for other tools inside the URL object.
    EXPECT_EQ(RequestData::fromJson(r.toJson()).pathVars.size(), 2u);
    const Json url = r.toJson(JsonStyle::PostmanFile)["url"];
    // The second variable came with just an id and is written with both key and id. Its value goes
    // back as the number 7, not as the text held in memory.
    EXPECT_EQ(url["variable"], parse(R"([{"key": "code", "value": "ES", "description": "country"},
                                         {"key": "user", "value": 7, "type": "any", "id": "user"}])"));
    EXPECT_FALSE(r.toJson(JsonStyle::PostmanFile).contains("pathVars"));
}

// The URL text goes to raw unchanged and the parts are derived from it. The host is split at its
// dots, so an address gives four parts, and the trailing slash gives an empty last segment. The
// query list follows the rows, not the text: "off" appears in its place although raw lacks it, and
// "bare" gets null because it has no equals sign.
TEST(RequestJson, PostmanUrlObjectCarriesEveryQueryRow) {
    RequestData r;
    r.url = "http://127.0.0.1:8080/a/b/?q=1&bare#frag";
    r.queryParams = {KeyValue{.key = "q", .value = "1", .description = "shown"},
                     KeyValue{.key = "off", .value = "2", .disabled = true}, KeyValue{.key = "bare"}};
    const Json url = r.toJson(JsonStyle::PostmanFile)["url"];
    EXPECT_EQ(url, parse(R"({"raw": "http://127.0.0.1:8080/a/b/?q=1&bare#frag", "protocol": "http",
        "host": ["127", "0", "0", "1"], "port": "8080", "path": ["a", "b", ""],
        "query": [{"key": "q", "value": "1", "description": "shown"}, {"key": "off", "value": "2", "disabled": true},
                  {"key": "bare", "value": null}],
        "hash": "frag"})"));
    // Read back, the disabled row is still there and the URL text is unchanged.
    const RequestData back = RequestData::fromJson(r.toJson(JsonStyle::PostmanFile));
    // raw takes precedence when the object is read, so the disabled row in the query list does not
    // slip into the URL text.
    EXPECT_EQ(back.url, r.url);
    ASSERT_EQ(back.queryParams.size(), 3u);
    EXPECT_TRUE(back.queryParams[1].disabled);
    // A variable standing for the host keeps its slashes out of the path.
    EXPECT_EQ(RequestData{.url = "{{base}}/x"}.toJson(JsonStyle::PostmanFile)["url"],
              parse(R"({"raw": "{{base}}/x", "host": ["{{base}}"], "path": ["x"]})"));
}

TEST(AuthJson, ParameterValuesKeepTheirKind) {
    const Json in = parse(R"({"type": "oauth1", "oauth1": [
        {"key": "addParamsToHeader", "value": false, "type": "boolean"},
        {"key": "nonceLength", "value": 11, "type": "number"},
        {"key": "consumerKey", "value": "ck", "type": "string"}]})");
    Auth a = Auth::fromJson(in);
    EXPECT_EQ(a.param("addParamsToHeader"), "false");
    // Nothing was edited yet, so the boolean and the number go back in their own kinds with the
    // same entry types.
    EXPECT_EQ(*a.toJson(), in);
    // Edited to another value of the same kind, the kind stays; to a text, it becomes one.
    a.setParam("nonceLength", "12");
    a.setParam("addParamsToHeader", "{{flag}}");
    const Json out = *a.toJson();
    EXPECT_EQ(out["oauth1"][0]["value"], "{{flag}}");
    // An edited number is written as the text that was set, so this is "12" in quotes.
    EXPECT_EQ(out["oauth1"][1]["value"], "12");
    a.setParam("addParamsToHeader", "false");
    // Setting the text back to "false", which is how the original value was read, gives the JSON
    // false again.
    EXPECT_EQ((*a.toJson())["oauth1"][0]["value"], false);
    // The older object form reads the same and is written as entries, each typed as its value:
    // a false typed "string" reads as the text "false", which Postman's readers take as true.
    Auth old = Auth::fromJson(parse(R"({"type": "oauth1", "oauth1": {"consumerKey": "id", "addParamsToHeader": false,
        "nonceLength": 11, "realm": null}})"));
    // The type of each entry follows the kind of its value, with null written as "any". The order
    // of the object's members is kept.
    EXPECT_EQ((*old.toJson())["oauth1"], parse(R"([{"key": "consumerKey", "value": "id", "type": "string"},
                                                   {"key": "addParamsToHeader", "value": false, "type": "boolean"},
                                                   {"key": "nonceLength", "value": 11, "type": "number"},
                                                   {"key": "realm", "value": null, "type": "any"}])"));
    old.setParam("addParamsToHeader", "{{inHeader}}");
    // The type changes together with the value: once edited to a text, the entry is no longer
    // marked boolean.
    EXPECT_EQ((*old.toJson())["oauth1"][1], parse(R"({"key": "addParamsToHeader", "value": "{{inHeader}}", "type": "string"})"));
}

// Unknown keys are placed at three levels (a header row, the request and the body) to show that
// each level keeps its own.
TEST(RequestJson, DescriptionsAndUnknownKeysComeBackAsRead) {
    const Json in = parse(R"({"method": "PUT", "header": [{"key": "A", "value": "1", "type": "text", "warning": "w"}],
        "url": "http://h/", "body": {"mode": "file", "file": {"src": "/tmp/x.bin"}, "disabled": true},
        "description": {"content": "**Docs**", "type": "text/markdown"}, "proxy": {"host": "p"}})");
    const RequestData r = RequestData::fromJson(in);
    EXPECT_EQ(r.description, "**Docs**");
    EXPECT_EQ(r.body.mode, "file");
    const Json out = r.toJson();
    // The field holds just the content text, yet the unedited description goes back as the whole
    // object, with its type.
    EXPECT_EQ(out["description"], in["description"]);
    EXPECT_EQ(out["proxy"], in["proxy"]);
    EXPECT_EQ(out["body"], in["body"]);
    // The type "text" is the default for a row and is left out, while the unknown "warning" stays.
    EXPECT_EQ(out["header"][0], parse(R"({"key": "A", "value": "1", "warning": "w"})"));
    // Edited, the description is written as text; an empty object is an empty description.
    RequestData edited = r;
    edited.description = "new";
    EXPECT_EQ(edited.toJson()["description"], "new");
    EXPECT_EQ(RequestData::fromJson(parse(R"({"description": {}})")).description, "");
    // Options of a raw body are kept, with the language as it is now.
    const Body b = Body::fromJson(parse(R"({"mode": "raw", "raw": "x", "options": {"raw": {"headerFamily": "h"}}})"));
    // The options name no language, so the body reads as text, and that language is added beside
    // the headerFamily that was kept.
    EXPECT_EQ((*b.toJson())["options"], parse(R"({"raw": {"headerFamily": "h", "language": "text"}})"));
    // A form file row with a list of sources sends the first and keeps the list.
    const KeyValue file = KeyValue::fromJson(parse(R"({"key": "f", "type": "file", "src": ["/a", "/b"], "contentType": "image/png"})"));
    EXPECT_EQ(file.src, "/a");
    EXPECT_EQ(file.toJson(), parse(R"({"key": "f", "value": "", "type": "file", "src": ["/a", "/b"], "contentType": "image/png"})"));
}
