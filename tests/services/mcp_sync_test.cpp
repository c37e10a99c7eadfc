// The MCP tools that publish and pull the team's repository and import OpenAPI documents and
// curl commands, on a workspace kept in a real git repository with a bare repository as its
// "origin": what each question says, what reaches the remote (read back with the git CLI), a
// second sync refused while a push is held by the remote's hook, downloads from a loopback
// server, and imported requests sending what the real curl sends for the same command.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include "core/json.h"
#include "core/paths.h"
#include "core/text_util.h"
#include "services/mcp_server/mcp_service.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/echo_server.h"
#include "support/git_fixture.h"
#include "support/loopback_server.h"
#include "support/mcp_call.h"
#include "support/mcp_workspace_fixture.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"
#include "support/wait.h"

namespace tolvex {
namespace {

const char* const kSyncBusy = "Hay una sincronización de git en curso; reintenta en unos segundos.";

// The shared workspace, pushed to a bare "origin" it tracks.
class McpSyncTest : public test::McpWorkspaceFixture {
protected:
    void SetUp() override {
        test::McpWorkspaceFixture::SetUp();
        if (HasFatalFailure()) return;
        test::git(root_.path(), {"remote", "add", "origin", remote_.url()});
        test::git(root_.path(), {"push", "-q", "-u", "origin", "main"});
    }

    std::string remoteHead() { return test::git(remote_.url(), {"rev-parse", "main"}); }
    std::string localHead() { return test::git(root_.path(), {"rev-parse", "HEAD"}); }
    // The files the newest commit of the remote touched, one a line.
    std::string remoteLastFiles() { return test::git(remote_.url(), {"show", "--name-only", "--format=", "main"}); }
    void writeFile(const std::string& relative, const std::string& text) {
        test::writeTextFile(root_.path() + "/" + relative, text);
    }
    // A pre-receive hook of the remote, run by every push into it.
    void remoteHook(const std::string& script) {
        const QString path = QString::fromStdString(remote_.url() + "/hooks/pre-receive");
        test::writeTextFile(path.toStdString(), script);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The path of the one changed file of Shop, as git names it.
    std::string changedShopPath() {
        std::string found;
        for (const QString& line : QString::fromStdString(gitChanges()).split(u'\n', Qt::SkipEmptyParts))
            if (line.contains(QStringLiteral("collections/"))) found += (found.empty() ? "" : "|") + line.mid(3).toStdString();
        return found;
    }
    // Changes one request of Shop: one file changes.
    void editPing() {
        auto found = state_.findRequest(shopId_, id("Ping"));
        ASSERT_TRUE(found);
        found->item->request->url = "http://127.0.0.1/ping?v=2";
        ASSERT_TRUE(state_.saveCollection(*found->collection).ok());
    }

    test::BareRemote remote_;
};

// Through the SDK client: only the chosen paths are committed and pushed, the user's other
// pending file stays; then a commit another clone pushed arrives with git_pull and the workspace
// is read again.
TEST_F(McpSyncTest, SdkClientPublishesOnlyTheChosenPathsAndPullsWhatOthersPushed) {
    editPing();
    writeFile("scratch.txt", "half-done work of the user\n");
    const std::string shopFile = changedShopPath();
    ASSERT_FALSE(shopFile.empty()) << gitChanges();
    ASSERT_EQ(shopFile.find('|'), std::string::npos) << shopFile;

    Json calls = Json::array();
    calls.push_back(Json{{"name", "git_sync"},
                         {"arguments", {{"message", "  Retarget ping  "}, {"paths", Json::array({shopFile, "   "})}}}});
    Json seen = test::runSdkTokenClient(server_, calls);
    ASSERT_EQ(seen["calls"].size(), 1u) << seen.dump();
    ASSERT_FALSE(seen["calls"][0]["isError"].get<bool>()) << seen.dump();
    EXPECT_EQ(Json::parse(seen["calls"][0]["text"].get<std::string>()),
              Json::parse(R"({"ok": true, "commit": "Retarget ping", "archivos": 1, "parcial": true})"));
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0], "git_sync: Commit y PUSH de 1 archivo(s) al repo del equipo:\n\"Retarget ping\"\n  " + shopFile);
    EXPECT_EQ(remoteLastFiles(), shopFile);
    EXPECT_EQ(remoteHead(), localHead());
    EXPECT_EQ(test::git(remote_.url(), {"log", "-1", "--format=%s", "main"}), "Retarget ping");
    EXPECT_EQ(gitChanges(), "?? scratch.txt\n");

