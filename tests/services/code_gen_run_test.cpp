// The snippets of every code target run as written by the language's own runtime (curl in bash,
// node, python3 with requests, php with curl, go; C# and Dart compiled when their SDKs are here)
// against a recording loopback server, and compared with what Tolvex itself sends for the same
// request. A runtime that is missing skips its column with the reason.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <set>

#include "core/json.h"
#include "core/text_util.h"
#include "services/codegen/code_gen.h"
#include "services/http/http_service.h"
#include "services/variables.h"
#include "support/echo_server.h"
#include "support/peer_process.h"
#include "support/run_task.h"

namespace tolvex {
namespace {

// How one target's programs are run (or, for C# and Dart, compiled) on this machine.
struct CodegenRunner {
    CodeLang lang;
    const char* fileName;  // the program's file in its case folder
    // Why this column cannot run here; empty when it can.
    std::function<std::string(const QString& root)> missing;
    // Every case's program built at once, before any runs (one compile for all); empty when
    // there is no such step.
    std::function<QStringList(const QString& root)> build;
    // The program of one case folder; empty for a target that is only compiled.
    std::function<QStringList(const QString& caseDir)> command;
    // The one definition a snippet expects from its surroundings, never a change to the snippet:
    // the browser's file input of the fetch target.
    std::function<std::string(const std::string& snippet)> wrap;
    // Compiled only (its runtime's HTTP stack is not compared here).
    bool compileOnly = false;
};

QString oracleTool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

// Exit status and output of a tool, given `seconds` before it is killed.
struct CodegenRun {
    bool finished = false;
    int exitCode = -1;
    std::string output;
};

CodegenRun codegenExec(const QStringList& command, const QString& dir, const QProcessEnvironment& env, int seconds) {
    CodegenRun out;
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.front(), command.mid(1));
    out.finished = p.waitForFinished(seconds * 1000);
    if (!out.finished) {
        p.kill();
        p.waitForFinished(10000);
    }
    out.output = p.readAll().toStdString();
    out.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return out;
}

std::string codegenPhpMissing() {
    const QString php = oracleTool("php");
    if (php.isEmpty()) return "php is not installed";
    QProcess probe;
    probe.start(php, {"-r", "exit(function_exists('curl_init') ? 0 : 1);"});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) return "php has no curl extension";
    return {};
}

