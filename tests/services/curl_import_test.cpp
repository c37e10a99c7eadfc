// curl command lines turned into the requests curl would send: the parsing rules with files in
// memory, then a table of commands run by the real curl and sent by Tolvex to one loopback echo
// server, whose records of both must agree.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>
#include <mutex>

#include "core/json.h"
#include "core/text_util.h"
#include "core/url.h"
#include "l10n/strings.h"
#include "services/http/http_service.h"
#include "services/import/curl_import.h"
#include "support/echo_server.h"
#include "support/loopback_server.h"
#include "support/run_task.h"

namespace tolvex {
namespace {

// Files the commands name, in memory, under /work.
CurlSources curlFiles(std::map<std::string, std::string> files) {
    CurlSources s;
    s.readFile = [files = std::move(files)](const std::string& path) -> Result<std::string> {
        auto it = files.find(path);
        if (it == files.end()) return Error{"No such file or directory"};
        return it->second;
    };
    s.currentDir = "/work";
    s.homeDir = "/home/ana";
    s.nowSeconds = 1700000000;
    return s;
}

CurlImport curlImported(const std::string& command, const CurlSources& sources = curlFiles({})) {
    auto r = importCurl(command, sources);
    if (!r) throw std::runtime_error("not a curl command: " + command);
    if (!r->ok()) throw std::runtime_error(r->error());
    return std::move(r->value());
}

std::string curlImportError(const std::string& command, const CurlSources& sources) {
    auto r = importCurl(command, sources);
    return r && !r->ok() ? r->error() : std::string("imported");
}

std::string curlHeaderOf(const RequestData& r, const std::string& name) {
    for (const KeyValue& h : r.headers)
        if (equalsIgnoreCaseAscii(h.key, name)) return h.value;
    return "<none>";
}

std::vector<std::pair<std::string, std::string>> curlRows(const std::vector<KeyValue>& rows) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const KeyValue& r : rows) out.emplace_back(r.key, r.value);
    return out;
}

TEST(CurlImport, RecognisesOnlyCurlCommandsWithAUrl) {
    EXPECT_FALSE(parseCurl("curl"));
    EXPECT_FALSE(parseCurl("curl -X POST"));
    EXPECT_FALSE(parseCurl("curlx http://a"));
    EXPECT_FALSE(parseCurl("https://example.com"));
    auto r = parseCurl("  CURL -X post http://a.test/x  ");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "POST");
    EXPECT_EQ(r->url, "http://a.test/x");
}

TEST(CurlImport, ContinuedLinesMatchTheOneLineForm) {
    auto one = parseCurl("curl -H 'Accept: x' http://a.test/x");
    auto many = parseCurl("curl \\\n  -H 'Accept: x' \\\r\n  http://a.test/x");
    ASSERT_TRUE(one && many);
    EXPECT_EQ(*one, *many);
    ASSERT_EQ(one->headers.size(), 1u);
    EXPECT_EQ(one->headers[0].key, "Accept");
    EXPECT_EQ(one->headers[0].value, "x");
}

TEST(CurlImport, ShellWordsAsBashReadsThem) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"curl 'a b' \"c d\" e\\ f", {"curl", "a b", "c d", "e f"}},
        {"curl \"x\\\"y\\\\z\\n\"", {"curl", "x\"y\\z\\n"}},
        {"curl 'it'\\''s' ''", {"curl", "it's", ""}},
        {"curl $'a\\'b\\nc\\td\\\\e\\u00e9\\x41\\101\\u2019\\U0001F600'", {"curl", "a'b\nc\td\\eéAA’😀"}},
        {"curl $'\\ud83d\\ude00' $\"q\"", {"curl", "😀", "q"}},
        {"curl ~/f ~ a~ '~/q' # a comment\n -v", {"curl", "/home/ana/f", "/home/ana", "a~", "~/q", "-v"}},
        {"curl http://h/#frag", {"curl", "http://h/#frag"}},
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(_tokenize(text, "/home/ana"), words) << text;
}

