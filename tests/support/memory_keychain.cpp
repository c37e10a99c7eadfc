/*
 * Keeps keychain entries in a map and registers itself as the process-wide instance while it
 * lives.
 */
#include "support/memory_keychain.h"

namespace tolvex::test {

MemoryKeychain::MemoryKeychain() { Keychain::setInstance(this); }
// Clears the instance rather than restoring an earlier one, so lifetimes should not overlap.
MemoryKeychain::~MemoryKeychain() { Keychain::setInstance(nullptr); }

QCoro::Task<Result<std::optional<std::string>>> MemoryKeychain::read(std::string key) {
    if (failing) co_return Error{"The keychain is not available"};
    auto it = items.find(key);
    // An absent key is a successful read of an empty optional, not an error.
    if (it == items.end()) co_return std::optional<std::string>{};
    co_return std::optional<std::string>{it->second};
}

QCoro::Task<Status> MemoryKeychain::write(std::string key, std::string value) {
    if (failing) co_return Error{"The keychain is not available"};
    items[key] = std::move(value);
    co_return Status{};
}

QCoro::Task<Status> MemoryKeychain::remove(std::string key) {
    if (failing) co_return Error{"The keychain is not available"};
    items.erase(key);
    co_return Status{};
}

}  // namespace tolvex::test
