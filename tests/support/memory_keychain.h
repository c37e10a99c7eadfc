#pragma once
// An in-memory keychain installed for the lifetime of the object; it can be told to fail.
#include <map>
#include <string>

#include "platform/keychain.h"

namespace tolvex::test {

class MemoryKeychain final : public Keychain {
public:
    MemoryKeychain();
    ~MemoryKeychain() override;

    QCoro::Task<Result<std::optional<std::string>>> read(std::string key) override;
    QCoro::Task<Status> write(std::string key, std::string value) override;
    QCoro::Task<Status> remove(std::string key) override;

    std::map<std::string, std::string> items;
    bool failing = false;  // every call reports an error, as a locked or absent keychain does
};

}  // namespace tolvex::test