TEST(CurlImport, WindowsCommandPromptCopiesReadAsTheirBashTwins) {
    // As a browser's "Copy as cURL (cmd)" writes them, and the same command for bash.
    const std::pair<std::string, std::string> twins[] = {
        {"curl ^\"https://api.test/items?a=1^&b=2^\" ^\n  -H ^\"accept: application/json^\" ^\n"
         "  -H ^\"content-type: application/json^\" ^\n  --data-raw ^\"^{^\\^\"name^\\^\":^\\^\"x y^\\^\",^\\^\"n^\\^\":1^}^\" ^\n"
         "  --compressed",
         "curl 'https://api.test/items?a=1&b=2' -H 'accept: application/json' -H 'content-type: application/json' "
         "--data-raw '{\"name\":\"x y\",\"n\":1}' --compressed"},
        {"curl ^\"https://api.test/p?q=%^USER%^\" ^\r\n  -X PUT ^\r\n  --data-raw ^\"a=1^&b=^%2C^\"",
         "curl 'https://api.test/p?q=%USER%' -X PUT --data-raw 'a=1&b=%2C'"},
        // Inside quotes cmd sees, a caret is an ordinary character.
        {"curl \"https://api.test/x\" ^\n  -H \"X-A: 1^2\" ^\n  -d \"{\\\"a\\\": 1}\"",
         "curl 'https://api.test/x' -H 'X-A: 1^2' -d '{\"a\": 1}'"},
        {"curl ^\"https://api.test/^\" --data-raw ^\"line1^\n\nline2^\"", "curl 'https://api.test/' --data-raw $'line1\\nline2'"},
    };
    for (const auto& [cmd, bash] : twins) {
        SCOPED_TRACE(cmd);
        EXPECT_EQ(curlImported(cmd).request, curlImported(bash).request);
    }
    EXPECT_EQ(curlImported(twins[0].first).request.url, "https://api.test/items?a=1&b=2");
}

TEST(CurlImport, OptionsAsCurlTakesThem) {
    struct Case {
        std::string command;
        std::string method;
        std::string url;
    };
    const Case cases[] = {
        {"curl -XPUT http://h/x", "PUT", "http://h/x"},
        {"curl -sSLXDELETE http://h/x", "DELETE", "http://h/x"},
        {"curl -I http://h/x", "HEAD", "http://h/x"},
        {"curl --head -X GET http://h/x", "GET", "http://h/x"},
        {"curl -G -d q=kittens -d 'n=2' http://h/s?x=1#top", "GET", "http://h/s?x=1&q=kittens&n=2"},
        {"curl -G --data-urlencode 'q=a b&c' http://h/s", "GET", "http://h/s?q=a+b%26c"},
        {"curl --url-query 'q=a b' --url-query 'x&y' http://h/s", "GET", "http://h/s?q=a+b&x%26y"},
        {"curl -o out.txt -m 5 --url http://h/u other", "GET", "http://h/u"},
        {"curl first http://h/second", "GET", "http://h/second"},
        {"curl example.com/path", "GET", "example.com/path"},
        {"curl --request=PUT --no-progress-meter --frobnicate http://h/x", "GET", "http://h/x"},
        {"curl -d a=1 http://h/1 --next -X PUT http://h/2", "POST", "http://h/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const RequestData r = curlImported(c.command).request;
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.url, c.url);
        if (c.method == "GET" || c.method == "HEAD") {
            EXPECT_EQ(r.body.mode, "none");
        }
    }
    EXPECT_EQ(curlImported("curl -d a=1 http://h/1 --next http://h/2").notes.size(), 1u);
}

TEST(CurlImport, HeadersAsCurlSendsThem) {
    const RequestData r = curlImported(
                              "curl -HX-Glued:1 -H 'NoColon' -H ':x' -H 'Accept:' -H 'X-Empty;' -H '  X-Sp :  v  ' "
                              "-A 'agent/1' -e 'http://ref/;auto' -r 0-99 http://h")
                              .request;
    std::vector<std::pair<std::string, std::string>> expected = {
        {"X-Glued", "1"}, {"X-Empty", ""}, {"X-Sp", "v"}, {"User-Agent", "agent/1"}, {"Referer", "http://ref/"},
        {"Range", "bytes=0-99"}};
    EXPECT_EQ(curlRows(r.headers), expected);
    const CurlSources files = curlFiles({{"/work/h.txt", "X-A: 1\r\nX-B: 2\n"}});
    EXPECT_EQ(curlRows(curlImported("curl -H @h.txt http://h", files).request.headers),
              (std::vector<std::pair<std::string, std::string>>{{"X-A", "1"}, {"X-B", "2"}}));
}

