/*
 * Drives HttpService::prepare, which turns an editable request into the method, URL, headers and
 * body to send, and compares the result with literal values. The tests build a RequestData from
 * small row helpers, and the fixture resolves its {{placeholders}} against one fixed set of
 * variables. A request that can't be sent is reported by throwing HttpClientError, with a text
 * that follows the locale, so tests that compare a full text set the locale first. Form-data files
 * reach prepare as a path-to-bytes map, which preloadFormFiles can fill beforehand. The last test
 * hands a multipart body to Python as an independent parser.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/json.h"
#include "l10n/strings.h"
#include "services/http/http_service.h"
#include "support/python_probe.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

using namespace tolvex;

namespace {

// Variables the tests can name: the environment holds the values and the other three maps start
// empty. The value of bad carries a CR LF, so a header row that reads as one line becomes two
// after substitution.
struct PrepMaps {
    VarMap globals, collection, environment{{"userId", "42"}, {"tok", "t0k"}, {"name", "Ana"}, {"bad", "x\r\nInjected: 1"}},
        vault;
    VariableScope scope() const { return VariableScope(globals, collection, environment, vault); }
};

KeyValue prepRow(std::string key, std::string value, bool disabled = false) {
    KeyValue kv;
    kv.key = std::move(key);
    kv.value = std::move(value);
    kv.disabled = disabled;
    return kv;
}

KeyValue fileRow(std::string key, std::optional<std::string> src) {
    KeyValue kv;
    kv.key = std::move(key);
    kv.type = "file";
    kv.src = std::move(src);
    return kv;
}

Auth auth(std::string type, std::vector<Auth::Param> params = {}) {
    Auth a;
    a.type = std::move(type);
    a.params = std::move(params);
    return a;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// Takes the first match and compares names by exact case, so a row's own content-type isn't found
// under Content-Type. Returning nullopt keeps a missing header apart from one with an empty value.
std::optional<std::string> prepHeader(const PreparedRequest& p, const std::string& name) {
    for (const auto& [k, v] : p.headers) {
        if (k == name) return v;
    }
    return std::nullopt;
}

class RequestPrep : public ::testing::Test {
protected:
    PreparedRequest prepare(const RequestData& r, const Auth& a = Auth(), const HttpService::FileBytes& files = {}) {
        return HttpService::prepare(r, maps.scope(), a, files);
    }
    PrepMaps maps;
};

}  // namespace

TEST_F(RequestPrep, UrlHeadersAndMethod) {
    RequestData r;
    r.method = "post";
    r.url = "  https://api.test/users/{{userId}}  ";
    // Trimming decides only whether a name is blank: three spaces drop the row, while " X-Spaced "
    // keeps its spaces. Both X-Dup rows stay, in order, because a header may be repeated.
    r.headers = {prepRow("   ", "dropped"), prepRow(" X-Spaced ", "kept"), prepRow("X-Off", "1", true), prepRow("X-Dup", "a"),
                 prepRow("X-Dup", "{{name}}")};
    const PreparedRequest p = prepare(r);
    EXPECT_EQ(p.method, "POST");
    EXPECT_EQ(p.url, "https://api.test/users/42");
    EXPECT_EQ(p.headers, (Headers{{" X-Spaced ", "kept"}, {"X-Dup", "a"}, {"X-Dup", "Ana"}}));
    EXPECT_TRUE(p.body.empty());
    EXPECT_FALSE(p.parts);
}

TEST_F(RequestPrep, AuthorisationTable) {
    struct Case {
        const char* name;
        std::string url;
        std::vector<KeyValue> headers;
        Auth auth;
        std::string wantUrl;
        Headers wantHeaders;
    };
    const std::string u = "https://a.test/x";
    // Some rows need working out. Basic without params encodes ":", which is Og== in Base64. The
    // query key "api key" and value "v&1" become api+key=v%261, joined with ? or, after ?a=1, with
    // &. For oauth2 a headerPrefix of one space counts as blank, so tokenType MAC is used; " Token
    // " is trimmed and wins over MAC; with neither, the prefix is Bearer. A row with the same
    // header name, whatever its letter case, keeps the generated header out.
    const Case cases[] = {
        {"bearer", u, {}, auth("bearer", {{"token", "{{tok}}"}}), u, {{"Authorization", "Bearer t0k"}}},
        {"bearer empty token", u, {}, auth("bearer", {{"token", ""}}), u, {}},
        {"basic empty", u, {}, auth("basic"), u, {{"Authorization", "Basic Og=="}}},
        {"own authorization keeps basic out", u, {prepRow("authorization", "mine")}, auth("basic", {{"username", "u"}}), u,
         {{"authorization", "mine"}}},
        {"own authorization keeps bearer out", u, {prepRow("AUTHORIZATION", "mine")}, auth("bearer", {{"token", "t"}}), u,
         {{"AUTHORIZATION", "mine"}}},
        {"apikey query any case", u, {}, auth("apikey", {{"key", "api key"}, {"value", "v&1"}, {"in", "Query"}}),
         u + "?api+key=v%261", {}},
        {"apikey query after query", u + "?a=1", {}, auth("apikey", {{"key", "k"}, {"value", "v"}, {"in", "query"}}),
         u + "?a=1&k=v", {}},
        {"apikey header", u, {}, auth("apikey", {{"key", "X-Key"}, {"value", "{{tok}}"}}), u, {{"X-Key", "t0k"}}},
        {"apikey header exists", u, {prepRow("x-key", "mine")}, auth("apikey", {{"key", "X-Key"}, {"value", "v"}}), u,
         {{"x-key", "mine"}}},
        {"oauth2 tokenType", u, {}, auth("oauth2", {{"accessToken", "T"}, {"headerPrefix", " "}, {"tokenType", "MAC"}}),
         u, {{"Authorization", "MAC T"}}},
        {"oauth2 default prefix", u, {}, auth("oauth2", {{"accessToken", "T"}}), u, {{"Authorization", "Bearer T"}}},
        {"oauth2 header prefix wins", u, {},
         auth("oauth2", {{"accessToken", "T"}, {"headerPrefix", " Token "}, {"tokenType", "MAC"}}), u,
         {{"Authorization", "Token T"}}},
        {"oauth2 query", u, {}, auth("oauth2", {{"accessToken", "T"}, {"addTokenTo", "QUERY"}}), u + "?access_token=T",
         {}},
        {"oauth2 own authorization", u, {prepRow("Authorization", "mine")}, auth("oauth2", {{"accessToken", "T"}}), u,
         {{"Authorization", "mine"}}},
        {"noauth", u, {}, auth("noauth", {{"token", "x"}}), u, {}},
        {"inherit", u, {}, auth("inherit"), u, {}},
        // Digest is answered by the transport: no header goes out in advance.
        {"digest", u, {}, auth("digest", {{"username", "{{name}}"}, {"password", "p"}}), u, {}},
    };
    for (const Case& c : cases) {
        RequestData r;
        r.url = c.url;
        r.headers = c.headers;
        const PreparedRequest p = prepare(r, c.auth);
        EXPECT_EQ(p.url, c.wantUrl) << c.name;
        EXPECT_EQ(p.headers, c.wantHeaders) << c.name;
    }
}

TEST_F(RequestPrep, DigestGoesToTheTransportUnlessTheRequestAuthorizesItself) {
    RequestData r;
    r.url = "https://a.test/x";
    const PreparedRequest p = prepare(r, auth("digest", {{"username", "{{name}}"}, {"password", "{{tok}}"}, {"realm", "R"}}));
    ASSERT_TRUE(p.digest);
    EXPECT_EQ(p.digest->username, "Ana");
    EXPECT_EQ(p.digest->password, "t0k");
    // An Authorization row of the request's own leaves digest unset, so the transport gets no
    // credentials to answer with and the row stands.
    r.headers = {prepRow("Authorization", "Digest username=\"x\"")};
    EXPECT_FALSE(prepare(r, auth("digest", {{"username", "u"}})).digest);
}

TEST_F(RequestPrep, AnAuthorizationItCannotApplyStopsTheSend) {
    // The message is compared word for word below, so the language has to be fixed first. The
    // setting lives outside the fixture and must be put back to es before the test ends.
    setStringsLocale("en");
    RequestData r;
    r.url = "https://a.test/x";
    for (const char* type : {"hawk", "awsv4", "ntlm", "edgegrid", "somethingNew"}) {
        try {
            prepare(r, auth(type, {{"authId", "id"}}));
            ADD_FAILURE() << type << " went out without its authorization";
        } catch (const HttpClientError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("The authorization type \"") + type +
                                                 "\" can't be applied here, so the request was not sent (it would "
                                                 "have gone out without credentials). Choose another authorization type.");
        }
    }
    setStringsLocale("es");
    EXPECT_THROW(prepare(r, auth("hawk")), HttpClientError);
    // An empty type means no authorization was chosen and passes, unlike an unknown name.
    EXPECT_NO_THROW(prepare(r, auth("")));
}

// OAuth 1 differs from the schemes in the table: it adds its header even when the request has an
// Authorization row, so two go out, the row's own first.
TEST_F(RequestPrep, OAuth1IsAddedBesideAnOwnAuthorizationAndSignsFormRows) {
    RequestData r;
    r.method = "post";
    r.url = "https://a.test/x";
    r.headers = {prepRow("Authorization", "mine")};
    r.body.mode = "urlencoded";
    r.body.urlencoded = {prepRow("q", "{{name}}"), prepRow("", "skipped"), prepRow("off", "1", true)};
    const PreparedRequest p =
        prepare(r, auth("oauth1", {{"consumerKey", "ck"}, {"consumerSecret", "{{tok}}"}, {"realm", "R"}}));
    ASSERT_EQ(p.headers.size(), 3u);
    EXPECT_EQ(p.headers[0], (std::pair<std::string, std::string>{"Authorization", "mine"}));
    EXPECT_EQ(p.headers[1].first, "Authorization");
    // rfind with position 0 tests a prefix. The rest of the header isn't compared, as OAuth 1 puts
    // a nonce, a timestamp and a signature there that change between runs.
    EXPECT_EQ(p.headers[1].second.rfind("OAuth realm=\"R\", oauth_consumer_key=\"ck\"", 0), 0u) << p.headers[1].second;
    EXPECT_EQ(p.headers[2], (std::pair<std::string, std::string>{"Content-Type", "application/x-www-form-urlencoded"}));
    EXPECT_EQ(p.body, "q=Ana");
}

TEST_F(RequestPrep, OAuth1WithAnUnknownSignatureMethodIsRefused) {
    RequestData r;
    r.url = "https://a.test/x";
    try {
        prepare(r, auth("oauth1", {{"signatureMethod", "RSA-SHA1"}}));
        FAIL() << "expected a refusal";
    } catch (const HttpClientError& e) {
        EXPECT_NE(std::string(e.what()).find("RSA-SHA1"), std::string::npos);
    }
}

TEST_F(RequestPrep, BodyModes) {
    struct Case {
        const char* name;
        Body body;
        std::string wantBody;
        std::optional<std::string> wantType;
    };
    auto body = [](std::string mode) {
        Body b;
        b.mode = std::move(mode);
        return b;
    };
    // rawLanguage keeps its default here, and the default behaves as JSON: comments are removed
    // and application/json is added.
    Body jsonRaw = body("raw");
    // The placeholder is unquoted, so the text becomes JSON only after substitution. Removing the
    // comments leaves the blanks and line breaks around them: the // line ends as two spaces and
    // 42 keeps the space after it.
    jsonRaw.raw = "{\n  // note\n  \"id\": {{userId}} /* x */\n}";
    Body yamlRaw = body("raw");
    yamlRaw.raw = "a: 1";
    yamlRaw.rawLanguage = "yaml";
    Body textRaw = body("raw");
    textRaw.raw = "see http://x /* not a comment */";
    textRaw.rawLanguage = "text";
    Body xmlRaw = body("raw");
    xmlRaw.raw = "<a/>";
    xmlRaw.rawLanguage = "xml";
    Body uploaded = body("raw");
    uploaded.raw = "as it is";
    uploaded.rawLanguage = "";
    Body encoded = body("urlencoded");
    // Encoding works on UTF-8 bytes: ç is C3 A7 and gives %C3%A7, & gives %26, = gives %3D and the
    // space in the name gives +. The blank-named and disabled rows vanish.
    encoded.urlencoded = {prepRow("a b", "ç&="), prepRow("", "x"), prepRow("off", "1", true), prepRow("n", "{{name}}")};
    Body gqlNoVars = body("graphql");
    gqlNoVars.graphqlQuery = "{ me { id } }";
    gqlNoVars.graphqlVariables = "   ";
    Body gqlVars = body("graphql");
    gqlVars.graphqlQuery = "q";
    gqlVars.graphqlVariables = "{ // c\n \"id\": {{userId}} }";
    Body gqlBadVars = body("graphql");
    gqlBadVars.graphqlQuery = "q";
    gqlBadVars.graphqlVariables = " not json ";
    const Case cases[] = {
        {"none", body("none"), "", std::nullopt},
        {"raw json without comments", jsonRaw, "{\n  \n  \"id\": 42 \n}", "application/json"},
        {"raw yaml", yamlRaw, "a: 1", "text/plain"},
        {"raw text keeps what looks like a comment", textRaw, "see http://x /* not a comment */", "text/plain"},
        {"raw xml", xmlRaw, "<a/>", "application/xml"},
        {"raw naming no language, an uploaded file", uploaded, "as it is", std::nullopt},
        {"urlencoded", encoded, "a+b=%C3%A7%26%3D&n=Ana", "application/x-www-form-urlencoded"},
        {"graphql without variables", gqlNoVars, "{\"query\":\"{ me { id } }\"}", "application/json"},
        {"graphql variables", gqlVars, "{\"query\":\"q\",\"variables\":{\"id\":42}}", "application/json"},
        {"graphql variables not json", gqlBadVars, "{\"query\":\"q\",\"variables\":\"not json\"}", "application/json"},
    };
    for (const Case& c : cases) {
        RequestData r;
        r.method = "PUT";
        r.url = "http://a.test/";
        r.body = c.body;
        const PreparedRequest p = prepare(r);
        EXPECT_EQ(p.body, c.wantBody) << c.name;
        EXPECT_EQ(p.bodyPreview, c.wantBody) << c.name;
        EXPECT_EQ(prepHeader(p, "Content-Type"), c.wantType) << c.name;
        EXPECT_EQ(p.method, "PUT") << c.name;

        // An own content type is kept and no second one is added.
        r.headers = {prepRow("content-type", "application/vnd.mine")};
        const PreparedRequest own = prepare(r);
        EXPECT_EQ(own.headers, (Headers{{"content-type", "application/vnd.mine"}})) << c.name;
    }
}

