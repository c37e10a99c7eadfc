#pragma once
// The local vault (a keychain item, with an owner-only file as its fallback) and a workspace's
// team vault: its encrypted file in the workspace and its remembered password in the keychain.
#include <map>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "core/result.h"

namespace tolvex {

class VaultStore {
public:
    static constexpr const char* kKeychainItem = "tolvex_vault";
    static constexpr const char* kFallbackFile = "vault.json";

    // The keychain item; else "vault.json", which moves into the keychain when it can.
    static QCoro::Task<std::map<std::string, std::string>> load();
    // The keychain item; when the keychain fails, "vault.json" (owner-only) instead.
    static QCoro::Task<Status> save(std::map<std::string, std::string> map);
    // Whether the vault is in "vault.json" now, the keychain having refused it.
    static bool inFallbackFile();
};

class TeamVaultStore {
public:
    static std::string file(const std::string& workspace);
    static bool exists(const std::string& workspace);
    static std::optional<std::string> read(const std::string& workspace);
    static Status write(const std::string& workspace, const std::string& text);

    // "tolvex_team_vault_pw_" and the first 16 hex digits of the SHA-1 of the path.
    static std::string pwKey(const std::string& workspace);
    static QCoro::Task<std::optional<std::string>> rememberedPassword(std::string workspace);
    static QCoro::Task<void> rememberPassword(std::string workspace, std::string password);
    static QCoro::Task<void> forgetPassword(std::string workspace);
};

}  // namespace tolvex