TEST(CurlImport, BodyDecision) {
    struct Case {
        const char* command;
        const char* method;
        const char* mode;
        const char* raw;
        const char* language;
        std::vector<std::pair<std::string, std::string>> rows;
        const char* contentType;  // the header row the import adds or keeps, "<none>" without one
    };
    using Rows = std::vector<std::pair<std::string, std::string>>;
    const Case cases[] = {
        {"curl -d 'a=1' -d 'b=2' http://h", "POST", "urlencoded", "", "", Rows{{"a", "1"}, {"b", "2"}}, "<none>"},
        {"curl -d 'a=1%2C2&b=x+y&c=%e2%82%ac' http://h", "POST", "urlencoded", "", "",
         Rows{{"a", "1,2"}, {"b", "x y"}, {"c", "€"}}, "<none>"},
        {"curl -H 'Content-Type: text/plain' -d 'a=1' -d 'b=2' http://h", "POST", "raw", "a=1&b=2", "text", {}, "text/plain"},
        {"curl -d '{\"x\": 1}' http://h", "POST", "raw", "{\"x\": 1}", "json", {}, "application/x-www-form-urlencoded"},
        {"curl -X GET -d '{\"x\": 1}' http://h", "GET", "raw", "{\"x\": 1}", "json", {}, "application/x-www-form-urlencoded"},
        {"curl -d 'hello' http://h", "POST", "raw", "hello", "text", {}, "application/x-www-form-urlencoded"},
        {"curl -d 'a=%zz' http://h", "POST", "raw", "a=%zz", "text", {}, "application/x-www-form-urlencoded"},
        {"curl --data-urlencode 'q=hello world&z=1' http://h", "POST", "urlencoded", "", "", Rows{{"q", "hello world&z=1"}}, "<none>"},
        {"curl --data-urlencode 'hello world' --data-urlencode '=x y' http://h", "POST", "urlencoded", "", "",
         Rows{{"hello world", ""}, {"x y", ""}}, "<none>"},
        {"curl -H 'Content-Type: application/x-www-form-urlencoded' -d 'flag' http://h", "POST", "urlencoded", "", "",
         Rows{{"flag", ""}}, "application/x-www-form-urlencoded"},
        {"curl --json '{\"a\":1}' --json '{\"b\":2}' http://h", "POST", "raw", "{\"a\":1}{\"b\":2}", "json", {}, "application/json"},
        {"curl --json '{\"a\":1}' -d 'x=1' http://h", "POST", "raw", "{\"a\":1}&x=1", "json", {}, "application/json"},
        {"curl --data-raw '@not-a-file' http://h", "POST", "raw", "@not-a-file", "text", {}, "application/x-www-form-urlencoded"},
        {"curl http://h", "GET", "none", "", "", {}, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const RequestData r = curlImported(c.command).request;
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.body.mode, c.mode);
        if (std::string(c.mode) == "raw") {
            EXPECT_EQ(r.body.raw, c.raw);
            EXPECT_EQ(r.body.rawLanguage, c.language);
        }
        EXPECT_EQ(curlRows(r.body.urlencoded), c.rows);
        EXPECT_EQ(curlHeaderOf(r, "Content-Type"), c.contentType);
    }
    EXPECT_EQ(curlHeaderOf(curlImported("curl --json '{}' http://h").request, "Accept"), "application/json");
}

TEST(CurlImport, FilesAreReadAsCurlReadsThem) {
    const CurlSources files = curlFiles({{"/work/body.json", "{\r\n  \"a\": 1\n}"},
                                           {"/data/up.txt", "hello"},
                                           {"/work/note.txt", "a b&c"},
                                           {"/work/bin.dat", std::string("\xff\xfe", 2)}});
    // -d drops line breaks; --data-binary and --json keep them.
    EXPECT_EQ(curlImported("curl -d @body.json http://h", files).request.body.raw, "{  \"a\": 1}");
    EXPECT_EQ(curlImported("curl --data-binary @/work/body.json http://h", files).request.body.raw, "{\r\n  \"a\": 1\n}");
    EXPECT_EQ(curlImported("curl --json @body.json http://h", files).request.body.raw, "{\r\n  \"a\": 1\n}");
    EXPECT_EQ(curlRows(curlImported("curl --data-urlencode n@note.txt http://h", files).request.body.urlencoded),
              (std::vector<std::pair<std::string, std::string>>{{"n", "a b&c"}}));
    const RequestData put = curlImported("curl -T /data/up.txt http://h/dir/", files).request;
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.url, "http://h/dir/up.txt");
    EXPECT_EQ(put.body.raw, "hello");
    // curl sends an uploaded file with no content type: a body that names no language.
    EXPECT_EQ(put.body.rawLanguage, "");
    EXPECT_EQ(curlHeaderOf(put, "Content-Type"), "<none>");
    EXPECT_EQ(curlImported("curl -T /data/up.txt http://h", files).request.url, "http://h/up.txt");
    EXPECT_EQ(curlImported("curl -T /data/up.txt -X POST http://h/put/here", files).request.url, "http://h/put/here");
    const RequestData form = curlImported("curl -F 'n=<note.txt' -F 'f=@up.txt;type=text/plain' --form-string 'g=@x' http://h", files).request;
    ASSERT_EQ(form.body.formdata.size(), 3u);
    EXPECT_EQ(form.body.formdata[0].value, "a b&c");
    EXPECT_EQ(form.body.formdata[1].type, "file");
    EXPECT_EQ(form.body.formdata[1].src.value_or(""), "/work/up.txt");
    EXPECT_EQ(form.body.formdata[2].type, "text");
    EXPECT_EQ(form.body.formdata[2].value, "@x");

    // What cannot be sent as curl would send it is refused with the reason, never guessed.
    setStringsLocale("en");
    EXPECT_EQ(curlImportError("curl -d @missing.json http://h", files),
              "Couldn't read the file \"/work/missing.json\" for -d: No such file or directory");
    EXPECT_EQ(curlImportError("curl -T nope.txt http://h/", files),
              "Couldn't read the file \"/work/nope.txt\" for -T: No such file or directory");
    EXPECT_EQ(curlImportError("curl --data-binary @- http://h", files),
              "The command reads standard input (--data-binary), which a pasted command does not have.");
    EXPECT_NE(curlImportError("curl --data-binary @bin.dat http://h", files).find("is not UTF-8 text"), std::string::npos);
    setStringsLocale("es");
    EXPECT_EQ(curlImportError("curl -d @missing.json http://h", files),
              "No se pudo leer el archivo \"/work/missing.json\" para -d: No such file or directory");
}