TEST_F(RequestPrep, PathVariables) {
    struct Case {
        std::string url;
        std::vector<KeyValue> vars;
        std::string want;
    };
    // In order: a :id after the ? stays; an empty, disabled or missing variable leaves the
    // placeholder as written; of two rows named x the later one wins, so both :x become 2; a slash
    // in a value isn't escaped, so b/c adds a segment; id doesn't match inside :id2, because names
    // are compared whole.
    const Case cases[] = {
        {"/users/:id/orders?x=:id", {prepRow("id", "{{userId}}")}, "/users/42/orders?x=:id"},
        {"/users/:id", {prepRow("id", "")}, "/users/:id"},
        {"/users/:id", {prepRow("id", "7", true)}, "/users/:id"},
        {"/users/:id", {}, "/users/:id"},
        {"/a/:x/:y/:x", {prepRow("x", "1"), prepRow("y", "b/c"), prepRow("x", "2")}, "/a/2/b/c/2"},
        {"/a/:id2/:id", {prepRow("id", "1")}, "/a/:id2/1"},
    };
    for (const Case& c : cases) {
        RequestData r;
        r.url = "http://h.test" + c.url;
        r.pathVars = c.vars;
        EXPECT_EQ(prepare(r).url, "http://h.test" + c.want) << c.url;
    }
    // Names come back once, in order of first use, with digits and underscores as part of them; :z
    // is in the query and doesn't count.
    EXPECT_EQ(HttpService::pathParamNames("/a/:x/:y_1/:x?q=:z"), (std::vector<std::string>{"x", "y_1"}));
}