CodegenRunner codegenRunner(CodeLang lang) {
    auto same = [](const std::string& s) { return s; };
    auto noBuild = std::function<QStringList(const QString&)>();
    auto tool = [](const char* name) { return [name](const QString&) { return oracleTool(name).isEmpty() ? std::string(name) + " is not installed" : std::string(); }; };
    switch (lang) {
        case CodeLang::curl:
            return {lang, "snippet.sh",
                    [](const QString&) {
                        return oracleTool("curl").isEmpty() || oracleTool("bash").isEmpty() ? std::string("curl or bash is not installed")
                                                                                               : std::string();
                    },
                    noBuild, [](const QString& dir) { return QStringList{oracleTool("bash"), dir + "/snippet.sh"}; }, same};
        case CodeLang::jsFetch:
            return {lang, "snippet.mjs", tool("node"), noBuild,
                    [](const QString& dir) { return QStringList{oracleTool("node"), dir + "/snippet.mjs"}; },
                    [](const std::string& s) {
                        return "import fs from 'fs';\n"
                               "const fileInput = { files: JSON.parse(process.env.CODEGEN_FILES).map((p) => new Blob([fs.readFileSync(p)])) };\n" +
                               s + "\n";
                    }};
        case CodeLang::nodeAxios:
            return {lang, "snippet.mjs",
                    [](const QString&) {
                        if (oracleTool("node").isEmpty()) return std::string("node is not installed");
                        for (const char* module : {"axios", "form-data"})
                            if (!QFile::exists(test::peersDir() + "/node_modules/" + module + "/package.json"))
                                return std::string(module) + " is not installed in tests/peers (npm install there)";
                        return std::string();
                    },
                    // An ES module finds its packages in a node_modules folder above it, as in a user's project.
                    [](const QString& root) {
                        QFile::link(test::peersDir() + "/node_modules", root + "/node_modules");
                        return QStringList{};
                    },
                    [](const QString& dir) { return QStringList{oracleTool("node"), dir + "/snippet.mjs"}; }, same};
        case CodeLang::python:
            return {lang, "snippet.py",
                    [](const QString&) {
                        return test::pythonWithModule("requests").isEmpty() ? std::string("python3 with requests is not installed")
                                                                            : std::string();
                    },
                    noBuild, [](const QString& dir) { return QStringList{test::pythonWithModule("requests"), dir + "/snippet.py"}; },
                    same};
        case CodeLang::php:
            return {lang, "snippet.php", [](const QString&) { return codegenPhpMissing(); }, noBuild,
                    [](const QString& dir) { return QStringList{oracleTool("php"), dir + "/snippet.php"}; }, same};
        case CodeLang::go:
            return {lang, "main.go", tool("go"),
                    // One module holding every case as its own program: one go build compiles them all.
                    [](const QString& root) {
                        QFile mod(root + "/go.mod");
                        if (mod.open(QIODevice::WriteOnly)) mod.write("module codegen\n\ngo 1.19\n");
                        return QStringList{oracleTool("go"), "build", "-o", root + "/bin/", "./..."};
                    },
                    [](const QString& dir) { return QStringList{QFileInfo(dir).dir().filePath("bin/" + QFileInfo(dir).fileName())}; },
                    same};
        case CodeLang::csharp:
            return {lang, "Program.cs",
                    [](const QString&) { return oracleTool("dotnet").isEmpty() ? std::string("the .NET SDK (dotnet) is not installed") : std::string(); },
                    noBuild,
                    // A console project of its own per case, for the installed SDK's own framework (no
                    // download): top-level statements, implicit usings.
                    [](const QString& dir) {
                        const CodegenRun version = codegenExec({oracleTool("dotnet"), "--version"}, dir,
                                                               QProcessEnvironment::systemEnvironment(), 120);
                        const QString major = QString::fromStdString(version.output).trimmed().section('.', 0, 0);
                        QFile project(dir + "/snippet.csproj");
                        if (project.open(QIODevice::WriteOnly))
                            project.write("<Project Sdk=\"Microsoft.NET.Sdk\"><PropertyGroup><OutputType>Exe</OutputType>"
                                          "<TargetFramework>net" + major.toUtf8() + ".0</TargetFramework>"
                                          "<ImplicitUsings>enable</ImplicitUsings></PropertyGroup></Project>");
                        return QStringList{oracleTool("dotnet"), "build", dir + "/snippet.csproj"};
                    },
                    same, true};
        case CodeLang::dartHttp:
            return {lang, "bin/snippet.dart",
                    [](const QString& root) {
                        if (oracleTool("dart").isEmpty()) return std::string("the Dart SDK (dart) is not installed");
                        // The http package from the local pub cache only: no network in tests.
                        QDir(root).mkpath("probe");
                        QFile spec(root + "/probe/pubspec.yaml");
                        if (spec.open(QIODevice::WriteOnly))
                            spec.write("name: probe\nenvironment:\n  sdk: '>=2.12.0 <4.0.0'\ndependencies:\n  http: any\n");
                        spec.close();
                        const CodegenRun got = codegenExec({oracleTool("dart"), "pub", "get", "--offline"}, root + "/probe",
                                                           QProcessEnvironment::systemEnvironment(), 120);
                        return got.finished && got.exitCode == 0 ? std::string()
                                                                 : std::string("the http package is not in the local pub cache");
                    },
                    noBuild,
                    [](const QString& dir) {
                        QFile::copy(QFileInfo(dir).dir().filePath("probe/pubspec.yaml"), dir + "/pubspec.yaml");
                        const CodegenRun got = codegenExec({oracleTool("dart"), "pub", "get", "--offline"}, dir,
                                                           QProcessEnvironment::systemEnvironment(), 120);
                        if (!got.finished || got.exitCode != 0) ADD_FAILURE() << "dart pub get: " << got.output;
                        return QStringList{oracleTool("dart"), "compile", "exe", dir + "/bin/snippet.dart", "-o", dir + "/snippet"};
                    },
                    same, true};
    }
    return {lang, "", [](const QString&) { return std::string("no runner"); }, noBuild, {}, same};
}

// One request of the table as a server sees it, in a form two senders can be compared by: header
// names in lower case with the values of a repeated name joined by ", " (the one form HTTP
// holds equal to repeated lines, and the only one fetch and requests can send), each sender's own
// transport headers left out unless the request names them, a multipart body as its parts.
Json codegenWire(const test::EchoServer::Seen& seen, const PreparedRequest& request) {
    static const std::set<std::string> own = {"host",       "content-length", "transfer-encoding", "connection",
                                              "keep-alive", "user-agent",     "accept",            "accept-encoding",
                                              "accept-language", "sec-fetch-mode", "expect"};
    std::set<std::string> named;
    for (const auto& header : request.headers) named.insert(toLowerAscii(header.first));
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : seen.headers) {
        const std::string key = toLowerAscii(name);
        if (own.contains(key) && !named.contains(key)) continue;
        std::string v = value;
        // The boundary is each sender's own.
        if (key == "content-type" && toLowerAscii(v).starts_with("multipart/form-data")) v = "multipart/form-data";
        auto [slot, fresh] = headers.emplace(key, v);
        if (!fresh) slot->second += ", " + v;
    }
    Json out{{"method", seen.method}, {"target", seen.target}, {"headers", headers}};
    if (!seen.parts.empty()) {
        Json parts = Json::array();
        for (const auto& part : seen.parts)
            parts.push_back(Json{{"name", part.name}, {"fileName", part.fileName}, {"type", part.contentType}, {"content", part.content}});
        out["parts"] = parts;
    } else {
        out["body"] = seen.body;
    }
    return out;
}