TEST(CurlImport, CookiesFromTextAndFromACookieFile) {
    const std::string jar =
        "# Netscape HTTP Cookie File\n"
        "h.test\tFALSE\t/\tFALSE\t0\tsid\txyz\n"
        "#HttpOnly_h.test\tFALSE\t/a\tFALSE\t0\thid\th1\n"
        "h.test\tFALSE\t/\tTRUE\t0\tsec\ts\n"
        "h.test\tFALSE\t/\tFALSE\t1\told\to\n"
        ".test\tTRUE\t/\tFALSE\t1800000000\twide\tw\n"
        "other.test\tTRUE\t/\tFALSE\t0\tx\ty\n"
        "h.test\tFALSE\t/ab\tFALSE\t0\tnotpath\tn\n";
    const CurlSources files = curlFiles({{"/work/jar.txt", jar}});
    EXPECT_EQ(curlHeaderOf(curlImported("curl -b 'a=1' -b 'b=2' http://h.test/a", files).request, "Cookie"), "a=1;b=2");
    EXPECT_EQ(curlHeaderOf(curlImported("curl -b jar.txt http://h.test/a", files).request, "Cookie"), "hid=h1; sid=xyz; wide=w");
    EXPECT_EQ(curlHeaderOf(curlImported("curl -b jar.txt -b k=v https://h.test/a/b", files).request, "Cookie"),
              "hid=h1; sec=s; sid=xyz; wide=w; k=v");
    setStringsLocale("en");
    const CurlImport missing = curlImported("curl -b nojar.txt http://h.test/", files);
    EXPECT_EQ(curlHeaderOf(missing.request, "Cookie"), "<none>");
    ASSERT_EQ(missing.notes.size(), 1u);
    EXPECT_EQ(missing.notes[0], "The cookie file \"/work/nojar.txt\" (-b) couldn't be read, so no cookies were taken from it.");
    setStringsLocale("es");
}

// A -F value as curl reads it: the content ends at the first ";" unless quoted, and the part keeps
// its ;type= or, for a file, the type curl gives its extension.
TEST(CurlImport, FormValuesKeepTheirParameters) {
    const CurlSources files = curlFiles({{"/work/note.txt", "n"}});
    const RequestData r = curlImported("curl -F 'a=x;y' -F 'b=v;type=text/x' -F 'c=\"q;type=z\"' -F 'd=@pic.PNG' "
                                       "-F 'e=@data.json' -F 'f=@\"my;file.txt\";type=application/json' "
                                       "-F 'g=<note.txt;type=text/markdown' -F 'h=@up.txt;filename=other.txt' http://h",
                                       files)
                               .request;
    struct Row {
        std::string key, value, type, src, contentType;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    for (const KeyValue& kv : r.body.formdata) {
        const std::string contentType = kv.extra.is_object() ? kv.extra.value("contentType", "") : "";
        rows.push_back({kv.key, kv.value, kv.type, kv.src.value_or(""), contentType});
    }
    const std::vector<Row> expected{
        {"a", "x", "text", "", ""},
        {"b", "v", "text", "", "text/x"},
        {"c", "q;type=z", "text", "", ""},
        {"d", "", "file", "/work/pic.PNG", "image/png"},
        {"e", "", "file", "/work/data.json", ""},
        {"f", "", "file", "/work/my;file.txt", "application/json"},
        {"g", "n", "text", "", "text/markdown"},
        {"h", "", "file", "/work/up.txt", "text/plain"},
    };
    EXPECT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < std::min(rows.size(), expected.size()); ++i) {
        EXPECT_TRUE(rows[i] == expected[i]) << rows[i].key << " " << rows[i].value << " " << rows[i].src << " " << rows[i].contentType;
    }
    // The part's type goes into the stored row the way other tools write it.
    EXPECT_EQ(r.body.formdata[1].toJson().value("contentType", ""), "text/x");
}

