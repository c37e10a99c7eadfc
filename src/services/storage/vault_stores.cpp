/*
 * Keeps two kinds of secrets: one map of named values for the whole app, and one text file per
 * workspace with its password stored apart from it. The app-wide map travels as a single JSON
 * text, which load() looks for in the keychain first and on disk second. A successful keychain
 * write on either path removes the disk copy, so the file's presence alone tells inFallbackFile()
 * where the map lives. The workspace text passes through as it is, neither parsed nor decrypted
 * here.
 */
#include "services/storage/vault_stores.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cstdio>

#include "core/json.h"
#include "core/paths.h"
#include "platform/keychain.h"
#include "services/storage/data_files.h"
#include "services/storage/storage.h"
#include "services/storage/user_stores.h"

namespace tolvex {

namespace {

// Flattens each value to text. A string is taken as it is, and other values become their compact
// JSON, so the number 5 loads as "5" and is a string from the next save on.
std::map<std::string, std::string> vaultEntries(const Json& map) {
    std::map<std::string, std::string> out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out[it.key()] = it.value().is_string() ? it.value().get<std::string>() : compactJson(it.value());
    return out;
}

// Text that does not decode counts as an empty object, so the caller gets an empty map rather than
// an error.
std::map<std::string, std::string> parseVault(const std::string& text) {
    return vaultEntries(asMap(tryDecode(text).value_or(Json::object())));
}

std::string vaultText(const std::map<std::string, std::string>& map) {
    Json obj = Json::object();
    for (const auto& [k, v] : map) obj[k] = v;
    return prettyJson(obj);
}

std::string fallbackPath() { return joinPath(appDataDir(), VaultStore::kFallbackFile); }

}  // namespace

QCoro::Task<std::map<std::string, std::string>> VaultStore::load() {
    auto stored = co_await Keychain::instance().read(kKeychainItem);
    // A keychain error, a missing item and an empty item all fall through to the file.
    if (stored.ok() && stored.value() && !stored.value()->empty()) co_return parseVault(*stored.value());

    const std::string file = fallbackPath();
    // A broken file is moved aside rather than emptied into the keychain.
    const auto onDisk = DataFiles::read(file, DataFiles::Kind::Object);
    if (!onDisk) co_return std::map<std::string, std::string>{};
    const auto map = vaultEntries(*onDisk);
    const Status moved = co_await Keychain::instance().write(kKeychainItem, vaultText(map));
    // The file goes only once the keychain holds its entries. If the write fails it stays, and the
    // next load() tries the move again.
    if (moved.ok()) std::remove(file.c_str());
    co_return map;
}

QCoro::Task<Status> VaultStore::save(std::map<std::string, std::string> map) {
    const std::string text = vaultText(map);
    const Status written = co_await Keychain::instance().write(kKeychainItem, text);
    if (written.ok()) {
        // An older fallback file would otherwise outlive the newer keychain item, make
        // inFallbackFile() answer true, and come back as the vault if the keychain could not be
        // read.
        if (fileExists(fallbackPath())) std::remove(fallbackPath().c_str());
        co_return Status{};
    }
    co_return writeDataFile(kFallbackFile, Json::parse(text), true);
}

bool VaultStore::inFallbackFile() { return fileExists(fallbackPath()); }

std::string TeamVaultStore::file(const std::string& workspace) { return joinPath(workspace, "team_vault.json"); }

bool TeamVaultStore::exists(const std::string& workspace) { return fileExists(file(workspace)); }

std::optional<std::string> TeamVaultStore::read(const std::string& workspace) { return readFileText(file(workspace)); }

Status TeamVaultStore::write(const std::string& workspace, const std::string& text) {
    Storage::markWorkspaceWrite();
    return writeFileAtomic(file(workspace), text);
}

// The path is hashed exactly as given, so two spellings of one folder get two different keys.
// Changing the prefix, the hash or the length would leave passwords already remembered under keys
// that are no longer looked up.
std::string TeamVaultStore::pwKey(const std::string& workspace) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(workspace), QCryptographicHash::Sha1).toHex();
    return "tolvex_team_vault_pw_" + digest.left(16).toStdString();
}

// The arguments of these coroutines are taken by value because a reference could dangle once the
// caller moves on during the wait.
QCoro::Task<std::optional<std::string>> TeamVaultStore::rememberedPassword(std::string workspace) {
    auto stored = co_await Keychain::instance().read(pwKey(workspace));
    // A keychain failure looks the same to the caller as a password that was never remembered.
    if (!stored.ok()) co_return std::nullopt;
    co_return stored.value();
}

QCoro::Task<void> TeamVaultStore::rememberPassword(std::string workspace, std::string password) {
    (void)co_await Keychain::instance().write(pwKey(workspace), std::move(password));
}

QCoro::Task<void> TeamVaultStore::forgetPassword(std::string workspace) {
    (void)co_await Keychain::instance().remove(pwKey(workspace));
}

}  // namespace tolvex
