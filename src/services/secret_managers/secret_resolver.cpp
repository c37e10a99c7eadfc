/*
 * Turns secret references into values, asking HashiCorp Vault, AWS or Azure according to each
 * source's type. The resolver skips keys already in the cache, hands each other reference to uno,
 * stores what comes back and collects failures to raise together at the end. Each provider path
 * checks its options and environment variables first, then builds its request, awaits
 * fetchSecretJson and picks the text out of the answer. Azure needs a login before the secret, and
 * its tokens are kept per tenant across references. The coroutines use the resolver's members
 * after waiting, so the resolver must outlive them.
 */
#include "services/secret_managers/secret_resolver.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include "core/clock.h"
#include "core/text_util.h"
#include "core/url.h"
#include "models/model_json.h"
#include "services/http/http_service.h"
#include "services/secret_managers/aws_sigv4.h"

namespace tolvex {

namespace {

// An empty variable is refused like a missing one, so the user reads its name instead of an
// authentication error from the provider.
std::string pideEnv(const SecretResolver::EnvFn& env, const std::string& name) {
    auto value = env(name);
    if (!value || value->empty()) throw SecretFetchError("falta la variable de entorno " + name);
    return *value;
}

// opt gives an empty string both for an absent option and for an empty one, so one test covers
// both.
std::string requiredOption(const VaultRef& ref, const std::string& key) {
    std::string value = ref.source.opt(key);
    if (value.empty()) throw SecretFetchError("el source " + inQuotes(ref.source.id) + " no tiene " + key);
    return value;
}

[[noreturn]] void missingField(const std::string& field) {
    throw SecretFetchError("el secreto no tiene el campo " + inQuotes(field));
}

// A key/value secret: the named field; without one, "value" or the only entry.
std::string campoDe(const Json& secret, const VaultRef& ref) {
    // A named field wins over the defaults below, and a null one counts as missing.
    if (!ref.field.empty()) {
        const Json& v = jsonMember(secret, ref.field);
        if (v.is_null()) missingField(ref.field);
        return jsonText(v);
    }
    // {"value":"x","user":"y"} gives x, and {"password":"p"} gives p as the only entry. Two
    // entries without "value" are ambiguous and raise an error listing the names, as does an empty
    // object with a count of 0. The contains test must come first, since the const operator[] may
    // not be asked for an absent key.
    if (secret.contains("value")) return jsonText(secret["value"]);
    if (secret.size() == 1) return jsonText(secret.begin().value());
    std::string keys;
    for (auto it = secret.begin(); it != secret.end(); ++it) keys += (keys.empty() ? "" : ", ") + it.key();
    throw SecretFetchError("el secreto tiene " + std::to_string(secret.size()) + " campos (" + keys +
                           "): elige con #campo");
}

// A text secret: the whole text, or one field of the JSON object it holds.
std::string campoDeTexto(const std::string& text, const VaultRef& ref) {
    // Without a field the text is returned unchanged, even when it happens to be JSON.
    if (ref.field.empty()) return text;
    const auto decoded = tryDecode(text);
    if (!decoded) throw SecretFetchError("se pidió #" + ref.field + " pero el secreto no es JSON");
    const Json& v = jsonMember(*decoded, ref.field);
    if (v.is_null()) missingField(ref.field);
    return jsonText(v);
}

// "expires_in" as a number or as decimal text.
std::optional<std::int64_t> lifetimeSeconds(const Json& value) {
    // Both 3600 and "3600" give 3600; text that is not a whole number, null or another type gives
    // none.
    if (value.is_number()) return truncatedInt(value);
    if (!value.is_string()) return std::nullopt;
    bool ok = false;
    const qlonglong n = QString::fromStdString(value.get<std::string>()).toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(n) : std::nullopt;
}

std::string withoutTrailingSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

QCoro::Task<std::string> hashicorp(VaultRef ref, SecretResolver::EnvFn env, std::shared_ptr<CancelSignal> cancel) {
    std::string url = withoutTrailingSlashes(requiredOption(ref, "url"));
    const std::string token = pideEnv(env, "VAULT_TOKEN");
    const std::string mount = ref.source.opt("mount", "secret");
    const std::string ns = ref.source.opt("namespace");
    // A "?" or "#" in the base would turn the path appended below into part of a query or
    // fragment.
    if (url.find_first_of("?#") != std::string::npos)
        throw SecretFetchError("el source " + inQuotes(ref.source.id) + " tiene una url con consulta o fragmento");

    SecretHttpCall call;
    call.url = url + "/v1/" + encodePathSegments(mount, "mount") + "/data/" + encodePathSegments(ref.secretId, "secret id");
    call.headers = {{"X-Vault-Token", token}};
    if (!ns.empty()) call.headers.emplace_back("X-Vault-Namespace", ns);
    const Json answer = co_await fetchSecretJson(std::move(call), cancel);
    // KV v2 wraps the secret twice: the outer data holds the entries in an inner data, beside
    // their metadata.
    const Json& secret = jsonMember(jsonMember(answer, "data"), "data");
    if (!secret.is_object()) throw SecretFetchError("la respuesta no trae data.data (¿KV v2?)");
    co_return campoDe(secret, ref);
}

QCoro::Task<std::string> aws(VaultRef ref, SecretResolver::EnvFn env, SecretEndpoints endpoints,
                             std::shared_ptr<CancelSignal> cancel) {
    // The region becomes part of the host name, so it is checked before any address is built from
    // it.
    const std::string region = checkedAwsRegion(ref.source.id, requiredOption(ref, "region"));
    const std::string accessKey = pideEnv(env, "AWS_ACCESS_KEY_ID");
    const std::string secretKey = pideEnv(env, "AWS_SECRET_ACCESS_KEY");
    // The session token is optional: missing and empty both become "", which leaves it out of the
    // signature and the headers alike.
    const std::string sessionToken = env("AWS_SESSION_TOKEN").value_or("");

    const std::string base = withoutTrailingSlashes(endpoints.aws(region));
    const QUrl baseUrl(QString::fromStdString(base));
    std::string host = baseUrl.host().toStdString();
    if (baseUrl.port() != -1 && baseUrl.port() != 443) host += ":" + std::to_string(baseUrl.port());

    // Serialised once, since the signature covers these exact bytes and the same string is sent
    // below.
    const std::string body = compactJson(Json{{"SecretId", ref.secretId}});
    std::map<std::string, std::string> signedHeaders{{"host", host},
                                                     {"content-type", "application/x-amz-json-1.1"},
                                                     {"x-amz-target", "secretsmanager.GetSecretValue"}};
    const SigV4Firma firma = firmarSigV4(SigV4Entrada{
        .accessKeyId = accessKey,
        .now = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs()),
        .headers = signedHeaders,
        .payload = body,
        .region = region,
        .secretAccessKey = secretKey,
        .sessionToken = sessionToken.empty() ? std::nullopt : std::optional<std::string>(sessionToken),
    });