TEST(CurlImport, FormFileRowsDropTheMultipartHeader) {
    auto r = parseCurl(
        "curl -H 'Content-Type: multipart/form-data; boundary=x' -F 'doc=@\"/tmp/my file.pdf\";type=application/pdf' "
        "-F 'name=\"a \\\"b\\\"\"' http://h");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->headers.empty());
    EXPECT_EQ(r->body.mode, "formdata");
    ASSERT_EQ(r->body.formdata.size(), 2u);
    EXPECT_EQ(r->body.formdata[0].type, "file");
    EXPECT_EQ(r->body.formdata[0].src.value_or(""), "/tmp/my file.pdf");
    EXPECT_EQ(r->body.formdata[1].value, "a \"b\"");
}

TEST(CurlImport, Authorisation) {
    auto plain = parseCurl("curl http://h");
    EXPECT_EQ(plain->auth.type, "inherit");
    auto u = parseCurl("curl -u user http://h");
    EXPECT_EQ(u->auth.type, "basic");
    EXPECT_EQ(u->auth.param("username"), "user");
    EXPECT_EQ(u->auth.param("password"), "");
    auto up = parseCurl("curl -uuser:s:t http://h");
    EXPECT_EQ(up->auth.param("password"), "s:t");
    auto bearer = parseCurl("curl --oauth2-bearer mF_9.B5f-4.1JqM http://h");
    EXPECT_EQ(bearer->auth.type, "bearer");
    EXPECT_EQ(bearer->auth.param("token"), "mF_9.B5f-4.1JqM");
    // curl answers a Digest challenge, and so does the transport: the login is kept as Digest,
    // never sent as Basic, which would give the password away.
    const CurlImport digest = curlImported("curl --digest -u ana:p:w http://h");
    EXPECT_EQ(digest.request.auth.type, "digest");
    EXPECT_EQ(digest.request.auth.param("username"), "ana");
    EXPECT_EQ(digest.request.auth.param("password"), "p:w");
    EXPECT_TRUE(digest.notes.empty());
    EXPECT_EQ(curlImported("curl --digest --basic -u ana:pw http://h").request.auth.type, "basic");
    setStringsLocale("en");
    const CurlImport ntlm = curlImported("curl --ntlm -u ana:pw http://h");
    EXPECT_EQ(ntlm.request.auth.type, "inherit");
    ASSERT_EQ(ntlm.notes.size(), 1u);
    EXPECT_EQ(ntlm.notes[0], "NTLM authentication (--ntlm) isn't available, so the user and password were not imported.");
    setStringsLocale("es");
}

// ---- against the real curl ------------------------------------------------------------------

// What the echo server saw of one request, in a form both senders can be compared by: transport
// headers left out, a form body as its decoded pairs, a multipart body as its parts.
struct EchoSeen {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;
    std::string body;
};

std::string describeSeen(const EchoSeen& r) {
    Json headers = Json::object();
    for (const auto& [k, v] : r.headers) headers[k] = v;
    return Json{{"method", r.method}, {"target", r.target}, {"headers", headers}, {"body", r.body}}.dump(2);
}