class CodeGenOracle : public ::testing::TestWithParam<CodeLang> {
protected:
    void SetUp() override {
        runner_ = codegenRunner(GetParam());
        ASSERT_TRUE(dir_.isValid());
        if (const std::string why = runner_.missing(dir_.path()); !why.empty())
            GTEST_SKIP() << codeLangLabel(GetParam()) << " column skipped: " << why;
        ASSERT_TRUE(echo_.start());
        HttpService::resetClient();
        writeFile("up load.bin", "file bytes 'one'\n\x01\x02 end");
        writeFile("second.bin", "the second file, not the first\n");
    }
    void TearDown() override { HttpService::resetClient(); }

    void writeFile(const QString& name, const QByteArray& bytes) {
        QFile f(dir_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }

    QProcessEnvironment environment(const PreparedRequest& request) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        Json files = Json::array();
        if (request.parts)
            for (const MultipartPart& part : *request.parts)
                if (part.isFile) files.push_back(part.value);
        env.insert("CODEGEN_FILES", QString::fromStdString(files.dump()));
        env.insert("HOME", dir_.path());
        env.insert("GOCACHE", goCache().isEmpty() ? dir_.filePath("gocache") : goCache());
        env.insert("GOPATH", dir_.filePath("gopath"));
        env.insert("GOFLAGS", "-mod=mod");
        env.insert("GOPROXY", "off");
        env.insert("GO111MODULE", "on");
        env.insert("DOTNET_CLI_HOME", dir_.path());
        env.insert("DOTNET_NOLOGO", "1");
        env.insert("DOTNET_CLI_TELEMETRY_OPTOUT", "1");
        return env;
    }

    // The build cache of go, shared by the cases of one run so Go compiles its library once.
    static QString goCache() {
        static QTemporaryDir cache;
        return cache.isValid() ? cache.path() : QString();
    }

    // What the echo server saw of the one request just made.
    std::optional<test::EchoServer::Seen> take() {
        const auto seen = echo_.seen();
        echo_.clear();
        if (seen.size() != 1) return std::nullopt;
        return seen.front();
    }

    CodegenRunner runner_;
    QTemporaryDir dir_;
    test::EchoServer echo_;
};

