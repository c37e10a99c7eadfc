// Which variables a request sees, what a name resolves to, and which authorisation a request
// inherits.
#include <QString>

#include <algorithm>
#include <set>

#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/var_expansion.h"
#include "state/app_state.h"
#include "state/exec_engine.h"

namespace tolvex {

namespace {

// A value preview of one line, at most 36 characters (UTF-16 units) and an ellipsis.
std::string previewOf(const std::string& value, bool secret) {
    // A fixed mask, so the preview does not give away the length of the value either.
    if (secret) return "••••••";
    QString text = QString::fromStdString(value);
    // The pair goes first, so a Windows line break becomes one space and not two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // A value of 40 units ends up as 37: the first 36 and the ellipsis. One of exactly 36 is left
    // alone.
    if (text.size() > 36) text = text.left(36) + QStringLiteral("…");
    return text.toStdString();
}

}  // namespace

// Two layers in one map: the enabled rows, where the last of several equal keys wins, then the
// values set by scripts.
VarMap ExecEngine::globalsMap() {
    VarMap out;
    for (const EnvVar& v : app_.envState().globals)
        if (v.enabled && !v.key.empty()) out[v.key] = v.value;
    // Must come second, so that a script's value wins: a stored "token" of "a" and a script's "b"
    // give "b". A script's value also counts when the stored row is disabled.
    for (const auto& [k, v] : app_.scriptGlobals_) out[k] = v;
    return out;
}

VarMap ExecEngine::collectionVars(const Collection& collection) {
    VarMap out;
    for (const KeyValue& row : collection.variables)
        if (!row.disabled && !row.key.empty()) out[row.key] = row.value;
    // Same layering as for globals, but only with the script values of this collection. Using find
    // instead of the index operator avoids creating an empty entry for a collection that has none.
    if (auto it = app_.scriptColVars_.find(collection.id); it != app_.scriptColVars_.end())
        for (const auto& [k, v] : it->second) out[k] = v;
    return out;
}

VarMap ExecEngine::environmentMap() {
    const Environment* env = app_.envState().selected();
    // With no environment selected the map is empty, so names fall through to the other maps.
    return env ? env->asVarMap() : VarMap{};
}

// Builds the scope of a collection on first use and keeps it by collection id. The reference holds
// only until the next call after a version change, which drops every entry, so don't keep it
// across an await or a change of state. A change that does not raise the version is not seen here.
const VariableScope& ExecEngine::scopeForCollection(const Collection& collection) {
    const auto now = static_cast<std::int64_t>(app_.version());
    if (scopeCacheVersion_ != now) {
        scopeCache_.clear();
        scopeCacheVersion_ = now;
    }
    auto& slot = scopeCache_[collection.id];
    if (!slot) {
        // The entry's scope is already tied to the entry's own maps, so filling them afterwards is
        // enough. The entry sits behind a pointer and is not moved, which keeps that tie valid.
        slot = std::make_unique<ScopeCacheEntry>();
        slot->globals = globalsMap();
        slot->collectionVars = collectionVars(collection);
        slot->environment = environmentMap();
        slot->vault = app_.vaultEfectivo();
    }
    return slot->scope;
}

Auth ExecEngine::effectiveAuth(const Collection& collection, const Item& item) {
    // Only read here: the record is copied out.
    if (const Auth* a = effectiveAuthRecord(const_cast<Collection&>(collection), item))
        return *a;
    // When every level says "inherit", the request goes out without authorisation.
    Auth none;
    none.type = "noauth";
    return none;
}

// Returns a pointer into the collection itself, so a write through it changes the record at the
// level where it is defined. It is valid only as long as that item, folder or collection stays in
// place; null means that every level inherits.
Auth* ExecEngine::effectiveAuthRecord(Collection& collection, const Item& item) {
    // Nearest first: the request's own, its folders from the innermost out, the collection's.
    if (item.request && item.request->auth.type != "inherit") return const_cast<Auth*>(&item.request->auth);
    const auto folders = WorkspaceState::ancestorFolders(collection, item);
    // The ancestors come outermost first, hence the reverse walk. If the request and its inner
    // folder inherit, an outer folder with "bearer" wins over a collection with "basic". An
    // explicit "noauth" ends the search as well.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if ((*it)->auth.type != "inherit") return const_cast<Auth*>(&(*it)->auth);
    if (collection.auth.type != "inherit") return &collection.auth;
    return nullptr;
}

PreparedRequest ExecEngine::prepareForTab(const RequestTab& tab, bool maskSecrets) {
    const Collection* collection = app_.findCollection(tab.collectionId);
    const Item* item = app_.findItem(tab.collectionId, tab.itemId);
    // Stands in when the tab's collection is not found, so a scope can still be built from
    // globals, environment and vault. It must outlive the calls below that take it by reference.
    const Collection none;
    const Collection& scoped = collection ? *collection : none;
    // Holds the masked scope until prepare has finished; the reference below does not keep it
    // alive.
    std::shared_ptr<const VariableScope> masked;
    if (maskSecrets) masked = maskedScope(scoped);
    const VariableScope& scope = masked ? *masked : scopeForCollection(scoped);
    // Without a stored item there are no ancestors to inherit from, so the tab's own authorisation
    // is used as written.
    if (!collection || !item) return HttpService::prepare(tab.request, scope, tab.request.auth);
    return HttpService::prepare(tab.request, scope, effectiveAuth(*collection, *item));
}

std::string ExecEngine::resolveText(const std::string& text) {
    VarMap collectionMap;
    // The kind is checked before the cast to RequestTab. With any other tab active, or none, the
    // collection's variables are left out.
    if (const auto& active = app_.tabsState().activa(); active && active->kind() == TabKind::Request) {
        if (const Collection* c = app_.findCollection(static_cast<const RequestTab&>(*active).collectionId))
            collectionMap = collectionVars(*c);
    }
    const VarMap globals = globalsMap();
    const VarMap environment = environmentMap();
    const VarMap vault = app_.vaultEfectivo();
    // All or nothing: if the text cannot be resolved, it comes back unchanged.
    return tryResolveVars(text, VariableScope(globals, collectionMap, environment, vault)).valueOr(text);
}

std::optional<std::string> ExecEngine::varRawValue(const Collection& collection, const std::string& name) {
    return scopeForCollection(collection).lookup(name);
}

// Answers "missing", "empty" or "ok" for a name, judged by the value after its nested references
// are resolved.
std::string ExecEngine::varState(const Collection& collection, const std::string& name) {
    const VariableScope& scope = scopeForCollection(collection);
    auto value = scope.lookup(name);
    if (!value) return "missing";
    // A secret's value may be withheld on purpose; it counts as defined.
    bool secret = false;
    if (const Environment* env = app_.envState().selected())
        for (const EnvVar& v : env->values) secret = secret || (v.key == name && v.secret);
    for (const EnvVar& v : app_.envState().globals) secret = secret || (v.key == name && v.secret);
    for (const KeyValue& row : collection.variables) secret = secret || (row.key == name && row.secret());
    if (secret) return "ok";
    // With base set to "{{host}}" and host empty, base resolves to nothing and reads "empty". A
    // reference that cannot be resolved leaves the text as it is, so the answer is "ok".
    if (value->find("{{") != std::string::npos) value = tryResolveVars(*value, scope).valueOr(*value);
    return value->empty() ? "empty" : "ok";
}

// Collects the names that start with the query, in the order environment, collection, global,
// vault. The first source to offer a name keeps it, so the order of the blocks decides which label
// and value are shown.
std::vector<VarSuggestion> ExecEngine::varSuggestions(const Collection* collection, const std::string& query) {
    const std::string q = toLowerUnicode(trimmed(query));
    std::vector<VarSuggestion> out;
    std::set<std::string> taken;
    const std::string colLabel = str()->pick("collection", "colección");
    auto offer = [&](const std::string& name, const std::string& label, const std::string& value, bool secret) {
        if (name.empty()) return;
        const std::string low = toLowerUnicode(name);
        // An empty query matches every name. The name is recorded only after the prefix test, and
        // in lower case, so "Token" and "token" give one suggestion.
        if (low.rfind(q, 0) != 0 || !taken.insert(low).second) return;
        out.push_back(VarSuggestion{name, label, previewOf(value, secret)});
    };
    if (const Environment* env = app_.envState().selected())
        for (const EnvVar& v : env->values)
            if (v.enabled) offer(v.key, "environment", v.value, v.secret);
    TextMap colScript;
    if (collection) {
        colScript = colVarsSesionDe(*collection);
        for (const KeyValue& row : collection->variables) {
            if (row.disabled) continue;
            auto it = colScript.find(row.key);
            // A value set by a script replaces the stored one in the preview, while the row still
            // decides whether it is hidden.
            offer(row.key, colLabel, it != colScript.end() ? it->second : row.value, row.secret());
        }
        // Adds the names that only scripts have set, and those whose row is disabled; names
        // offered above are dropped as duplicates.
        for (const auto& [k, v] : colScript) offer(k, colLabel, v, false);
    }
    for (const EnvVar& v : app_.envState().globals) {
        if (!v.enabled) continue;
        auto it = app_.scriptGlobals_.find(v.key);
        offer(v.key, "global", it != app_.scriptGlobals_.end() ? it->second : v.value, v.secret);
    }
    for (const auto& [k, v] : app_.scriptGlobals_) offer(k, "global", v, false);
    for (const auto& [key, value] : app_.vaultEfectivo()) {
        // Matched with its prefix: "va" lists the vault's names, while "token" does not find
        // "vault:token".
        const std::string name = "vault:" + key;
        if (toLowerUnicode(name).rfind(q, 0) == 0) out.push_back(VarSuggestion{name, "vault", "••••••"});
    }
    // Cut after collecting, so vault names, which come last, are the first to go.
    if (out.size() > 50) out.resize(50);
    return out;
}

TextMap ExecEngine::colVarsSesionDe(const Collection& collection) const {
    auto it = app_.scriptColVars_.find(collection.id);
    return it != app_.scriptColVars_.end() ? it->second : TextMap{};
}

}  // namespace tolvex