    SecretHttpCall call;
    call.method = "POST";
    // The signature is made for the path "/", so the URL must end in exactly that.
    call.url = base + "/";
    // Repeats the signed headers with the same values; changing one here without changing
    // signedHeaders would invalidate the signature. The date comes from the signer, as a second
    // reading of the clock could differ.
    call.headers = {{"host", host},
                    {"content-type", "application/x-amz-json-1.1"},
                    {"x-amz-target", "secretsmanager.GetSecretValue"},
                    {"x-amz-date", firma.xAmzDate}};
    if (!sessionToken.empty()) call.headers.emplace_back("x-amz-security-token", sessionToken);
    call.headers.emplace_back("authorization", firma.authorization);
    call.body = body;
    const Json answer = co_await fetchSecretJson(std::move(call), cancel);
    const Json& secretString = jsonMember(answer, "SecretString");
    if (!secretString.is_string()) throw SecretFetchError("el secreto no tiene SecretString (¿binario?)");
    co_return campoDeTexto(secretString.get<std::string>(), ref);
}

}  // namespace

// The base class is initialised before the member, so the lambda reads the lines before they are
// moved into fallos.
SecretResolveException::SecretResolveException(std::vector<std::string> lines)
    : std::runtime_error([&lines] {
          std::string text = "No se pudieron resolver " + std::to_string(lines.size()) + " secreto(s) externos:\n";
          for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + std::string("  · ") + lines[i];
          return text;
      }()),
      fallos(std::move(lines)) {}