EchoSeen seenByEcho(const httplib::Request& req) {
    EchoSeen out;
    out.method = req.method;
    out.target = req.target;
    for (const auto& [name, value] : req.headers) {
        const std::string key = toLowerAscii(name);
        // Each sender's own: connection handling, compression, its name and its default Accept.
        if (key == "host" || key == "content-length" || key == "accept-encoding" || key == "expect") continue;
        // The test server's notes of the connection.
        if (key == "remote_addr" || key == "remote_port" || key == "local_addr" || key == "local_port") continue;
        if (key == "user-agent" && (value.starts_with("curl/") || value.starts_with("Tolvex/"))) continue;
        if (key == "accept" && value == "*/*") continue;
        // A Digest answer holds a fresh client nonce each time: what counts is that it is right.
        if (key == "authorization" && value.starts_with("Digest ")) {
            out.headers[key] = test::EchoServer::acceptsDigest(req) ? "Digest, accepted" : "Digest, refused";
            continue;
        }
        std::string& slot = out.headers[key];
        slot += (slot.empty() ? "" : ", ") + value;
    }
    const std::string type = toLowerAscii(req.get_header_value("Content-Type"));
    if (type.starts_with("multipart/form-data")) {
        out.headers["content-type"] = "multipart/form-data";
        Json parts = Json::array();
        for (const auto& [name, part] : req.files)
            parts.push_back(Json{{"name", name}, {"filename", part.filename}, {"type", part.content_type}, {"content", part.content}});
        out.body = parts.dump();
    } else if (type.starts_with("application/x-www-form-urlencoded")) {
        Json pairs = Json::array();
        size_t from = 0;
        while (from <= req.body.size()) {
            const auto amp = req.body.find('&', from);
            const std::string piece = req.body.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
            if (!piece.empty()) {
                const auto eq = piece.find('=');
                pairs.push_back(Json::array({formDecode(piece.substr(0, eq)).value_or("<bad>"),
                                             formDecode(eq == std::string::npos ? "" : piece.substr(eq + 1)).value_or("<bad>")}));
            }
            if (amp == std::string::npos) break;
            from = amp + 1;
        }
        out.body = pairs.dump();
    } else {
        out.body = req.body;
    }
    return out;
}

class CurlAgainstCurl : public ::testing::Test {
protected:
    void SetUp() override {
        bash_ = QStandardPaths::findExecutable("bash");
        if (QStandardPaths::findExecutable("curl").isEmpty() || bash_.isEmpty()) GTEST_SKIP() << "curl or bash not installed";
        auto record = [this](const httplib::Request& req, httplib::Response& res) {
            // This path asks for Digest first; only the answered request is compared.
            if (req.path == "/digest-auth" && !test::EchoServer::acceptsDigest(req)) {
                res.status = 401;
                res.set_header("WWW-Authenticate", test::EchoServer::digestChallenge());
                return;
            }
            std::lock_guard lock(mutex_);
            seen_.push_back(seenByEcho(req));
            res.set_content("ok", "text/plain");
        };
        auto& s = server_.server();
        s.Get(".*", record);
        s.Post(".*", record);
        s.Put(".*", record);
        s.Delete(".*", record);
        s.Patch(".*", record);
        ASSERT_TRUE(server_.start());
        ASSERT_TRUE(dir_.isValid());
        write("upload.txt", "hello upload\n");
        write("pic.png", "not really a PNG\n");
        write("body.json", "{\n  \"name\": \"x\",\n  \"n\": 1\n}\n");
        write("cookies.txt",
              "# Netscape HTTP Cookie File\n"
              "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\txyz\n"
              "#HttpOnly_127.0.0.1\tFALSE\t/a\tFALSE\t0\thid\th1\n"
              "127.0.0.1\tFALSE\t/\tTRUE\t0\tsec\ts\n"
              "127.0.0.1\tFALSE\t/\tFALSE\t1\told\to\n"
              "127.0.0.1\tFALSE\t/\tFALSE\t0\tlonger\tl\n"
              "127.0.0.1\tFALSE\t/b\tFALSE\t0\tother\tp\n");
        HttpService::resetClient();
    }
    void TearDown() override { HttpService::resetClient(); }

