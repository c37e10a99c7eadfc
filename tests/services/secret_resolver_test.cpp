/*
 * Drives the secret resolver against a loopback HTTP server that plays three secret managers, then
 * checks the values, the failure texts and the requests sent. A test writes references as text.
 * The fixture parses them against its sources, and a coroutine awaits the resolver and stores
 * either values or failures for the assertions. Environment variables come from a map in the
 * fixture and time from a fake clock, so a test can change credentials or pass a deadline between
 * two calls. The server records each request it handles before answering, which lets tests prove
 * that a cached or refused reference sent nothing.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/json.h"
#include "models/model_json.h"
#include "services/http/http_service.h"
#include "services/secret_managers/aws_sigv4.h"
#include "services/secret_managers/secret_resolver.h"
#include "support/fake_clock.h"
#include "support/loopback_server.h"
#include "support/run_task.h"
#include "support/wait.h"

using namespace tolvex;

namespace {

// A copy of one request, so assertions can read it after the server's handler has returned.
struct ResolverSeen {
    std::string method;
    std::string target;
    httplib::Headers headers;
    std::string body;

    // An absent header reads as an empty string, which is how the tests assert that one was not
    // sent. httplib compares header names without regard to case.
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

void json(httplib::Response& res, const Json& value) { res.set_content(compactJson(value), "application/json"); }

// Small stand-ins for the three managers on one loopback server.
class FakeManagers {
public:
    // Handlers are registered before the server starts, and they run on server threads, so what
    // they share with the test is either atomic or held under the mutex.
    FakeManagers() {
        auto& s = server.server();
        s.Get(R"(/v1/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            // Recording comes before the token check, so refused requests count in seen() too.
            record(req);
            if (req.get_header_value("X-Vault-Token") != "vt") {
                res.status = 403;
                // Two lines on purpose: the resolver's error may quote just the first.
                res.set_content("permission denied\nsecond line", "text/plain");
                return;
            }
            if (req.path == "/v1/secret/data/stall") return stallUntilReleased(res);
            // KV v2 nests the fields under data.data. The "old" secret below has one data level,
            // and "html" answers 200 with a body that is not JSON.
            if (req.path == "/v1/secret/data/db") return json(res, {{"data", {{"data", {{"user", "u"}, {"password", "p"}}}}}});
            if (req.path == "/v1/secret/data/single") return json(res, {{"data", {{"data", {{"only", 42}}}}}});
            if (req.path == "/v1/secret/data/old") return json(res, {{"data", {{"user", "u"}}}});
            if (req.path == "/v1/secret/data/html") return res.set_content("<html>", "text/html");
            if (req.path == "/v1/kv/team/data/app/api") return json(res, {{"data", {{"data", {{"value", "v1"}}}}}});
            res.status = 404;
            res.set_content("{\"errors\":[]}", "application/json");
        });
        s.Post("/", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            const std::string id = jsonText(Json::parse(req.body).value("SecretId", Json()));
            if (id == "plain") return json(res, {{"Name", id}, {"SecretString", "plain text"}});
            if (id == "json") return json(res, {{"SecretString", R"({"user":"u","pw":"p"})"}});
            if (id == "binary") return json(res, {{"SecretBinary", "AAE="}});
            res.status = 400;
            res.set_content("{\"__type\":\"ResourceNotFoundException\"}", "application/x-amz-json-1.1");
        });
        s.Post(R"(/([^/]+)/oauth2/v2\.0/token)", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // Tokens are numbered by call, AT1 then AT2, so a test can tell a reused token from a
            // renewed one.
            ++tokenCalls;
            json(res, {{"token_type", "Bearer"}, {"expires_in", 3599}, {"access_token", "AT" + std::to_string(tokenCalls)}});
        });
        s.Get(R"(/secrets/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // Any issued token is accepted, even an earlier one. Which token was sent has to be
            // checked in the recorded header.
            if (req.get_header_value("authorization").rfind("Bearer AT", 0) != 0) {
                res.status = 401;
                return;
            }
            if (req.path == "/secrets/api") return json(res, {{"value", "azval"}, {"id", "x"}});
            if (req.path == "/secrets/cfg") return json(res, {{"value", R"({"k":"kv"})"}});
            // Other names get a 200 answer without a value field, which exercises the
            // missing-value error rather than an HTTP one.
            json(res, {{"id", "no value"}});
        });
        // A constructor cannot use the ASSERT macros, because they return from the function, so a
        // failed start is reported without stopping here.
        EXPECT_TRUE(server.start());
    }
    // Releases a handler still parked in stallUntilReleased before stopping the server; otherwise
    // its thread would go on waiting for released_.
    ~FakeManagers() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
        server.stop();
    }

    // Returns a copy made under the lock, since server threads may still be appending.
    std::vector<ResolverSeen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(server.port()); }

    test::LoopbackServer server;
    std::atomic<int> tokenCalls{0};
    std::atomic<int> stalled{0};

private:
    void record(const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.target, req.headers, req.body});
    }
    // The request is already recorded when stalled goes up, so a test that sees stalled == 1 knows
    // the call has arrived. The wait tests released_, so a release that comes first is not missed.
    void stallUntilReleased(httplib::Response& res) {
        ++stalled;
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return released_; });
        json(res, {{"data", {{"data", {{"value", "late"}}}}}});
    }

    // Guards released_ and seen_; the two counters above are atomic and need no lock.
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    std::vector<ResolverSeen> seen_;
};

// Holds values on success, or failures and text when SecretResolveException was thrown. done is
// set last in both cases.
struct ResolveOutcome {
    std::optional<VarMap> values;
    std::vector<std::string> failures;
    std::string text;
    bool done = false;
};

// References and the cancel signal are taken by value, so the coroutine frame owns them across
// suspension. The resolver and out are raw pointers and must outlive the task.
QCoro::Task<void> collect(SecretResolver* resolver, std::vector<VaultRef> refs, std::shared_ptr<CancelSignal> cancel,
                          ResolveOutcome* out) {
    try {
        out->values = co_await resolver->resolver(std::move(refs), std::move(cancel));
    } catch (const SecretResolveException& e) {
        out->failures = e.fallos;
        out->text = e.what();
    }
    out->done = true;
}

class SecretResolverTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so env and the running server exist before the
    // resolver and before base() is read here.
    SecretResolverTest()
        : resolver([this](const std::string& name) -> std::optional<std::string> {
              // Looked up at each call, so a test can edit env halfway through. An empty value
              // counts as unset.
              auto it = env.find(name);
              if (it == env.end() || it->second.empty()) return std::nullopt;
              return it->second;
          }) {
        SecretEndpoints endpoints = SecretEndpoints::publicHosts();
        const std::string base = fakes.base();
        // All regions lead to the loopback server, yet the region name still has to pass its check
        // before a request goes out.
        endpoints.aws = [base](const std::string&) { return base; };
        endpoints.azureLogin = base;
        // The trailing slash here and the double one on the hv source check that joining leaves a
        // single slash: the recorded target is /secrets/api, not //secrets/api.
        endpoints.azureVault = [base](const std::string&) { return base + "/"; };
        resolver.setEndpointsForTests(endpoints);
        std::vector<std::string> errors;
        // The bad region and the plain http address parse without errors; both are refused later,
        // when a reference uses them. hv gives no mount and ends up under "secret", while hk has a
        // mount containing a slash.
        sources = parseVaultSources(
            compactJson(Json{{"sources",
                              {{{"id", "hv"}, {"type", "hashicorp"}, {"url", base + "//"}},
                               {{"id", "hk"}, {"type", "hashicorp"}, {"url", base}, {"mount", "kv/team"}, {"namespace", "ns1"}},
                               {{"id", "aws"}, {"type", "aws"}, {"region", "eu-west-1"}},
                               {{"id", "bad-region"}, {"type", "aws"}, {"region", "evil.example/x"}},
                               {{"id", "az"}, {"type", "azure"}, {"vault", "mi-keyvault"}},
                               {{"id", "plain"}, {"type", "hashicorp"}, {"url", "http://example.com"}}}}}),
            errors);
        EXPECT_TRUE(errors.empty());
    }

    // Reads the current sources, so a test that replaces them affects later calls.
    std::vector<VaultRef> refs(const std::string& text) { return refsExternas({text}, sources); }

    ResolveOutcome resolve(const std::string& text, std::shared_ptr<CancelSignal> cancel = nullptr) {
        ResolveOutcome out;
        test::runTask(collect(&resolver, refs(text), std::move(cancel), &out));
        return out;
    }

    // The value of one reference, or its failure line without the "vault:<key> — " head.
    std::string one(const std::string& inside) {
        // The reference is parsed again below to get its key, for example "hv/db#password", which
        // indexes the values and also forms the head of the failure line.
        const ResolveOutcome out = resolve("{{vault:" + inside + "}}");
        if (out.values) return out.values->at(refs("{{vault:" + inside + "}}").at(0).clave());
        EXPECT_EQ(out.failures.size(), 1u);
        const std::string line = out.failures.at(0);
        const std::string head = "vault:" + refs("{{vault:" + inside + "}}").at(0).clave() + " — ";
        EXPECT_EQ(line.rfind(head, 0), 0u) << line;
        return "ERR " + line.substr(head.size());
    }

    // Declared first, so it outlives the server and the resolver.
    test::FakeClock clock;
    FakeManagers fakes;
    std::map<std::string, std::string> env{{"VAULT_TOKEN", "vt"},
                                           {"AWS_ACCESS_KEY_ID", "AKID"},
                                           {"AWS_SECRET_ACCESS_KEY", "SECRET"},
                                           {"AZURE_TENANT_ID", "tenant-1"},
                                           {"AZURE_CLIENT_ID", "cid"},
                                           {"AZURE_CLIENT_SECRET", "c&s"}};
    SecretResolver resolver;
    std::vector<VaultSource> sources;
};

TEST_F(SecretResolverTest, HashiCorpValuesFieldsAndFailures) {
    struct Case {
        const char* ref;
        const char* expected;
    };
    // Without a #field, a secret with one field yields that field, so "single" gives 42 as text,
    // while "db" has two and must name the choice.
    const std::vector<Case> cases{
        {"hv/db#password", "p"},
        {"hv/db", "ERR el secreto tiene 2 campos (user, password): elige con #campo"},
        {"hv/db#nope", "ERR el secreto no tiene el campo \"nope\""},
        {"hv/single", "42"},
        {"hv/old", "ERR la respuesta no trae data.data (¿KV v2?)"},
        {"hk/app/api", "v1"},
        {"hv/missing", "ERR HTTP 404: {\"errors\":[]}"},
        {"plain/x", "ERR dirección rechazada http://example.com/v1/secret/data/x: se exige https (http solo hacia loopback)"},
    };
    for (const auto& c : cases) EXPECT_EQ(one(c.ref), c.expected) << c.ref;

    // Only the start is compared, because the rest of the message is the JSON library's wording.
    EXPECT_EQ(one("hv/html").rfind("ERR [json.exception.parse_error", 0), 0u);
    const auto seen = fakes.seen();
    const auto kv = std::find_if(seen.begin(), seen.end(), [](const ResolverSeen& s) { return s.target == "/v1/kv/team/data/app/api"; });
    ASSERT_NE(kv, seen.end());
    EXPECT_EQ(kv->header("X-Vault-Namespace"), "ns1");
    // The first request came from hv, which sets no namespace, so the header must be absent.
    EXPECT_EQ(seen.front().header("X-Vault-Namespace"), "");
}

TEST_F(SecretResolverTest, AForbiddenAnswerShowsOnlyItsFirstLine) {
    env["VAULT_TOKEN"] = "wrong";
    EXPECT_EQ(one("hv/db#password"), "ERR HTTP 403: permission denied");
    // The same reference gives a new error after the variable goes, so the earlier failure was not
    // cached.
    env.erase("VAULT_TOKEN");
    EXPECT_EQ(one("hv/db#password"), "ERR falta la variable de entorno VAULT_TOKEN");
}

TEST_F(SecretResolverTest, SecretIdsArePathSegmentsThatCannotLeaveTheEngine) {
    // "#d" is split off as the field, and the rest is encoded as one segment. An unencoded "?"
    // would start a query and ask for a different secret.
    EXPECT_EQ(one("hv/a b?c#d"), "ERR HTTP 404: {\"errors\":[]}");
    EXPECT_EQ(fakes.seen().back().target, "/v1/secret/data/a%20b%3Fc");
    const size_t before = fakes.seen().size();
    for (const char* ref : {"hv/../../sys/seal", "hv/a//b", "hv/./x", "hv/x/"})
        EXPECT_EQ(one(ref).rfind("ERR secret id inválido", 0), 0u) << ref;
    // An unchanged count shows that these ids were refused before any request.
    EXPECT_EQ(fakes.seen().size(), before);
}

TEST_F(SecretResolverTest, CachesValuesAndReportsEveryFailure) {
    // Four references but three distinct keys. The duplicate is fetched once, while hv/db with and
    // without a field are separate keys and cost one request each, so three requests in all.
    ResolveOutcome first = resolve("{{vault:hv/db#password}} {{vault:hv/db#password}} {{vault:hv/db}} {{vault:hv/old}}");
    EXPECT_FALSE(first.values);
    EXPECT_EQ(first.failures,
              (std::vector<std::string>{
                  "vault:hv/db — el secreto tiene 2 campos (user, password): elige con #campo",
                  "vault:hv/old — la respuesta no trae data.data (¿KV v2?)"}));
    EXPECT_EQ(first.text,
              "No se pudieron resolver 2 secreto(s) externos:\n"
              "  · vault:hv/db — el secreto tiene 2 campos (user, password): elige con #campo\n"
              "  · vault:hv/old — la respuesta no trae data.data (¿KV v2?)");
    // The reference that worked stays cached, fetched once though written twice.
    EXPECT_EQ(resolver.cache(), (VarMap{{"hv/db#password", "p"}}));
    EXPECT_EQ(fakes.seen().size(), 3u);

    // The first reference comes from the cache and the second is fetched, taking the count from 3
    // to 4. The result holds both.
    const ResolveOutcome second = resolve("{{vault:hv/db#password}} {{vault:hk/app/api}}");
    ASSERT_TRUE(second.values);
    EXPECT_EQ(*second.values, (VarMap{{"hk/app/api", "v1"}, {"hv/db#password", "p"}}));
    EXPECT_EQ(resolver.cache(), *second.values);
    EXPECT_EQ(fakes.seen().size(), 4u);

    resolver.limpiarCache();
    EXPECT_TRUE(resolver.cache().empty());
    EXPECT_EQ(one("hv/db#password"), "p");
    EXPECT_EQ(fakes.seen().size(), 5u);
}

TEST_F(SecretResolverTest, AwsSignsTheCallAndReadsSecretString) {
    env["AWS_SESSION_TOKEN"] = "sess";
    EXPECT_EQ(one("aws/plain"), "plain text");
    EXPECT_EQ(one("aws/plain#x"), "ERR se pidió #x pero el secreto no es JSON");
    EXPECT_EQ(one("aws/json#pw"), "p");
    // With no field, the whole SecretString is returned even though it holds two fields, unlike
    // the HashiCorp case.
    EXPECT_EQ(one("aws/json"), R"({"user":"u","pw":"p"})");
    EXPECT_EQ(one("aws/json#nope"), "ERR el secreto no tiene el campo \"nope\"");
    EXPECT_EQ(one("aws/binary"), "ERR el secreto no tiene SecretString (¿binario?)");
    EXPECT_EQ(one("aws/unknown"), "ERR HTTP 400: {\"__type\":\"ResourceNotFoundException\"}");

    const ResolverSeen call = fakes.seen().front();
    EXPECT_EQ(call.body, R"({"SecretId":"plain"})");
    EXPECT_EQ(call.header("x-amz-target"), "secretsmanager.GetSecretValue");
    EXPECT_EQ(call.header("content-type"), "application/x-amz-json-1.1");
    EXPECT_EQ(call.header("x-amz-security-token"), "sess");
    // The port belongs in the host, because the host header is part of what is signed.
    const std::string host = "127.0.0.1:" + std::to_string(fakes.server.port());
    EXPECT_EQ(call.header("host"), host);
    // Signs the recorded body again with the same inputs. The fake clock has not moved since the
    // call, so the date and the signature must match exactly.
    const SigV4Firma expected = firmarSigV4({
        .accessKeyId = "AKID",
        .now = QDateTime::fromMSecsSinceEpoch(clock.nowMs()),
        .headers = {{"host", host},
                    {"content-type", "application/x-amz-json-1.1"},
                    {"x-amz-target", "secretsmanager.GetSecretValue"}},
        .payload = call.body,
        .region = "eu-west-1",
        .secretAccessKey = "SECRET",
        .sessionToken = "sess",
    });
    EXPECT_EQ(call.header("authorization"), expected.authorization);
    EXPECT_EQ(call.header("x-amz-date"), expected.xAmzDate);

    env.erase("AWS_SECRET_ACCESS_KEY");
    // Forces a new fetch, which needs the variable just removed.
    resolver.limpiarCache();
    EXPECT_EQ(one("aws/plain"), "ERR falta la variable de entorno AWS_SECRET_ACCESS_KEY");
}

TEST_F(SecretResolverTest, AzureTokenIsFetchedOncePerTenantAndRenewedWhenItEnds) {
    EXPECT_EQ(one("az/api"), "azval");
    EXPECT_EQ(one("az/cfg#k"), "kv");
    EXPECT_EQ(one("az/cfg#x"), "ERR el secreto no tiene el campo \"x\"");
    EXPECT_EQ(one("az/none"), "ERR la respuesta no trae value");
    // Four references to the same tenant shared one token.
    EXPECT_EQ(fakes.tokenCalls, 1);

    const auto seen = fakes.seen();
    EXPECT_EQ(seen[0].target, "/tenant-1/oauth2/v2.0/token");
    // The "&" in the secret c&s must be sent as %26, or the form body would be split at that
    // point.
    EXPECT_EQ(seen[0].body,
              "grant_type=client_credentials&client_id=cid&client_secret=c%26s&scope=https%3A%2F%2Fvault.azure.net%2F.default");
    EXPECT_EQ(seen[1].target, "/secrets/api?api-version=7.4");
    EXPECT_EQ(seen[1].header("authorization"), "Bearer AT1");

    // Moves 3600 s ahead, one second past the token's 3599 s life. Clearing the values as well
    // makes the next call reach the server and need a token.
    clock.advance(3600'000);
    resolver.limpiarCache();
    EXPECT_EQ(one("az/api"), "azval");
    EXPECT_EQ(fakes.tokenCalls, 2);
    EXPECT_EQ(fakes.seen().back().header("authorization"), "Bearer AT2");

    // The credentials are required even with a token in hand.
    env.erase("AZURE_CLIENT_SECRET");
    resolver.limpiarCache();
    EXPECT_EQ(one("az/api"), "ERR falta la variable de entorno AZURE_CLIENT_SECRET");
}

TEST_F(SecretResolverTest, RegionAndVaultNamesAreCheckedBeforeTheyBecomeHosts) {
    EXPECT_EQ(one("bad-region/x"), "ERR el source \"bad-region\" tiene una region inválida \"evil.example/x\"");
    EXPECT_TRUE(fakes.seen().empty());

    for (const char* region : {"us-east-1", "eu-central-2", "us-gov-west-1", "cn-north-1"})
        EXPECT_NO_THROW(checkedAwsRegion("s", region)) << region;
    // A dot, slash or colon in the region could change the host or port of the address built from
    // it, so such names must throw.
    for (const char* region : {"", "us", "us-east-1.evil.com", "US-EAST-1", "us-east-1/", "us-east-1:443", "us--east-1", "-us-1"})
        EXPECT_THROW(checkedAwsRegion("s", region), SecretFetchError) << region;
    // The accepted lengths run from 3 to 24 characters: "abc" and the 24-character name pass,
    // while "ab" and the 25-character one below fail. Names that start with a digit, end in a
    // hyphen or double one fail too.
    for (const char* vault : {"mi-keyvault", "abc", "a1-b2-c3", "A23456789012345678901234"})
        EXPECT_NO_THROW(checkedAzureVault("s", vault)) << vault;
    for (const char* vault : {"ab", "1abc", "abc-", "a--b", "evil.com#", "a.b.c", "A234567890123456789012345", "ab c"})
        EXPECT_THROW(checkedAzureVault("s", vault), SecretFetchError) << vault;

    // The fixture's redirected endpoints hide the real hosts, so they are checked on a fresh set.
    // China regions use the .com.cn suffix.
    const SecretEndpoints pub = SecretEndpoints::publicHosts();
    EXPECT_EQ(pub.aws("eu-west-1"), "https://secretsmanager.eu-west-1.amazonaws.com");
    EXPECT_EQ(pub.aws("cn-north-1"), "https://secretsmanager.cn-north-1.amazonaws.com.cn");
    EXPECT_EQ(pub.azureVault("mi-keyvault"), "https://mi-keyvault.vault.azure.net");
}

TEST(SecretHttp, OnlyHttpsOrLoopbackHttpCarriesCredentials) {
    struct Case {
        const char* url;
        bool allowed;
    };
    for (const Case& c : std::vector<Case>{{"https://vault.example.com:8200", true},
                                           {"http://127.0.0.1:8200", true},
                                           {"http://127.9.9.9", true},
                                           {"http://localhost:8200/x", true},
                                           {"http://[::1]:8200", true},
                                           {"http://10.0.0.1", false},
                                           {"http://vault.example.com", false},
                                           {"http://127.0.0.1.evil.com", false},
                                           {"ftp://127.0.0.1", false},
                                           {"vault.example.com", false},
                                           {"", false}})
        EXPECT_EQ(secretUrlAllowed(c.url), c.allowed) << c.url;
}

TEST_F(SecretResolverTest, AFetchThatHangsEndsAfterThirtySeconds) {
    ResolveOutcome out;
    auto task = collect(&resolver, refs("{{vault:hv/stall}}"), nullptr, &out);
    // Waits until the server holds the request, so the clock moves while the fetch is in flight.
    // 29,999 ms leaves it pending, and one more reaches the 30,000 ms limit.
    ASSERT_TRUE(test::waitUntil([&] { return fakes.stalled == 1; }));
    clock.advance(29'999);
    EXPECT_FALSE(out.done);
    clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return out.done; }));
    EXPECT_EQ(out.failures,
              (std::vector<std::string>{"vault:hv/stall — tiempo de espera agotado (30 s) esperando a 127.0.0.1"}));
    EXPECT_TRUE(resolver.cache().empty());
}

TEST_F(SecretResolverTest, CancellingTheSendAbortsTheFetchAndSkipsTheRest) {
    auto cancel = std::make_shared<CancelSignal>();
    ResolveOutcome out;
    // The stalled reference comes first, so the second has not been sent when the cancel arrives.
    // It is still reported as cancelled, and the server sees one request.
    auto task = collect(&resolver, refs("{{vault:hv/stall}} {{vault:hv/db#password}}"), cancel, &out);
    ASSERT_TRUE(test::waitUntil([&] { return fakes.stalled == 1; }));
    cancel->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return out.done; }));
    EXPECT_EQ(out.failures, (std::vector<std::string>{"vault:hv/stall — envío cancelado",
                                                      "vault:hv/db#password — envío cancelado"}));
    EXPECT_EQ(fakes.seen().size(), 1u);
    // The callback must be detached once the fetch ends, so a later cancel cannot call into
    // finished work.
    EXPECT_FALSE(cancel->onAbort);
}

TEST_F(SecretResolverTest, AnUnreachableManagerNamesItsHost) {
    int port = 0;
    {
        test::LoopbackServer closed;
        ASSERT_TRUE(closed.start());
        port = closed.port();
    }
    std::vector<std::string> errors;
    sources = parseVaultSources(
        compactJson(Json{{"sources", {{{"id", "gone"}, {"type", "hashicorp"}, {"url", "http://127.0.0.1:" + std::to_string(port)}}}}}),
        errors);
    // The text after the host comes from the failed connection and may vary, so only the start is
    // compared.
    EXPECT_EQ(one("gone/x").rfind("ERR no se pudo conectar a 127.0.0.1: ", 0), 0u);
}

}  // namespace