TEST_F(RequestPrep, HeadersWithLineBreaksAreRefused) {
    // One break per source: a value that gains it from {{bad}}, a name holding LF, and a value
    // ending in CR. The first shows that the check covers the text after substitution.
    const std::vector<KeyValue> bad[] = {{prepRow("X-A", "{{bad}}")}, {prepRow("X-A\nB", "1")}, {prepRow("X-A", "1\r")}};
    for (const auto& headers : bad) {
        RequestData r;
        r.url = "http://a.test/";
        r.headers = headers;
        EXPECT_THROW(prepare(r), HttpClientError);
    }
    setStringsLocale("en");
    RequestData r;
    r.url = "http://a.test/";
    r.headers = {prepRow("X-Inject", "{{bad}}")};
    try {
        prepare(r);
    } catch (const HttpClientError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The header \"X-Inject\" contains a line break (CR or LF); the request was not sent.");
    }
    setStringsLocale("es");
}

TEST_F(RequestPrep, FormDataPartsPreviewAndFileErrors) {
    RequestData r;
    r.method = "POST";
    r.url = "http://a.test/";
    r.body.mode = "formdata";
    r.body.formdata = {prepRow("off", "1", true), fileRow("nofile", std::nullopt), fileRow("doc", "/tmp/x/report.pdf")};
    r.body.formdata[1].value = "as text";
    // The bytes are keyed by the row's src, so the path needn't exist. The explicit length 8 keeps
    // the zero byte; without it the string would end at %PDF.
    const PreparedRequest p = prepare(r, Auth(), {{"/tmp/x/report.pdf", std::string("%PDF\0bin", 8)}});
    ASSERT_TRUE(p.parts);
    // The flag says whether the third member is a path or a text value. A file row without a src
    // goes out as text, and the disabled row has no part.
    EXPECT_EQ(*p.parts, (std::vector<MultipartPart>{{"nofile", false, "as text"}, {"doc", true, "/tmp/x/report.pdf"}}));
    EXPECT_EQ(p.bodyPreview, "[multipart/form-data, " + std::to_string(p.body.size()) + " bytes]");
    const auto type = prepHeader(p, "Content-Type");
    ASSERT_TRUE(type);
    const std::string boundary = type->substr(std::string("multipart/form-data; boundary=").size());
    EXPECT_EQ(boundary.rfind("----VelmoraBoundary", 0), 0u);
    EXPECT_NE(p.body.find("filename=\"report.pdf\"\r\nContent-Type: application/octet-stream\r\n\r\n%PDF"),
              std::string::npos);

    // All rows disabled: only the closing line.
    EXPECT_EQ(HttpService::buildMultipart({prepRow("a", "1", true)}, maps.scope(), {}, "B"), "--B--\r\n");

    // A file that is neither preloaded nor readable.
    r.body.formdata = {fileRow("{{name}}", "/nonexistent/dir/a.bin")};
    setStringsLocale("es");
    try {
        prepare(r);
        FAIL() << "expected a file error";
    } catch (const HttpClientError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "No se pudo leer el archivo del form-data \"{{name}}\": /nonexistent/dir/a.bin");
    }
}

