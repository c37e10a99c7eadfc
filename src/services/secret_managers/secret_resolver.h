#pragma once
// Fetches the values of external secret references from HashiCorp Vault (KV v2), AWS Secrets
// Manager and Azure Key Vault, one reference after another, and keeps them in a cache until the
// declarations are reloaded. Credentials come from the process environment only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/environment.h"
#include "services/secret_managers/secret_http.h"
#include "services/secret_managers/vault_sources.h"

namespace tolvex {

// Every reference that failed, one line each: "vault:<key> — <why>".
class SecretResolveException : public std::runtime_error {
public:
    explicit SecretResolveException(std::vector<std::string> lines);
    std::vector<std::string> fallos;
};

// The base addresses of the cloud managers. The application always uses the providers' public
// hosts; tests point them at loopback fakes through SecretResolver::setEndpointsForTests.
struct SecretEndpoints {
    // Base URL of Secrets Manager for a region that has been checked already.
    std::function<std::string(const std::string& region)> aws;
    // Base URL of the identity platform (the tenant and "/oauth2/v2.0/token" follow).
    std::string azureLogin;
    // Base URL of a key vault whose name has been checked already.
    std::function<std::string(const std::string& vault)> azureVault;
    // The Key Vault resource whose "/.default" scope the token asks for.
    std::string azureResource;

    static SecretEndpoints publicHosts();
};

// A region as AWS names them (lower-case letters and digits in hyphen-separated words), so that
// it can stand inside a host name; anything else raises SecretFetchError.
std::string checkedAwsRegion(const std::string& sourceId, const std::string& region);
// A key-vault name as Azure allows them (3 to 24 letters, digits and single hyphens, starting
// with a letter and not ending in a hyphen); anything else raises SecretFetchError.
std::string checkedAzureVault(const std::string& sourceId, const std::string& vault);

class SecretResolver {
public:
    // A variable's value, or none; missing and empty count alike.
    using EnvFn = std::function<std::optional<std::string>(const std::string& name)>;

    // `env` defaults to the process environment.
    explicit SecretResolver(EnvFn env = nullptr);
    ~SecretResolver();

    // Fetches every reference whose key is not cached yet, one after the other, and gives a copy
    // of the whole cache. When any failed, raises SecretResolveException with one line per
    // failure; the values fetched meanwhile stay cached. A cancelled `cancel` aborts the fetch
    // in flight, and the references still waiting fail without reaching the network.
    QCoro::Task<VarMap> resolver(std::vector<VaultRef> refs, std::shared_ptr<CancelSignal> cancel = nullptr);

    VarMap cache() const { return cache_; }
    // Empties the value cache; Azure tokens stay.
    void limpiarCache() { cache_.clear(); }

    // Test-only: sends the AWS and Azure calls to other base addresses (loopback fakes).
    void setEndpointsForTests(SecretEndpoints endpoints) { endpoints_ = std::move(endpoints); }

private:
    struct AzureToken {
        std::string token;
        std::optional<std::int64_t> expiresAtMs;  // none when the answer gave no lifetime
    };

    QCoro::Task<std::string> uno(VaultRef ref, std::shared_ptr<CancelSignal> cancel);

    EnvFn env_;
    VarMap cache_;
    std::map<std::string, AzureToken> azureTokens_;
    SecretEndpoints endpoints_;
};

}  // namespace tolvex