    void write(const QString& name, const QByteArray& content) {
        QFile f(dir_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    std::string withServer(std::string command) const {
        const std::string url = "http://127.0.0.1:" + std::to_string(server_.port());
        for (size_t at; (at = command.find("{URL}")) != std::string::npos;) command.replace(at, 5, url);
        for (size_t at; (at = command.find("{PORT}")) != std::string::npos;) command.replace(at, 6, std::to_string(server_.port()));
        return command;
    }

    // What the server saw from the real curl running the command in bash.
    std::optional<EchoSeen> byCurl(const std::string& command) {
        QProcess bash;
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("HOME", dir_.path());  // no ~/.curlrc of the machine's
        env.insert("LANG", "C.UTF-8");
        bash.setProcessEnvironment(env);
        bash.setWorkingDirectory(dir_.path());
        bash.start(bash_, {"-c", QString::fromStdString(command)});
        if (!bash.waitForFinished(20000) || bash.exitCode() != 0) {
            ADD_FAILURE() << "curl failed: " << bash.readAllStandardError().toStdString();
            return std::nullopt;
        }
        return take();
    }

    // What the server saw from Tolvex sending the imported command.
    std::optional<EchoSeen> byTolvex(const std::string& command) {
        CurlSources sources = CurlSources::local();
        sources.currentDir = dir_.path().toStdString();
        sources.homeDir = dir_.path().toStdString();
        auto imported = importCurl(command, sources);
        if (!imported || !imported->ok()) {
            ADD_FAILURE() << "not imported: " << (imported ? imported->error() : "not curl");
            return std::nullopt;
        }
        const RequestData& request = imported->value().request;
        const VariableScope scope;
        const HttpResult result = test::runTask(HttpService::send(HttpService::prepare(request, scope, request.auth)));
        if (result.error) {
            ADD_FAILURE() << "send failed: " << *result.error;
            return std::nullopt;
        }
        return take();
    }

    std::optional<EchoSeen> take() {
        std::lock_guard lock(mutex_);
        if (seen_.size() != 1) {
            ADD_FAILURE() << "the server saw " << seen_.size() << " requests";
            seen_.clear();
            return std::nullopt;
        }
        EchoSeen r = std::move(seen_.front());
        seen_.clear();
        return r;
    }

    QString bash_;
    test::LoopbackServer server_;
    QTemporaryDir dir_;
    std::mutex mutex_;
    std::vector<EchoSeen> seen_;
};

TEST_F(CurlAgainstCurl, BothSendTheSameRequest) {
    struct Case {
        const char* source;   // where such a command is found
        std::string command;  // for bash; {URL} is the echo server
        std::string windows;  // the same command as copied for the Windows command prompt, or empty
        std::vector<std::string> tolvexOwn;  // headers Tolvex adds of its own (left out of the comparison)
    };
    const Case cases[] = {
        {"curl manual: -d", "curl -d \"name=curl\" -d \"tool=cmdline\" {URL}/post", "", {}},
        {"curl manual: --data-urlencode", "curl --data-urlencode \"name=I am Daniel\" --data-urlencode 'q=a&b=c' {URL}/post", "", {}},
        {"curl manual: -G", "curl -G -d \"q=kittens\" -d \"count=5\" {URL}/search", "", {}},
        {"curl manual: -I", "curl -I {URL}/head", "", {}},
        {"curl manual: -T to a folder", "curl -T upload.txt {URL}/files/", "", {}},
        {"curl manual: -T to a name", "curl --upload-file body.json {URL}/files/put.json", "", {}},
        {"curl manual: -F", "curl -F name=daniel -F \"file=@upload.txt;type=text/plain\" {URL}/form", "", {}},
        {"curl manual: -F with ;type=", "curl -F 'meta=@body.json;type=application/json' -F 'note=hi;type=text/x-note' {URL}/form", "", {}},
        {"curl manual: -F type from the extension", "curl -F 'img=@pic.png' -F 'doc=@upload.txt' -F 'raw=@body.json' {URL}/form", "", {}},
        {"curl manual: --digest", "curl --digest -u postman:password {URL}/digest-auth", "", {}},
        {"curl manual: -b", "curl -b \"name=Daniel\" -b 'theme=dark' {URL}/cookie", "", {}},
        {"curl manual: -b cookie file", "curl -b cookies.txt {URL}/a/cookie", "", {}},
        {"curl manual: --json", "curl --json '{\"tool\": \"curl\"}' {URL}/json", "", {}},
        {"curl manual: -d @file", "curl -d @body.json -H \"Content-Type: application/json\" {URL}/json", "", {}},
        {"curl manual: --data-binary @file", "curl --data-binary @body.json -H \"Content-Type: application/json\" {URL}/json", "", {}},
        {"curl manual: -e -A -r", "curl -e \"https://fake.example;auto\" -A \"Agent 007\" -r 0-99 {URL}/ref", "", {}},
        {"curl manual: --oauth2-bearer", "curl --oauth2-bearer \"mF_9.B5f-4.1JqM\" {URL}/bearer", "", {}},
        {"curl manual: -u", "curl -u \"daniel:secret\" {URL}/basic", "", {}},
        {"curl manual: URL credentials", "curl http://dan%40iel:s%3Acret@127.0.0.1:{PORT}/basic", "", {}},
        {"curl manual: --digest without a challenge", "curl --digest -u ana:pw {URL}/digest", "", {}},
        {"terminal: glued short options", "curl -XPUT {URL}/glued -HX-Glued:1 -dfoo -sSL", "", {}},
        {"terminal: empty and removed headers", "curl -H 'X-Empty;' -H 'Accept:' -X DELETE {URL}/items/7", "", {}},
        {"GitHub REST docs", "curl -L -X POST -H \"Accept: application/vnd.github+json\" -H \"Authorization: Bearer <YOUR-TOKEN>\" "
         "-H \"X-GitHub-Api-Version: 2022-11-28\" {URL}/repos/OWNER/REPO/issues "
         "-d '{\"title\":\"Found a bug\",\"body\":\"I'\\''m having a problem with this.\",\"labels\":[\"bug\"]}'", "", {}},
        {"Stripe docs", "curl {URL}/v1/customers -u sk_test_4eC39HqLyjWDarjtT1zdp7dc: -d name=\"Jenny Rosen\" "
         "-d email=\"jenny.rosen@example.com\" -d \"metadata[order_id]\"=6735", "", {}},
        {"Slack API docs", "curl -X POST -H 'Authorization: Bearer xoxb-1234' -H 'Content-type: application/json; charset=utf-8' "
         "--data '{\"channel\":\"C123ABC456\",\"text\":\"Hello, world! :tada:\"}' {URL}/api/chat.postMessage", "", {}},
        {"Twilio docs", "curl -X POST \"{URL}/2010-04-01/Accounts/AC123/Messages.json\" \\\n"
         "--data-urlencode \"Body=Hi there, €5 + tax\" \\\n--data-urlencode \"From=+15557122661\" \\\n"
         "--data-urlencode \"To=+15558675310\" \\\n-u AC123:your_auth_token", "", {}},
        {"Elasticsearch docs", "curl -X GET \"{URL}/_search?pretty\" -H 'Content-Type: application/json' -d'\n{\n  \"query\": { \"match_all\": {} }\n}\n'", "", {}},
        {"Chrome: Copy as cURL (bash), JSON",
         "curl '{URL}/api/graphql' \\\n  -H 'accept: */*' \\\n  -H 'accept-language: en-US,en;q=0.9' \\\n"
         "  -H 'content-type: application/json' \\\n  -H 'cookie: _ga=GA1.1.1234; session=abc%3D%3D' \\\n"
         "  -H 'origin: https://example.com' \\\n"
         "  -H 'user-agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36' \\\n"
         "  --data-raw $'{\"query\":\"query { viewer { name } }\",\"variables\":{\"note\":\"it\\'s \\u00e9t\\u00e9\\u0021\"}}' \\\n"
         "  --compressed",
         "curl ^\"{URL}/api/graphql^\" ^\n  -H ^\"accept: */*^\" ^\n  -H ^\"accept-language: en-US,en;q=0.9^\" ^\n"
         "  -H ^\"content-type: application/json^\" ^\n  -H ^\"cookie: _ga=GA1.1.1234; session=abc^%3D^%3D^\" ^\n"
         "  -H ^\"origin: https://example.com^\" ^\n"
         "  -H ^\"user-agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36^\" ^\n"
         "  --data-raw ^\"^{^\\^\"query^\\^\":^\\^\"query ^{ viewer ^{ name ^} ^}^\\^\",^\\^\"variables^\\^\":^{^\\^\"note^\\^\":^\\^\"it's été^!^\\^\"^}^}^\" ^\n"
         "  --compressed",
         {}},
        {"Chrome: Copy as cURL (bash), form",
         "curl '{URL}/login' -H 'content-type: application/x-www-form-urlencoded' --data-raw 'user=ana%40example.com&pass=p%26ss+word&remember=on'",
         "curl ^\"{URL}/login^\" ^\n  -H ^\"content-type: application/x-www-form-urlencoded^\" ^\n"
         "  --data-raw ^\"user=ana^%40example.com^&pass=p^%26ss+word^&remember=on^\"",
         {}},
        {"Firefox: Copy as cURL (POSIX)",
         "curl '{URL}/submit?ids=1%2C2&q=a+b' -X POST -H 'User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0' "
         "-H 'Accept: application/json, text/plain, */*' -H 'Accept-Language: en-US,en;q=0.5' "
         "-H 'Content-Type: application/json;charset=utf-8' -H 'Origin: https://example.com' -H 'Connection: keep-alive' "
         "--data-raw $'{\"a\":1,\"b\":[true,null],\"multi\":\"line1\\nline2\"}'",
         "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string command = withServer(c.command);
        const auto theirs = byCurl(command);
        for (const std::string& ours : {command, withServer(c.windows)}) {
            if (ours.empty()) continue;
            auto mine = byTolvex(ours);
            if (!theirs || !mine) continue;
            for (const std::string& own : c.tolvexOwn) mine->headers.erase(own);
            EXPECT_EQ(describeSeen(*mine), describeSeen(*theirs)) << ours;
        }
    }
}

}  // namespace
}  // namespace tolvex
