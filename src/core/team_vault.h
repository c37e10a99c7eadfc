#pragma once
// The team vault's cryptography: a key derived from the vault password (PBKDF2-HMAC-SHA256),
// the encrypted envelope of "team_vault.json" (AES-256-GCM) and its opening. Nothing here reads
// or writes a file or keeps the password. Derivation is slow on purpose, so every operation runs
// on a worker thread and hands back owned values through a QFuture.
#include <QException>
#include <QFuture>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tolvex {

// Secret name -> value.
using TeamVaultMap = std::map<std::string, std::string, std::less<>>;

struct TeamVaultKey {
    std::string key;   // the derived 32 bytes
    std::string salt;  // 16 bytes for every vault created here
    int iteraciones = 0;
    bool operator==(const TeamVaultKey&) const = default;
};

// The one failure of opening an envelope; `codigo` is "formato", "version" or "password".
// A QException, so that it crosses the worker thread as itself.
class TeamVaultError : public QException {
public:
    explicit TeamVaultError(std::string code);
    std::string codigo;
    // "TeamVaultError(" + code + ")".
    std::string toString() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    void raise() const override { throw *this; }
    TeamVaultError* clone() const override { return new TeamVaultError(*this); }

private:
    std::string text_;
};

struct TeamVaultAbierto {
    TeamVaultMap mapa;
    TeamVaultKey key;  // carries the file's salt and count for later writes
};

inline constexpr int kTeamVaultIteraciones = 200000;
// Counts read from a shared file beyond this are refused: the file could otherwise make every
// teammate's machine spin on key derivation for hours.
inline constexpr int kTeamVaultMaxIteraciones = 10000000;

// PBKDF2-HMAC-SHA256 over the UTF-8 password, 32 bytes; 16 fresh random bytes of salt when none
// is given. The count must lie in 1..kTeamVaultMaxIteraciones.
QFuture<TeamVaultKey> teamVaultDerivar(std::string password, int iteraciones = kTeamVaultIteraciones,
                                       std::optional<std::string> salt = std::nullopt);
// The envelope text (two-space indented JSON) of the map under the key, with a fresh nonce.
QFuture<std::string> teamVaultCifrar(TeamVaultKey key, TeamVaultMap map);
// The map and key of an envelope; fails only with TeamVaultError.
QFuture<TeamVaultAbierto> teamVaultAbrir(std::string text, std::string password);

}  // namespace tolvex