// Every case of the table is sent by Tolvex, then generated for the target and run with the
// target's own runtime against the same recording server; both must ask for the same thing.
TEST_P(CodeGenOracle, SnippetsSendWhatTolvexSends) {
    auto request = [this](const char* method, const std::string& pathAndQuery) {
        RequestData r;
        r.method = method;
        r.url = echo_.url(pathAndQuery);
        return r;
    };
    auto header = [](const std::string& name, const std::string& value) { return KeyValue{name, value}; };
    auto raw = [](RequestData r, const char* language, std::string text) {
        r.body.mode = "raw";
        r.body.rawLanguage = language;
        r.body.raw = std::move(text);
        return r;
    };
    auto fileRow = [](const std::string& name, const std::string& path) {
        KeyValue kv{name, ""};
        kv.type = "file";
        kv.src = path;
        return kv;
    };
    struct Case {
        const char* what;
        RequestData request;
    };
    std::vector<Case> cases;
    {
        RequestData r = request("GET", "/any thing/caf\u00e9?q=caf\u00e9 \u00f1&e=\U0001F600&plain=1");
        r.headers = {header("Accept", "application/json")};
        cases.push_back({"GET, a path and query with spaces and non-ASCII", r});
    }
    {
        RequestData r = request("HEAD", "/head?x=1");
        r.headers = {header("X-Trace", "h-1")};
        cases.push_back({"HEAD, which has no body to wait for", r});
    }
    cases.push_back({"OPTIONS", request("OPTIONS", "/options")});
    {
        RequestData r = request("GET", "/dup");
        r.headers = {header("X-Dup", "one"), header("X-Other", "a"), header("X-Dup", "two")};
        cases.push_back({"one header name twice", r});
    }
    cases.push_back({"raw JSON beyond Latin-1",
                     raw(request("POST", "/json"), "json", "{\n  \"name\": \"O'Neil\",\n  \"caf\u00e9\": \"\u2615 \u03a9\",\n  \"n\": 1\n}")});
    {
        RequestData r = raw(request("PATCH", "/text"), "text", "say \"hi\" 'there' \\n \\ \"\"\" $name ${x} `id` %s\nend\"");
        r.headers = {header("X-Codegen", "it's \"q\" \\ $name")};
        cases.push_back({"quotes, backslashes and interpolation", r});
    }
    {
        RequestData r = request("PUT", "/form");
        r.body.mode = "urlencoded";
        r.body.urlencoded = {KeyValue{"a", "1"}, KeyValue{"b", "x y"}, KeyValue{"c", "\"q\""}, KeyValue{"d", "\u00f1&="}};
        cases.push_back({"url-encoded rows", r});
    }
    {
        RequestData r = request("PATCH", "/fields");
        r.body.mode = "formdata";
        r.body.formdata = {KeyValue{"title", "say \"hi\""}, KeyValue{"note", "caf\u00e9"}};
        cases.push_back({"multipart with text fields only", r});
    }
    {
        RequestData r = request("POST", "/upload");
        r.headers = {header("X-Trace", "1")};
        r.body.mode = "formdata";
        r.body.formdata = {KeyValue{"title", "two files"}, fileRow("doc", path("up load.bin")), KeyValue{"tag", "x"},
                           fileRow("extra", path("second.bin"))};
        cases.push_back({"multipart with text and two files", r});
    }
    {
        RequestData r = request("GET", "/basic");
        r.auth.type = "basic";
        r.auth.setParam("username", "ana");
        r.auth.setParam("password", "s3:cr\u00e9t");
        cases.push_back({"Basic authorisation", r});
    }
    {
        RequestData r = request("DELETE", "/items/7");
        r.auth.type = "bearer";
        r.auth.setParam("token", "tok.en-123");
        cases.push_back({"Bearer authorisation", r});
    }

    // Tolvex first: what the transport puts on the wire for each case.
    std::vector<PreparedRequest> prepared;
    std::vector<Json> expected;
    QStringList caseDirs;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const VariableScope scope;
        prepared.push_back(HttpService::prepare(c.request, scope, c.request.auth));
        const HttpResult sent = test::runTask(HttpService::send(prepared.back()));
        ASSERT_FALSE(sent.error) << c.what << ": " << *sent.error;
        const auto seen = take();
        ASSERT_TRUE(seen) << c.what;
        expected.push_back(codegenWire(*seen, prepared.back()));

        const QString caseDir = dir_.filePath(QString("case%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        QDir().mkpath(QFileInfo(caseDir + "/" + runner_.fileName).path());
        QFile snippet(caseDir + "/" + runner_.fileName);
        ASSERT_TRUE(snippet.open(QIODevice::WriteOnly));
        snippet.write(QByteArray::fromStdString(runner_.wrap(generateCode(GetParam(), prepared.back()))));
        caseDirs << caseDir;
    }
    if (runner_.build) {
        const QStringList command = runner_.build(dir_.path());
        if (!command.isEmpty()) {
            // A cold compile on a busy machine takes a while; a hang is still told from a build.
            const CodegenRun built = codegenExec(command, dir_.path(), environment(PreparedRequest{}), 600);
            ASSERT_TRUE(built.finished && built.exitCode == 0) << "build failed:\n" << built.output;
        }
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string snippet = generateCode(GetParam(), prepared[i]);
        const CodegenRun ran = codegenExec(runner_.command(caseDirs[i]), caseDirs[i], environment(prepared[i]), runner_.compileOnly ? 600 : 60);
        EXPECT_TRUE(ran.finished) << "still running after the time limit (killed):\n" << ran.output << "\n--- snippet:\n" << snippet;
        EXPECT_EQ(ran.exitCode, 0) << ran.output << "\n--- snippet:\n" << snippet;
        const auto seen = take();
        if (runner_.compileOnly) continue;
        if (!seen) {
            ADD_FAILURE() << "the server saw no single request\n" << ran.output << "\n--- snippet:\n" << snippet;
            continue;
        }
        EXPECT_EQ(codegenWire(*seen, prepared[i]).dump(2, ' ', false, Json::error_handler_t::replace),
                  expected[i].dump(2, ' ', false, Json::error_handler_t::replace))
            << "--- snippet:\n" << snippet;
    }
}

std::string codegenOracleName(const ::testing::TestParamInfo<CodeLang>& info) {
    static const char* const names[] = {"curl", "fetch", "axios", "python", "php", "csharp", "go", "dart"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Targets, CodeGenOracle, ::testing::ValuesIn(kCodeLangs), codegenOracleName);

}  // namespace
}  // namespace tolvex
