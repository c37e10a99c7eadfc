// Vaults: the local vault, the team vault and external secret sources.
#include <QFuture>
#include <QPointer>

#include <qcoro/qcorofuture.h>

#include <utility>

#include "core/json.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/spawn.h"
#include "services/http/http_service.h"
#include "services/secret_managers/secret_resolver.h"
#include "services/storage/storage.h"
#include "services/storage/vault_stores.h"
#include "state/app_state.h"

namespace tolvex {

namespace {

// Awaits a worker's result; an exception raised on the worker is raised here. When the owner is
// destroyed meanwhile OwnerGone unwinds the awaiting coroutine: its `this` is gone.
template <typename T>
QCoro::Task<T> awaited(QFuture<T> future, QPointer<QObject> owner) {
    co_await future;
    if (!owner) throw OwnerGone{};
    T result = future.result();
    co_return result;
}

}  // namespace

std::string AppState::vaultSourcesSample() {
    // Each source on one line, as a user would write them by hand.
    return "{\n"
           "  \"sources\": [\n"
           "    {\"id\": \"prod\", \"type\": \"hashicorp\", \"url\": \"https://vault.example.com:8200\", \"mount\": "
           "\"secret\"},\n"
           "    {\"id\": \"aws\", \"type\": \"aws\", \"region\": \"us-east-1\"},\n"
           "    {\"id\": \"az\", \"type\": \"azure\", \"vault\": \"mi-keyvault\"}\n"
           "  ]\n"
           "}";
}

void AppState::installVaultHooks() {
    secretResolver_ = std::make_unique<SecretResolver>();
    workspaceHooks_.loadTeamVault = [this](const std::string& folder) { return _cargarTeamVault(folder); };
    // Opening another root forgets the key and the password held in memory.
    workspaceHooks_.lockTeamVault = [this] {
        teamVaultKey_.reset();
        teamVaultPassword_.reset();
    };
}

// ---- local vault ----

const std::map<std::string, std::string>& AppState::vault() { return envState().localVault; }

void AppState::setVault(std::map<std::string, std::string> map) { envState().localVault = std::move(map); }

QCoro::Task<Status> AppState::saveVault(std::map<std::string, std::string> map) {
    // Shown at once while the keychain write runs; a refused write brings the old map back
    // unless another save replaced it meanwhile.
    std::map<std::string, std::string> before = std::exchange(envState().localVault, map);
    const Status stored = co_await VaultStore::save(map);
    if (!stored && envState().localVault == map) envState().localVault = std::move(before);
    envState().localVaultInFile = VaultStore::inFallbackFile();
    envState().notifyListeners();
    co_return stored;
}

// ---- team vault ----

const VarMap& AppState::teamVault() { return envState().teamVault; }
bool AppState::teamVaultExiste() { return envState().teamVaultExiste; }
bool AppState::teamVaultAbierto() { return envState().teamVaultAbierto; }
int AppState::teamVaultTick() { return envState().teamVaultTick; }

void AppState::applyTeamVault(VarMap map, TeamVaultKey key, std::string password) {
    teamVaultKey_ = std::move(key);
    teamVaultPassword_ = std::move(password);
    EnvState& env = envState();
    env.teamVault = std::move(map);
    env.teamVaultExiste = true;
    env.teamVaultAbierto = true;
    ++env.teamVaultTick;
    env.notifyListeners();
}

void AppState::setTeamVaultLocked() {
    teamVaultKey_.reset();
    teamVaultPassword_.reset();
    EnvState& env = envState();
    env.teamVault.clear();
    env.teamVaultAbierto = false;
    ++env.teamVaultTick;
    env.notifyListeners();
}

QCoro::Task<void> AppState::_cargarTeamVault(std::string folder) {
    // A later load, or a change of the vault by hand meanwhile, makes this one's result stale.
    const int load = ++teamVaultLoads_;
    _cargarVaultSources(folder);
    const std::optional<std::string> text = TeamVaultStore::read(folder);
    envState().teamVaultExiste = text.has_value();

    std::optional<std::string> password = teamVaultPassword_;
    if (!password && text) {
        QPointer<QObject> self(this);
        password = co_await TeamVaultStore::rememberedPassword(folder);
        if (!self) throw OwnerGone{};
    }
    if (load != teamVaultLoads_) co_return;
    if (text && password) {
        try {
            TeamVaultAbierto opened = co_await awaited(teamVaultAbrir(*text, *password), this);
            if (load != teamVaultLoads_) co_return;
            applyTeamVault(std::move(opened.mapa), std::move(opened.key), *password);
            co_return;
        } catch (const std::exception& e) {
            // A wrong held or remembered password leaves the vault locked without a message.
            qCInfo(lcStorage, "team vault stays locked: %s", e.what());
        }
        if (load != teamVaultLoads_) co_return;
    }
    setTeamVaultLocked();
}

QCoro::Task<std::optional<std::string>> AppState::unlockTeamVault(std::string password, bool remember) {
    const auto folder = activeWorkspacePath();
    if (!folder) co_return "sinArchivo";
    const std::optional<std::string> text = TeamVaultStore::read(*folder);
    if (!text) co_return "sinArchivo";
    TeamVaultAbierto opened;
    try {
        opened = co_await awaited(teamVaultAbrir(*text, password), this);
    } catch (const TeamVaultError& e) {
        co_return e.codigo;
    }
    if (activeWorkspacePath() != folder) co_return "sinArchivo";
    ++teamVaultLoads_;  // a load of this folder still in flight must not lock it again
    applyTeamVault(std::move(opened.mapa), std::move(opened.key), password);
    if (remember) co_await TeamVaultStore::rememberPassword(*folder, password);
    co_return std::nullopt;
}

QCoro::Task<Status> AppState::createTeamVault(std::string password) {
    const auto folder = activeWorkspacePath();
    if (!folder) co_return Status{};
    // A vault already there (made elsewhere, or pulled) is never replaced: it is shown locked.
    if (TeamVaultStore::exists(*folder)) co_return teamVaultAlreadyThere();
    TeamVaultKey key = co_await awaited(teamVaultDerivar(password), this);
    const std::string envelope = co_await awaited(teamVaultCifrar(key, {}), this);
    if (activeWorkspacePath() != folder) co_return Status{};
    if (TeamVaultStore::exists(*folder)) co_return teamVaultAlreadyThere();
    if (Status written = TeamVaultStore::write(*folder, envelope); !written) co_return written;
    ++teamVaultLoads_;
    applyTeamVault({}, std::move(key), std::move(password));
    refreshGitStatusSoon();
    co_return Status{};
}

QCoro::Task<std::optional<std::string>> AppState::changeTeamVaultPassword(std::string oldPassword,
                                                                          std::string newPassword) {
    const auto folder = activeWorkspacePath();
    if (!folder) co_return "sinArchivo";
    const std::optional<std::string> text = TeamVaultStore::read(*folder);
    if (!text) co_return "sinArchivo";
    TeamVaultAbierto opened;
    try {
        opened = co_await awaited(teamVaultAbrir(*text, oldPassword), this);
    } catch (const TeamVaultError& e) {
        co_return e.codigo;
    }
    TeamVaultKey key = co_await awaited(teamVaultDerivar(newPassword), this);
    const std::string envelope = co_await awaited(teamVaultCifrar(key, opened.mapa), this);
    if (activeWorkspacePath() != folder) co_return "sinArchivo";
    // The vault stays under its old password when the file cannot be written.
    if (const Status written = TeamVaultStore::write(*folder, envelope); !written) co_return written.error();
    ++teamVaultLoads_;
    applyTeamVault(std::move(opened.mapa), std::move(key), newPassword);
    refreshGitStatusSoon();
    // Only a password the user asked to remember is replaced; none is stored otherwise.
    const auto remembered = co_await TeamVaultStore::rememberedPassword(*folder);
    if (remembered) co_await TeamVaultStore::rememberPassword(*folder, newPassword);
    co_return std::nullopt;
}

Status AppState::teamVaultAlreadyThere() {
    EnvState& env = envState();
    if (!env.teamVaultExiste) {
        env.teamVaultExiste = true;
        env.notifyListeners();
    }
    return Error{"existe"};
}

void AppState::lockTeamVault() {
    ++teamVaultLoads_;
    setTeamVaultLocked();
}

QCoro::Task<void> AppState::forgetTeamVaultPassword() {
    const auto folder = activeWorkspacePath();
    if (!folder) co_return;
    co_await TeamVaultStore::forgetPassword(*folder);
}

QCoro::Task<Status> AppState::saveTeamVault(VarMap map) {
    const auto folder = activeWorkspacePath();
    if (!folder || !teamVaultKey_) co_return Status{};
    const TeamVaultKey key = *teamVaultKey_;
    const std::string envelope = co_await awaited(teamVaultCifrar(key, map), this);
    // Locked, re-keyed or switched meanwhile: this envelope no longer belongs in the file.
    if (activeWorkspacePath() != folder || teamVaultKey_ != key) co_return Status{};
    if (Status written = TeamVaultStore::write(*folder, envelope); !written) co_return written;
    envState().teamVault = std::move(map);
    envState().notifyListeners();
    refreshGitStatusSoon();
    co_return Status{};
}

// ---- external sources ----

void AppState::_cargarVaultSources(const std::string& folder) {
    const std::string file = joinPath(folder, kVaultSourcesFile);
    std::vector<std::string> errors;
    std::vector<VaultSource> sources;
    if (fileExists(file)) {
        // An unreadable file reads as text that is not JSON, and is reported the same way.
        sources = parseVaultSources(readFileText(file).value_or(""), errors);
    }
    vaultSources_ = std::move(sources);
    vaultSourceErrors_ = std::move(errors);
    secretResolver_->limpiarCache();
}

void AppState::recargarSecretosExternos() {
    if (const auto folder = activeWorkspacePath()) _cargarVaultSources(*folder);
    envState().notifyListeners();
}

std::optional<std::string> AppState::crearVaultSourcesEjemplo() {
    const auto folder = activeWorkspacePath();
    if (!folder) return std::nullopt;
    const std::string file = joinPath(*folder, kVaultSourcesFile);
    if (fileExists(file)) return file;
    Storage::markWorkspaceWrite();
    if (!writeFileAtomic(file, vaultSourcesSample() + "\n")) return std::nullopt;
    _cargarVaultSources(*folder);
    envState().notifyListeners();
    refreshGitStatusSoon();
    return file;
}

VarMap AppState::vaultEfectivo() {
    VarMap out = secretResolver_->cache();
    for (const auto& [key, value] : envState().teamVault) out[key] = value;
    for (const auto& [key, value] : envState().localVault) out[key] = value;
    return out;
}

}  // namespace tolvex