    // Another member of the team pushes a new collection.
    QTemporaryDir other;
    test::git(other.path().toStdString(), {"clone", "-q", remote_.url(), "."});
    Collection shared;
    shared.name = "Shared";
    shared.items.push_back(request("Health", "/health"));
    ASSERT_TRUE(Storage::saveCollection(other.path().toStdString(), shared).ok());
    test::git(other.path().toStdString(), {"add", "-A"});
    test::git(other.path().toStdString(), {"commit", "-q", "-m", "shared"});
    test::git(other.path().toStdString(), {"push", "-q", "origin", "main"});
    ASSERT_EQ(state_.collectionById(shared.id), nullptr);

    questions_.clear();
    calls = Json::array({Json{{"name", "git_pull"}, {"arguments", Json::object()}}});
    seen = test::runSdkTokenClient(server_, calls);
    ASSERT_EQ(seen["calls"].size(), 1u) << seen.dump();
    ASSERT_FALSE(seen["calls"][0]["isError"].get<bool>()) << seen.dump();
    EXPECT_EQ(Json::parse(seen["calls"][0]["text"].get<std::string>()),
              Json::parse(R"({"ok": true, "branch": "main", "behind": 0})"));
    EXPECT_EQ(questions_, (std::vector<std::string>{"git_pull: Traer los cambios del repo del equipo (pull)"}));
    EXPECT_EQ(localHead(), remoteHead());
    const Collection* pulled = state_.collectionById(shared.id);
    ASSERT_NE(pulled, nullptr);
    EXPECT_EQ(pulled->name, "Shared");
    EXPECT_EQ(gitChanges(), "?? scratch.txt\n");
}

// The question names at most ten pending files and counts the rest; `paths` made only of blanks
// is the same as no `paths`; a refusal publishes nothing.
TEST_F(McpSyncTest, TwelvePendingFilesListTenAndCountTheRest) {
    for (int i = 1; i <= 12; ++i) writeFile((i < 10 ? "f0" : "f") + std::to_string(i) + ".txt", "x\n");
    const std::string before = remoteHead();
    std::string expected = "git_sync: Commit y PUSH de 12 archivo(s) al repo del equipo:\n\"Doce\"";
    for (int i = 1; i <= 10; ++i) expected += "\n  " + std::string(i < 10 ? "f0" : "f") + std::to_string(i) + ".txt";
    expected += "\n  …y 2 más";

    decision_ = McpDecision::deny;
    auto out = tool("git_sync", {{"message", "Doce"}});
    EXPECT_TRUE(out.isError);
    EXPECT_EQ(out.text, "El usuario no autorizó subir los cambios.");
    EXPECT_EQ(questions_, std::vector<std::string>{expected});
    EXPECT_EQ(remoteHead(), before);
    EXPECT_EQ(localHead(), before);

    questions_.clear();
    decision_ = McpDecision::allowOnce;
    out = tool("git_sync", {{"message", "Doce"}, {"paths", Json::array({"", "  ", nullptr})}});
    ASSERT_FALSE(out.isError) << out.text;
    EXPECT_EQ(out.value, Json::parse(R"({"ok": true, "commit": "Doce", "archivos": 12, "parcial": false})"));
    EXPECT_EQ(questions_, std::vector<std::string>{expected});
    EXPECT_EQ(remoteHead(), localHead());
    EXPECT_EQ(QString::fromStdString(remoteLastFiles()).split(u'\n').size(), 12);
    EXPECT_EQ(gitChanges(), "");
}

// A clean tree with nothing ahead asks nothing; a clean tree with a commit ahead asks with no
// files and pushes that commit.
TEST_F(McpSyncTest, CleanTreeAnswersNothingToDoUnlessCommitsAreAhead) {
    auto out = tool("git_sync", {{"message", "Nada"}});
    ASSERT_FALSE(out.isError) << out.text;
    EXPECT_EQ(out.value, Json::parse(R"({"ok": true, "nada": "no hay cambios que subir"})"));
    EXPECT_TRUE(questions_.empty());

    writeFile("local.txt", "committed by hand\n");
    test::git(root_.path(), {"add", "-A"});
    test::git(root_.path(), {"commit", "-q", "-m", "by hand"});
    ASSERT_NE(localHead(), remoteHead());
    out = tool("git_sync", {{"message", "Sube"}});
    ASSERT_FALSE(out.isError) << out.text;
    EXPECT_EQ(out.value, Json::parse(R"({"ok": true, "commit": "Sube", "archivos": 0, "parcial": false})"));
    EXPECT_EQ(questions_, std::vector<std::string>{"git_sync: Commit y PUSH de 0 archivo(s) al repo del equipo:\n\"Sube\"\n  "});
    EXPECT_EQ(remoteHead(), localHead());
    EXPECT_EQ(test::git(remote_.url(), {"log", "-1", "--format=%s", "main"}), "by hand");
}

// What is refused before the question, and a kind of `paths` that is no list.
TEST_F(McpSyncTest, ChecksBeforeTheQuestion) {
    writeFile("mine.txt", "x\n");
    struct Case {
        Json args;
        std::string text;
    };
    const std::vector<Case> cases = {
        {Json::object(), "Falta el mensaje de commit (message)"},
        {{{"message", "   "}, {"paths", Json::array({"mine.txt"})}}, "Falta el mensaje de commit (message)"},
        {{{"message", "m"}, {"paths", Json::array({"mine.txt", " nope.txt ", "README"})}},
         "Estas rutas no tienen cambios pendientes: nope.txt, README. Usa git_status para ver las que sí."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const auto out = tool("git_sync", c.args);
        EXPECT_TRUE(out.isError);
        EXPECT_EQ(out.text, c.text);
    }

    const auto mistyped = tool("git_sync", {{"message", "m"}, {"paths", "mine.txt"}});
    EXPECT_TRUE(mistyped.isError);
    EXPECT_EQ(mistyped.text, "El argumento \"paths\" debe ser una lista (llegó un texto).");

    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(gitChanges(), "?? mine.txt\n");
}

// While a push waits in the remote's hook, a second git_sync and a git_pull are refused; the
// first one ends well once the hook lets it through.
TEST_F(McpSyncTest, SecondSyncDuringAPushIsRefused) {
    QTemporaryDir fifoDir;
    const std::string fifo = fifoDir.path().toStdString() + "/gate";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for reading and writing, so the hook's open never waits for a writer; closing it
    // (or writing a line) lets the hook go on.
    const int gate = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(gate, 0);
    struct Release {
        int fd;
        ~Release() {
            if (fd >= 0) ::close(fd);
        }
    } release{gate};
    remoteHook("#!/bin/sh\nread line < '" + fifo + "'\nexit 0\n");
    editPing();

    const Json message = Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                              {"params", {{"name", "git_sync"}, {"arguments", {{"message", "First"}}}}}};
    QCoro::Task<std::optional<Json>> first = server_.handleMessage(message);
    ASSERT_TRUE(test::waitUntil([&] { return state_.gitBusy(); }, 120000));

    for (const char* name : {"git_sync", "git_pull"}) {
        const auto out = tool(name, {{"message", "Second"}});
        EXPECT_TRUE(out.isError) << name;
        EXPECT_EQ(out.text, kSyncBusy) << name;
    }
    EXPECT_EQ(questions_.size(), 1u);

    ASSERT_EQ(::write(gate, "go\n", 3), 3);
    const Json answer = test::runTask(std::move(first)).value();
    EXPECT_EQ(answer["result"].value("isError", false), false) << answer.dump();
    EXPECT_EQ(Json::parse(answer["result"]["content"][0]["text"].get<std::string>())["commit"], "First");
    EXPECT_EQ(remoteHead(), localHead());
    EXPECT_FALSE(state_.gitBusy());
}

// A push the remote rejects, and a pull from a remote that is gone, fail with git's reason.
TEST_F(McpSyncTest, GitFailuresReachTheAgent) {
    remoteHook("#!/bin/sh\necho 'pushes are closed' >&2\nexit 1\n");
    editPing();
    const std::string before = remoteHead();
    auto out = tool("git_sync", {{"message", "Rejected"}});
    EXPECT_TRUE(out.isError);
    EXPECT_TRUE(out.text.starts_with("git falló: ")) << out.text;
    EXPECT_GT(out.text.size(), std::string("git falló: ").size());
    EXPECT_EQ(remoteHead(), before);
    EXPECT_FALSE(state_.gitBusy());

    test::git(root_.path(), {"remote", "set-url", "origin", root_.path() + "/no-such-remote"});
    questions_.clear();
    out = tool("git_pull", Json::object());
    EXPECT_TRUE(out.isError);
    EXPECT_TRUE(out.text.starts_with("git falló: ")) << out.text;
    EXPECT_EQ(questions_.size(), 1u);

    decision_ = McpDecision::deny;
    out = tool("git_pull", Json::object());
    EXPECT_EQ(out.text, "El usuario no autorizó traer los cambios.");
}

TEST(McpSyncNoRoot, GitToolsNeedAnOpenRepository) {
    test::TempDataDir data;
    AppConfig::resetForTests();
    AppState state;
    McpService server;
    ASSERT_FALSE(test::runTask(server.start(&state, 0)));
    int asked = 0;
    server.confirmHook = [&asked](const std::string&, const std::string&) -> QCoro::Task<McpDecision> {
        ++asked;
        co_return McpDecision::allowOnce;
    };
    for (const char* name : {"git_sync", "git_pull"}) {
        const auto out = test::callMcpTool(server, name, {{"message", "m"}});
        EXPECT_TRUE(out.isError) << name;
        EXPECT_EQ(out.text, "No hay repositorio conectado en Tolvex.") << name;
    }
    EXPECT_EQ(asked, 0);
    test::runTask(server.stop());
}

// ---- imports ----

class McpImportTest : public test::McpWorkspaceFixture {
protected:
    void SetUp() override {
        test::McpWorkspaceFixture::SetUp();
        if (HasFatalFailure()) return;
        const auto petstore = readFileText(std::string(TOLVEX_FIXTURES_DIR) + "/openapi/petstore-oas3.yaml");
        ASSERT_TRUE(petstore);
        petstore_ = *petstore;
        specServer_.server().Get("/petstore.yaml", [this](const httplib::Request&, httplib::Response& res) {
            ++downloads_;
            res.set_content(petstore_, "application/yaml");
        });
        specServer_.server().Get("/missing.yaml", [this](const httplib::Request&, httplib::Response& res) {
            ++downloads_;
            res.status = 404;
        });
        ASSERT_TRUE(specServer_.start());
    }
    size_t collectionCount() { return state_.collections().size(); }
    const Collection* collectionNamed(const std::string& name) {
        for (const Collection& c : state_.collections())
            if (c.name == name) return &c;
        return nullptr;
    }