SecretEndpoints SecretEndpoints::publicHosts() {
    return SecretEndpoints{
        .aws = [](const std::string& region) {
            // The China partition has a domain of its own.
            const std::string domain = region.rfind("cn-", 0) == 0 ? "amazonaws.com.cn" : "amazonaws.com";
            return "https://secretsmanager." + region + "." + domain;
        },
        .azureLogin = "https://login.microsoftonline.com",
        .azureVault = [](const std::string& vault) { return "https://" + vault + ".vault.azure.net"; },
        .azureResource = "https://vault.azure.net",
    };
}

std::string checkedAwsRegion(const std::string& sourceId, const std::string& region) {
    // At least one hyphen is required, so "eu-west-1" passes while "us" and "eu--west" fail. Upper
    // case fails too, as the pattern is case-sensitive.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)+$"));
    if (region.size() > 40 || !pattern.match(QString::fromStdString(region)).hasMatch())
        throw SecretFetchError("el source " + inQuotes(sourceId) + " tiene una region inválida " + inQuotes(region));
    return region;
}

std::string checkedAzureVault(const std::string& sourceId, const std::string& vault) {
    // The lookahead refuses a hyphen followed by another, so "my-vault" passes and "my--vault"
    // fails. The pattern alone would accept two characters, so the length is tested separately.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z](?:[A-Za-z0-9]|-(?!-))*[A-Za-z0-9]$"));
    if (vault.size() < 3 || vault.size() > 24 || !pattern.match(QString::fromStdString(vault)).hasMatch())
        throw SecretFetchError("el source " + inQuotes(sourceId) + " tiene un vault inválido " + inQuotes(vault));
    return vault;
}

SecretResolver::SecretResolver(EnvFn env) : env_(std::move(env)), endpoints_(SecretEndpoints::publicHosts()) {
    // The default nullptr makes an empty function, which is replaced here so that later code can
    // call env_ without a test.
    if (!env_) {
        env_ = [](const std::string& name) -> std::optional<std::string> {
            const QByteArray value = qgetenv(name.c_str());
            if (value.isEmpty()) return std::nullopt;
            return value.toStdString();
        };
    }
}

SecretResolver::~SecretResolver() = default;

QCoro::Task<VarMap> SecretResolver::resolver(std::vector<VaultRef> refs, std::shared_ptr<CancelSignal> cancel) {
    std::vector<std::string> failures;
    for (const VaultRef& ref : refs) {
        const std::string key = ref.clave();
        // Looked up anew for each reference, so a key repeated in refs is fetched once if the
        // first try succeeds. A failed key is not remembered and is tried again.
        if (cache_.count(key)) continue;
        try {
            std::string value = co_await uno(ref, cancel);
            cache_[key] = std::move(value);
        } catch (const std::exception& e) {
            // Catches every standard exception, not just SecretFetchError, so one bad reference
            // adds a line and the loop goes on.
            failures.push_back("vault:" + key + " — " + e.what());
        }
    }
    if (!failures.empty()) throw SecretResolveException(std::move(failures));
    // A copy: QCoro moves from a non-const lvalue given to co_return, which would empty the cache.
    VarMap copy = cache_;
    co_return copy;
}

