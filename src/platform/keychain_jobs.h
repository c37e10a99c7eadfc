#pragma once
// The jobs of the Secret Service keychain. The code over qtkeychain lives in a module of its own
// (libtolvex_keychain.so) that the keychain thread opens at the first job: the vault is read after
// the first frame, so no start waits for qtkeychain to be mapped and relocated. The module (or, in
// the tests, the same code linked in) installs its job starter here when loaded.
#include <functional>

#include <QString>

class QObject;

namespace tolvex {

enum class KeychainJobKind { Read, Write, Remove };

// What a finished job left behind.
struct KeychainJobOutcome {
    enum class Code { NoError, EntryNotFound, OtherError };
    bool finished = false;
    Code code = Code::OtherError;
    QString errorString;
    QString text;  // the value read
};

// Makes and starts one job on the calling thread, owned by `parent` until it ends; `done` then
// runs on that thread with its outcome. `text` is the value a Write stores.
using KeychainJobStarter = void (*)(KeychainJobKind kind, const QString& service, const QString& key,
                                    const QString& text, QObject* parent,
                                    std::function<void(const KeychainJobOutcome&)> done);

// Called once by the code that holds the jobs, when it is loaded.
void installKeychainJobStarter(KeychainJobStarter starter);
// What is installed now, without opening anything.
KeychainJobStarter installedKeychainJobStarter();
// The installed starter; opens the module when none is installed yet (any thread). Throws
// LateLibraryError (the loader's text) when the module cannot be opened or installs nothing.
KeychainJobStarter keychainJobStarter();

}  // namespace tolvex