    std::string petstore_;
    std::atomic<int> downloads_{0};
    test::LoopbackServer specServer_;
};

TEST_F(McpImportTest, OpenApiFromAUrlOrATextAndItsRefusals) {
    const std::string url = specServer_.url("/petstore.yaml");
    int downloadsAtQuestion = -1;
    duringQuestion_ = [&] { downloadsAtQuestion = downloads_.load(); };

    // Downloaded before the question, which names the document's collection and where it came from.
    auto out = tool("import_openapi", {{"url", "  " + url + " "}, {"spec", " \n "}, {"name", "Pets (local)"}});
    ASSERT_FALSE(out.isError) << out.text;
    EXPECT_EQ(downloadsAtQuestion, 1);
    EXPECT_EQ(questions_, std::vector<std::string>{"import_openapi: Importar \"Pets (local)\" desde OpenAPI: 3 request(s)\n"
                                                   "Descargado de: " + url});
    const Collection* pets = state_.collectionById(out.value["collectionId"].get<std::string>());
    ASSERT_NE(pets, nullptr);
    EXPECT_EQ(out.value, (Json{{"collectionId", pets->id}, {"name", "Pets (local)"}, {"requests", 3}}));
    EXPECT_EQ(pets->name, "Pets (local)");
    ASSERT_EQ(pets->variables.size(), 1u);
    EXPECT_EQ(pets->variables[0].key, "base_url");
    EXPECT_EQ(pets->variables[0].value, "http://petstore.swagger.io/v1");
    std::vector<std::string> names;
    pets->forEachItem([&](const Item& item) { names.push_back(item.name); });
    EXPECT_EQ(names, (std::vector<std::string>{"pets", "List all pets", "Create a pet", "Info for a specific pet"}));
    EXPECT_EQ(onDisk(pets->id), pets->toJson());

    // A pasted document keeps its own title; nothing is downloaded.
    questions_.clear();
    out = tool("import_openapi", {{"spec", petstore_}});
    ASSERT_FALSE(out.isError) << out.text;
    EXPECT_EQ(out.value["name"], "Swagger Petstore");
    EXPECT_EQ(questions_, std::vector<std::string>{"import_openapi: Importar \"Swagger Petstore\" desde OpenAPI: 3 request(s)"});
    EXPECT_EQ(downloads_.load(), 1);

    // Failures: none creates a collection; those before the question ask nothing.
    questions_.clear();
    const size_t collections = collectionCount();
    const std::string commitBase = gitChanges();
    struct Case {
        Json args;
        std::string text;
        int downloads;  // requests the server saw for this call
        bool asks = false;
    };
    const std::vector<Case> cases = {
        {{{"spec", petstore_}, {"url", url}}, "Manda \"spec\" O \"url\", no las dos.", 0},
        {Json::object(), "Falta el spec: manda \"url\" (lo descarga el servidor, mejor para specs grandes) o \"spec\" con el JSON/YAML pegado.", 0},
        {{{"spec", "   "}, {"url", "   "}}, "Falta el spec: manda \"url\" (lo descarga el servidor, mejor para specs grandes) o \"spec\" con el JSON/YAML pegado.", 0},
        {{{"spec", "openapi: 3.0.0\ninfo: {title: x}\n"}}, "No se pudo leer el spec: ¿es OpenAPI/Swagger válido (JSON o YAML)?", 0},
        {{{"url", "ftp://127.0.0.1/spec.yaml"}},
         "Solo se admite http/https (llegó \"ftp\"). Para un archivo local, pégalo en \"spec\".", 0},
        {{{"url", specServer_.url("/missing.yaml")}},
         "La descarga devolvió 404. ¿La URL apunta al spec (no a la documentación en HTML)?", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump().substr(0, 200));
        const int before = downloads_.load();
        out = tool("import_openapi", c.args);
        EXPECT_TRUE(out.isError);
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(downloads_.load() - before, c.downloads);
    }
    EXPECT_TRUE(questions_.empty());

    decision_ = McpDecision::deny;
    out = tool("import_openapi", {{"url", url}});
    EXPECT_EQ(out.text, "El usuario no autorizó la importación.");
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_EQ(collectionCount(), collections);
    EXPECT_EQ(gitChanges(), commitBase);
}

// An import whose write fails part-way (here the per-user secrets file cannot be written, after
// the collection's folder was made) leaves nothing behind: nothing in the tree, no folder or file
// in the workspace. Written again, the same import lands whole.
TEST_F(McpImportTest, SdkClientFailedImportLeavesNothingBehind) {
    if (QStandardPaths::findExecutable("node").isEmpty()) GTEST_SKIP() << "node is not installed";
    const auto listing = [this] {
        std::string out;
        for (const QString& name : QDir(QString::fromStdString(root_.path() + "/collections"))
                                       .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            out += name.toStdString() + "\n";
        return out;
    };
    const std::string before = listing();
    const size_t collections = collectionCount();
    const Json calls = Json::array({Json{{"name", "import_openapi"}, {"arguments", {{"spec", petstore_}, {"name", "Pets"}}}}});
    Json seen;
    {
        const auto blocked = test::WriteBlock::file(data_.dataDir() + "/secrets.json");
        seen = test::runSdkTokenClient(server_, calls);
    }
    ASSERT_FALSE(seen.contains("error")) << seen.dump();
    ASSERT_EQ(seen["calls"].size(), 1u);
    EXPECT_TRUE(seen["calls"][0]["isError"].get<bool>()) << seen.dump();
    EXPECT_FALSE(seen["calls"][0]["text"].get<std::string>().empty());
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_EQ(collectionCount(), collections);
    EXPECT_EQ(collectionNamed("Pets"), nullptr);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(gitChanges(), "");

    seen = test::runSdkTokenClient(server_, calls);
    ASSERT_FALSE(seen.contains("error")) << seen.dump();
    ASSERT_FALSE(seen["calls"][0]["isError"].get<bool>()) << seen.dump();
    const Collection* pets = collectionNamed("Pets");
    ASSERT_NE(pets, nullptr);
    EXPECT_EQ(Json::parse(seen["calls"][0]["text"].get<std::string>())["requests"], 3);
    EXPECT_EQ(onDisk(pets->id), pets->toJson());
}

// import_curl's checks: what fails before the question asks nothing; a folder that does not
// exist fails after it and creates nothing.
TEST_F(McpImportTest, CurlChecksAndTheFolderAfterTheQuestion) {
    const std::string command = "curl -X POST http://127.0.0.1:9/orders -d 'a=1'";
    struct Case {
        Json args;
        std::string text;
        size_t questions;
    };
    const std::vector<Case> cases = {
        {{{"collectionId", shopId_}, {"curl", "wget http://127.0.0.1/"}}, "Eso no parece un comando cURL válido.", 0},
        {{{"collectionId", shopId_}}, "Eso no parece un comando cURL válido.", 0},
        {{{"collectionId", shopId_}, {"curl", "curl -X POST"}}, "Eso no parece un comando cURL válido.", 0},
        // The agent's command is never a way to read the user's files.
        {{{"collectionId", shopId_}, {"curl", "curl -d @/etc/hostname http://127.0.0.1:9/x"}},
         "Eso no parece un comando cURL válido.", 0},
        {{{"collectionId", "nope"}, {"curl", command}}, "No se encontró la colección", 0},
        {{{"collectionId", shopId_}, {"curl", command}, {"folder", "Nope"}}, "No existe la carpeta \"Nope\" en \"Shop\".", 1},
        {{{"collectionId", shopId_}, {"curl", command}, {"folder", "Users / Nope"}},
         "No existe la carpeta \"Users / Nope\" en \"Shop\".", 1},
    };
    const Json before = shop().toJson();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        questions_.clear();
        const auto out = tool("import_curl", c.args);
        EXPECT_TRUE(out.isError);
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(questions_.size(), c.questions);
    }
    EXPECT_EQ(shop().toJson(), before);
    EXPECT_EQ(gitChanges(), "");

    questions_.clear();
    decision_ = McpDecision::deny;
    auto out = tool("import_curl", {{"collectionId", shopId_}, {"curl", command}});
    EXPECT_EQ(out.text, "El usuario no autorizó crear la request.");
    EXPECT_EQ(questions_, std::vector<std::string>{"import_curl: Crear \"Importada de cURL\" (POST) desde cURL en \"Shop\""});
    EXPECT_EQ(gitChanges(), "");

    // The collection deleted while the question is open: the request goes nowhere.
    decision_ = McpDecision::allowOnce;
    duringQuestion_ = [this] { EXPECT_TRUE(state_.deleteCollection(shop()).ok()); };
    out = tool("import_curl", {{"collectionId", shopId_}, {"curl", command}});
    EXPECT_EQ(out.text, "No se encontró la colección");
    EXPECT_EQ(state_.collectionById(shopId_), nullptr);
    EXPECT_EQ(gitChanges().find("??"), std::string::npos) << gitChanges();
}

// What a request sends, in the parts both senders must agree on.
struct CurlSeenParts {
    std::string method, target, body;
    std::map<std::string, std::string> headers;
    bool operator==(const CurlSeenParts&) const = default;
};

std::ostream& operator<<(std::ostream& os, const CurlSeenParts& p) {
    os << p.method << " " << p.target << " [" << p.body << "]";
    for (const auto& [k, v] : p.headers) os << " " << k << "=" << v;
    return os;
}

CurlSeenParts curlSeenParts(const test::EchoServer::Seen& seen, const std::vector<std::string>& names) {
    CurlSeenParts out{seen.method, seen.target, seen.body, {}};
    for (const auto& [key, value] : seen.headers)
        for (const std::string& name : names)
            if (toLowerAscii(key) == name) out.headers[name] = value;
    return out;
}

// Through the SDK client: imported commands are stored where asked and, sent, reach the server
// as the real curl sends the same command line.
TEST_F(McpImportTest, SdkClientImportedCurlSendsWhatCurlSends) {
    const QString bash = QStandardPaths::findExecutable("bash");
    if (QStandardPaths::findExecutable("curl").isEmpty() || bash.isEmpty()) GTEST_SKIP() << "curl or bash not installed";
    test::EchoServer echo;
    ASSERT_TRUE(echo.start());
    const std::string base = "http://127.0.0.1:" + std::to_string(echo.port());
    struct Case {
        std::string curl;
        Json extra;                      // name and folder
        std::string folder;              // where the request is expected ("" for the top level)
        std::string name;
        std::string method;
        std::vector<std::string> extraHeaders;  // compared besides the body headers and authorization
    };
    const std::vector<Case> cases = {
        {"curl -X POST '" + base + "/orders?src=cli' -H 'Content-Type: application/json' -H 'X-Trace: t-1' "
         "-d '{\"qty\":2,\"sku\":\"A-7\"}' -u ana:pw",
         {{"name", "Alta"}, {"folder", "orders"}}, "Orders", "Alta", "POST", {"x-trace"}},
        {"curl -G " + base + "/users/search -d q=ana -d limit=5 -H 'Accept-Language: es'",
         {{"folder", "Users / Admin"}}, "Admin", "Importada de cURL", "GET", {"accept-language"}},
        {"curl --data-urlencode 'nota=hola mundo & más' " + base + "/notes", Json::object(), "", "Importada de cURL", "POST", {}},
        {"curl -X DELETE '" + base + "/items/7' -H 'Authorization: Bearer tok-123'", {{"name", "Borrar"}}, "", "Borrar",
         "DELETE", {}},
    };
    Json calls = Json::array();
    for (const Case& c : cases) {
        Json args = c.extra;
        args["collectionId"] = shopId_;
        args["curl"] = c.curl;
        calls.push_back(Json{{"name", "import_curl"}, {"arguments", args}});
    }
    calls.push_back(Json{{"name", "import_openapi"}, {"arguments", {{"url", specServer_.url("/petstore.yaml")}}}});
    const Json seen = test::runSdkTokenClient(server_, calls);
    ASSERT_EQ(seen["calls"].size(), cases.size() + 1) << seen.dump();
    const Json openapi = Json::parse(seen["calls"][cases.size()]["text"].get<std::string>());
    EXPECT_EQ(openapi["requests"], 3);
    ASSERT_NE(state_.collectionById(openapi.value("collectionId", "")), nullptr);
    EXPECT_EQ(state_.collectionById(openapi["collectionId"].get<std::string>())->name, "Swagger Petstore");

    const Json disk = onDisk();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.curl);
        ASSERT_FALSE(seen["calls"][i]["isError"].get<bool>()) << seen["calls"][i].dump();
        const Json answer = Json::parse(seen["calls"][i]["text"].get<std::string>());
        const std::string requestId = answer["requestId"].get<std::string>();
        auto found = state_.findRequest(shopId_, requestId);
        ASSERT_TRUE(found);
        EXPECT_EQ(answer, (Json{{"collectionId", shopId_}, {"requestId", requestId}, {"method", c.method},
                                {"url", found->item->request->url}}));
        EXPECT_EQ(found->item->name, c.name);
        const std::vector<std::string> path = state_.itemPath(*found->collection, *found->item);
        EXPECT_EQ(path.size() > 1 ? path.back() : std::string(), c.folder);
        EXPECT_NE(disk.dump().find(requestId), std::string::npos);
        EXPECT_EQ(questions_[i], "import_curl: Crear " + inQuotes(c.name) + " (" + c.method + ") desde cURL en \"Shop\"");

        std::vector<std::string> names = {"content-type", "content-length", "authorization"};
        names.insert(names.end(), c.extraHeaders.begin(), c.extraHeaders.end());
        echo.clear();
        const Json sent = test::runTask(state_.executeForMcp(*found->collection, *found->item));
        EXPECT_EQ(sent["status"], 200) << sent.dump();
        const std::vector<test::EchoServer::Seen> byTolvex = echo.seen();
        ASSERT_EQ(byTolvex.size(), 1u);

        echo.clear();
        QProcess shell;
        QTemporaryDir home;
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("HOME", home.path());  // no ~/.curlrc of the machine's
        shell.setProcessEnvironment(env);
        shell.start(bash, {"-c", QString::fromStdString(c.curl)});
        ASSERT_TRUE(shell.waitForFinished(30000));
        ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        const std::vector<test::EchoServer::Seen> byCurl = echo.seen();
        ASSERT_EQ(byCurl.size(), 1u);
        EXPECT_EQ(curlSeenParts(byTolvex[0], names), curlSeenParts(byCurl[0], names));
    }
}

}  // namespace
}  // namespace tolvex
