#pragma once
// The platform's secure key-value store. The application uses the Secret Service through
// qtkeychain; tests install an in-memory store behind the same interface.
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "core/result.h"

namespace tolvex {

class Keychain {
public:
    virtual ~Keychain() = default;
    // The stored value, none when the item does not exist, or an error when the store failed.
    virtual QCoro::Task<Result<std::optional<std::string>>> read(std::string key) = 0;
    virtual QCoro::Task<Status> write(std::string key, std::string value) = 0;
    // Removing an item that does not exist succeeds.
    virtual QCoro::Task<Status> remove(std::string key) = 0;

    // The process store (qtkeychain unless a test installed another); `nullptr` restores it.
    static Keychain& instance();
    static void setInstance(Keychain* keychain);
};

}  // namespace tolvex
