#pragma once
// Variable scopes and the resolution of {{name}} references in request texts.
#include <optional>
#include <string>
#include <string_view>

#include "models/environment.h"

class QRegularExpression;

namespace tolvex {

// The four maps references are resolved from. The scope refers to the caller's maps without
// copying them: they must outlive the scope.
class VariableScope {
public:
    VariableScope();
    VariableScope(const VarMap& globals, const VarMap& collectionVars, const VarMap& environment,
                  const VarMap& vault);

    const VarMap& globals() const { return *globals_; }
    const VarMap& collectionVars() const { return *collectionVars_; }
    const VarMap& environment() const { return *environment_; }
    const VarMap& vault() const { return *vault_; }

    // "vault:key" reads only the vault; any other name the environment, then the collection,
    // then the globals. An empty value counts as defined.
    std::optional<std::string> lookup(std::string_view name) const;
    // "vault", "environment", "collection" or "globals" by the same rules; none when undefined.
    std::optional<std::string> sourceOf(std::string_view name) const;

private:
    const VarMap* globals_;
    const VarMap* collectionVars_;
    const VarMap* environment_;
    const VarMap* vault_;
};

// The reference pattern {{ name }}: a name of one or more non-brace characters, inner white
// space allowed. Shared by every module that looks for references.
const QRegularExpression& varPattern();
// Whether a non-empty text holds nothing but references and white space: it names its value
// rather than holding it.
bool isReferenceOnly(const std::string& text);

// Whether a trimmed name is one of the dynamic variables ($guid, $randomUUID, $timestamp,
// $isoTimestamp, $randomInt).
bool isDynamicVariable(std::string_view name);

// Replaces every resolvable reference, in up to five passes so that values holding references
// resolve too; unresolved ones stay as written. Throws only VariableExpansionError (var_expansion.h).
std::string resolveVars(const std::string& text, const VariableScope& scope);

}  // namespace tolvex