QCoro::Task<std::string> SecretResolver::uno(VaultRef ref, std::shared_ptr<CancelSignal> cancel) {
    if (cancel && cancel->cancelled) throw SecretFetchError("envío cancelado");
    // Refers into ref, which the branches below move away. That holds because each branch compares
    // first and then leaves with co_return.
    const std::string& type = ref.source.type;
    if (type == "hashicorp") co_return co_await hashicorp(std::move(ref), env_, std::move(cancel));
    if (type == "aws") co_return co_await aws(std::move(ref), env_, endpoints_, std::move(cancel));
    // parseVaultSources admits just the three known types, so another one can come only from a
    // reference built in some other way.
    if (type != "azure") throw SecretFetchError("type imposible: " + type);

    const std::string vault = checkedAzureVault(ref.source.id, requiredOption(ref, "vault"));
    const std::string tenant = pideEnv(env_, "AZURE_TENANT_ID");
    const std::string clientId = pideEnv(env_, "AZURE_CLIENT_ID");
    const std::string clientSecret = pideEnv(env_, "AZURE_CLIENT_SECRET");
    const SecretEndpoints endpoints = endpoints_;  // a test may swap them while this call waits

    // Tokens are renewed a minute before their stated end; a token that outlives the run of a
    // long session would otherwise fail every later fetch.
    const auto held = azureTokens_.find(tenant);
    // A token with expiresAtMs 3600000 is reused while the clock is below 3540000. One without a
    // stated lifetime always counts as fresh, and one that lives 60 seconds or less is never
    // reused.
    const bool fresh = held != azureTokens_.end() &&
                       (!held->second.expiresAtMs || Clock::instance().nowMs() < *held->second.expiresAtMs - 60'000);
    std::string token;
    if (fresh) {
        token = held->second.token;
    } else {
        SecretHttpCall login;
        login.method = "POST";
        login.url = withoutTrailingSlashes(endpoints.azureLogin) + "/" + encodePathSegment(tenant, "AZURE_TENANT_ID") +
                    "/oauth2/v2.0/token";
        login.headers = {{"content-type", "application/x-www-form-urlencoded"}};
        // The values are form-encoded because a "&", "=" or "+" in a client secret would otherwise
        // change the fields.
        login.body = "grant_type=client_credentials&client_id=" + formEncode(clientId) +
                     "&client_secret=" + formEncode(clientSecret) +
                     "&scope=" + formEncode(endpoints.azureResource + "/.default");
        // Read before the request goes out, so time spent waiting makes the computed expiry early,
        // not late.
        const std::int64_t askedAt = Clock::instance().nowMs();
        const Json answer = co_await fetchSecretJson(std::move(login), cancel);
        token = jsonText(jsonMember(answer, "access_token"));
        if (token.empty()) throw SecretFetchError("Azure no devolvió access_token");
        AzureToken entry{.token = token, .expiresAtMs = std::nullopt};
        // Asked at 1000000 with 3600 seconds, the token expires at 4600000. A zero, negative or
        // unreadable lifetime leaves the expiry unset.
        if (const auto seconds = lifetimeSeconds(jsonMember(answer, "expires_in")); seconds && *seconds > 0)
            entry.expiresAtMs = askedAt + *seconds * 1000;
        // Stored before the secret is requested, so a failed secret fetch still leaves the token
        // for the next reference of this tenant.
        azureTokens_[tenant] = std::move(entry);
    }

    SecretHttpCall get;
    // Slashes in the id stay separators, which lets a reference name a version as "name/version".
    // A "?" in the id is encoded and cannot disturb the query that follows.
    get.url = withoutTrailingSlashes(endpoints.azureVault(vault)) + "/secrets/" +
              encodePathSegments(ref.secretId, "secret id") + "?api-version=7.4";
    get.headers = {{"authorization", "Bearer " + token}};
    const Json answer = co_await fetchSecretJson(std::move(get), cancel);
    const Json& value = jsonMember(answer, "value");
    if (!value.is_string()) throw SecretFetchError("la respuesta no trae value");
    co_return campoDeTexto(value.get<std::string>(), ref);
}

}  // namespace tolvex