TEST_F(RequestPrep, PreloadReadsFilesOnceAndSkipsUnreadable) {
    test::TempWorkspace ws;
    const std::string path = ws.file("a.txt");
    test::writeTextFile(path, "hello");
    RequestData r;
    r.body.mode = "formdata";
    // Two rows share a path and yield one map entry; the unreadable file is left out without an
    // error, which prepare raises later; the text row has nothing to read.
    r.body.formdata = {fileRow("a", path), fileRow("b", path), fileRow("c", "/nonexistent/x"), prepRow("t", "v")};
    const auto files = test::runTask(HttpService::preloadFormFiles(r));
    EXPECT_EQ(files, (HttpService::FileBytes{{path, "hello"}}));
    // The rows are still there, yet nothing is read: the body mode decides.
    r.body.mode = "raw";
    EXPECT_TRUE(test::runTask(HttpService::preloadFormFiles(r)).empty());
}

TEST_F(RequestPrep, MultipartBodyParsesWithPythonsEmailModule) {
    const auto python = test::pythonWithModules({"email"});
    if (!python) GTEST_SKIP() << "no Python 3 with the email module";
    RequestData r;
    r.method = "POST";
    r.url = "http://a.test/";
    r.body.mode = "formdata";
    // A row may name its part's type (the "contentType" of other tools' rows).
    KeyValue typedFile = fileRow("typed", "/data/photo.png");
    typedFile.extra = Json{{"contentType", "image/png"}};
    KeyValue typedText = prepRow("meta", "{}");
    typedText.extra = Json{{"contentType", "application/json"}};
    r.body.formdata = {prepRow("greeting", "hola {{name}}"), fileRow("upload", "/data/photo.png"), prepRow("empty", ""),
                       prepRow("multi", "line 1\r\nline 2"), typedFile, typedText};
    // Bytes likely to upset a multipart writer: CR LF, a zero, 0xFF and the dashes that also open
    // a boundary line. The length 13 is the 12 bytes written plus the literal's closing zero.
    const std::string bin("\x89PNG\r\n\x1a\n\0\xff--", 13);
    const PreparedRequest p = prepare(r, Auth(), {{"/data/photo.png", bin}});
    const std::string type = *prepHeader(p, "Content-Type");
    const std::string script = R"PY(
import sys, json, email
from email import policy
raw = sys.stdin.buffer.read()
msg = email.message_from_bytes(raw, policy=policy.HTTP)
out = []
for part in msg.iter_parts():
    out.append({"name": part.get_param("name", header="content-disposition"),
                "filename": part.get_filename(),
                "type": part.get_content_type(),
                "payload": part.get_payload(decode=True).hex()})
print(json.dumps(out))
)PY";
    // The parser finds the boundary in the message's Content-Type, so that header and an empty
    // line go in front of the body.
    const auto run = test::runPython(*python, script, "Content-Type: " + type + "\r\n\r\n" + p.body);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json parts = Json::parse(run.out);
    ASSERT_EQ(parts.size(), 6u) << run.out;
    // unsigned char keeps bytes above 0x7F from giving a negative index: 0x89 yields d[8] and
    // d[9], so 89.
    auto hex = [](const std::string& s) {
        static const char* d = "0123456789abcdef";
        std::string h;
        for (unsigned char c : s) h += std::string{d[c >> 4], d[c & 15]};
        return h;
    };
    EXPECT_EQ(parts[0]["name"], "greeting");
    EXPECT_TRUE(parts[0]["filename"].is_null());
    EXPECT_EQ(parts[0]["payload"], hex("hola Ana"));
    EXPECT_EQ(parts[1]["name"], "upload");
    EXPECT_EQ(parts[1]["filename"], "photo.png");
    EXPECT_EQ(parts[1]["type"], "application/octet-stream");
    EXPECT_EQ(parts[1]["payload"], hex(bin));
    EXPECT_EQ(parts[2]["name"], "empty");
    EXPECT_EQ(parts[2]["payload"], "");
    EXPECT_EQ(parts[3]["payload"], hex("line 1\r\nline 2"));
    EXPECT_EQ(parts[4]["type"], "image/png");
    EXPECT_EQ(parts[4]["payload"], hex(bin));
    EXPECT_EQ(parts[5]["type"], "application/json");
    EXPECT_EQ(parts[5]["payload"], hex("{}"));
}
