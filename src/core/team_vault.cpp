/*
 * Derives keys from a password, seals a map of names and values into a JSON envelope and opens it
 * again. The three asynchronous functions move their arguments into a job on the worker pool and
 * return its future. Sealing takes a key derived earlier and stores its salt and iteration count
 * next to a new nonce. Opening reads them back, derives the key from the password, checks the tag
 * and returns the map with that key, so the next write needs no further derivation.
 */
#include "core/team_vault.h"

#include <QByteArray>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <stdexcept>

#include "core/crypto.h"
#include "core/json.h"
#include "core/openssl_api.h"
#include "core/worker_pool.h"

namespace tolvex {
namespace {

// The key, nonce and tag sizes are part of the format, so changing one makes existing envelopes
// unreadable. The salt size applies only to newly drawn salts.
constexpr int kKeyBytes = 32;
constexpr int kSaltBytes = 16;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Throws when the generator fails, so that no salt or nonce is ever made of the zeros the buffer
// starts with.
std::string bytesAleatorios(int n) {
    std::string out(static_cast<std::size_t>(n), '\0');
    if (cryptoApi().RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), n) != 1)
        throw std::runtime_error("no secure random bytes");
    return out;
}

// Blocks for the whole derivation, so callers run it on the worker pool. The salt is moved into
// the result first and read from there, which keeps key, salt and count together for later
// envelopes.
TeamVaultKey deriveNow(const std::string& password, int iterations, std::string salt) {
    if (iterations < 1 || iterations > kTeamVaultMaxIteraciones)
        throw std::invalid_argument("team vault iteration count out of range");
    const CryptoApi& api = cryptoApi();
    TeamVaultKey out{std::string(kKeyBytes, '\0'), std::move(salt), iterations};
    if (api.PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(out.salt.data()), static_cast<int>(out.salt.size()),
                          iterations, api.EVP_sha256(), kKeyBytes, reinterpret_cast<unsigned char*>(out.key.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

const unsigned char* u8(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Ciphertext followed by the tag.
std::string gcmSeal(const std::string& key, const std::string& nonce, const std::string& plain) {
    const CryptoApi& api = cryptoApi();
    CipherCtx ctx(api.EVP_CIPHER_CTX_new(), api.EVP_CIPHER_CTX_free);
    // Room for the ciphertext and the tag: GCM output is as long as its input, so 100 bytes of
    // plaintext give 116.
    std::string out(plain.size() + kTagBytes, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int n = 0;
    int total = 0;
    // OpenSSL needs this order: choose the cipher, set the nonce length, then give key and nonce.
    // The tag exists only after the final call.
    if (!ctx || api.EVP_EncryptInit_ex(ctx.get(), api.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        api.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        api.EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(nonce)) != 1 ||
        api.EVP_EncryptUpdate(ctx.get(), o, &n, u8(plain), static_cast<int>(plain.size())) != 1)
        throw std::runtime_error("AES-GCM encryption failed");
    total = n;
    if (api.EVP_EncryptFinal_ex(ctx.get(), o + total, &n) != 1 ||
        api.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, o + total + n) != 1)
        throw std::runtime_error("AES-GCM encryption failed");
    out.resize(static_cast<std::size_t>(total + n + kTagBytes));
    return out;
}

// The plaintext, or none when authentication fails.
std::optional<std::string> gcmOpen(const std::string& key, const std::string& nonce, const std::string& sealed) {
    const CryptoApi& api = cryptoApi();
    // The input must hold at least kTagBytes bytes, or this subtraction wraps; openNow checks that
    // before calling.
    const std::size_t cipherLength = sealed.size() - kTagBytes;
    std::string tag = sealed.substr(cipherLength);
    CipherCtx ctx(api.EVP_CIPHER_CTX_new(), api.EVP_CIPHER_CTX_free);
    std::string out(cipherLength + 16, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int n = 0;
    if (!ctx || api.EVP_DecryptInit_ex(ctx.get(), api.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        api.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        api.EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(nonce)) != 1 ||
        api.EVP_DecryptUpdate(ctx.get(), o, &n, u8(sealed), static_cast<int>(cipherLength)) != 1)
        return std::nullopt;
    int total = n;
    // The tag has to be set before the final call, which compares it. Until that succeeds the
    // decrypted bytes are unauthenticated, so a failure returns none of them.
    if (api.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
        api.EVP_DecryptFinal_ex(ctx.get(), o + total, &n) != 1)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(total + n));
    return out;
}

// The decoded bytes of a Base64 text entry, or none when the entry is missing or not Base64.
std::optional<std::string> base64Entry(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    const std::string& text = it->get_ref<const std::string&>();
    // Without the abort option Qt skips invalid characters and would return altered bytes instead
    // of an error.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                  QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded.toStdString();
}

// A value that is not a JSON string becomes its JSON text, so the number 5 is read as "5".
std::string textForm(const Json& value) {
    return value.is_string() ? value.get<std::string>() : compactJson(value);
}

// Checks the envelope's form before the slow derivation, so a damaged file is refused at once.
TeamVaultAbierto openNow(const std::string& text, const std::string& password) {
    const auto fail = [](const char* code) { return TeamVaultError(code); };
    const auto decoded = tryDecode(text);
    if (!decoded || !decoded->is_object()) throw fail("formato");
    const Json& env = *decoded;
    const auto marker = env.find("tolvex");
    if (marker == env.end() || *marker != "team-vault") throw fail("formato");

    // A missing v is accepted. A number above 1 gives "version" rather than "formato", which tells
    // a newer envelope from a broken one.
    if (const auto v = env.find("v"); v != env.end()) {
        if (!v->is_number()) throw fail("formato");
        if (v->get<double>() > 1) throw fail("version");
    }
    const auto kdf = env.find("kdf");
    const auto cipher = env.find("cipher");
    if (kdf == env.end() || !kdf->is_object() || cipher == env.end() || !cipher->is_object()) throw fail("formato");
    // The null default makes a missing alg compare unequal, so it ends as "version" too.
    if (kdf->value("alg", Json()) != "pbkdf2-hmac-sha256" || cipher->value("alg", Json()) != "aes-256-gcm")
        throw fail("version");

    const auto iter = kdf->find("iter");
    if (iter == kdf->end() || !iter->is_number_integer()) throw fail("formato");
    // Compared as a wide integer so that huge counts cannot wrap into range.
    const auto count = iter->is_number_unsigned() ? static_cast<long double>(iter->get<std::uint64_t>())
                                                  : static_cast<long double>(iter->get<std::int64_t>());
    // Past this check the count fits an int, so the cast below keeps its value.
    if (count < 1 || count > kTeamVaultMaxIteraciones) throw fail("formato");
    auto salt = base64Entry(*kdf, "salt");
    const auto nonce = base64Entry(*cipher, "nonce");
    const auto data = base64Entry(env, "data");
    if (!salt || !nonce || !data || data->size() < kTagBytes) throw fail("formato");
    // A nonce of another length is not one this format writes: the file is damaged.
    if (nonce->size() != kNonceBytes) throw fail("formato");

    TeamVaultKey key = deriveNow(password, static_cast<int>(count), std::move(*salt));
    const auto plain = gcmOpen(key.key, *nonce, *data);
    // A wrong password and altered data both fail the tag check and cannot be told apart.
    if (!plain) throw fail("password");
    const auto map = tryDecode(*plain);
    if (!map || !map->is_object()) throw fail("formato");
    TeamVaultAbierto out{{}, std::move(key)};
    for (const auto& [name, value] : map->items()) out.mapa[name] = textForm(value);
    return out;
}

}  // namespace

// text_ is built from codigo because the parameter has been moved from by then; this relies on
// codigo being declared before text_.
TeamVaultError::TeamVaultError(std::string code)
    : codigo(std::move(code)), text_("TeamVaultError(" + codigo + ")") {}

// The count is checked inside the job, so a bad one is reported through the future and not by this
// call.
QFuture<TeamVaultKey> teamVaultDerivar(std::string password, int iteraciones, std::optional<std::string> salt) {
    return QtConcurrent::run(workerPool(), [password = std::move(password), iteraciones, salt = std::move(salt)]() {
        // Only an absent salt draws random bytes; one that is given is used as it is, even if
        // empty.
        return deriveNow(password, iteraciones, salt ? *salt : bytesAleatorios(kSaltBytes));
    });
}

// key.key must hold 32 bytes, since the cipher reads that many without being told the length.
QFuture<std::string> teamVaultCifrar(TeamVaultKey key, TeamVaultMap map) {
    return QtConcurrent::run(workerPool(), [key = std::move(key), map = std::move(map)]() {
        Json plain = Json::object();
        for (const auto& [name, value] : map) plain[name] = value;
        // One key serves many writes, and GCM loses its protection when a nonce repeats under the
        // same key, so each envelope draws its own.
        const std::string nonce = bytesAleatorios(kNonceBytes);
        Json env = Json::object();
        env["tolvex"] = "team-vault";
        env["v"] = 1;
        // Salt and count stay readable because opening needs them to derive the key before it can
        // decrypt.
        env["kdf"] = Json{{"alg", "pbkdf2-hmac-sha256"}, {"iter", key.iteraciones}, {"salt", base64Encode(key.salt)}};
        env["cipher"] = Json{{"alg", "aes-256-gcm"}, {"nonce", base64Encode(nonce)}};
        env["data"] = base64Encode(gcmSeal(key.key, nonce, compactJson(plain)));
        return prettyJson(env);
    });
}

QFuture<TeamVaultAbierto> teamVaultAbrir(std::string text, std::string password) {
    return QtConcurrent::run(workerPool(), [text = std::move(text), password = std::move(password)]() {
        return openNow(text, password);
    });
}

}  // namespace tolvex
