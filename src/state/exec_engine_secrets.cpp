// External secrets fetched before a send, and the masking of every known secret value in what
// views and answers show.
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string_view>

#include "core/crypto.h"
#include "core/log.h"
#include "core/secrets_detect.h"
#include "core/url.h"
#include "services/secret_managers/secret_resolver.h"
#include "services/secret_managers/vault_sources.h"
#include "state/app_state.h"
#include "state/exec_engine.h"

namespace tolvex {

namespace {

// A variable whose value is hidden wherever values are shown.
bool hiddenValue(const std::string& key, const std::string& value, bool markedSecret) {
    // One reason is enough, so a value that looks like a credential is hidden even if nobody
    // marked its variable as secret.
    return markedSecret || looksLikeCredentialValue(key, value) || looksLikeSecretValue(value);
}

// Text units as the user counts characters.
qsizetype charCount(const std::string& s) { return QString::fromStdString(s).size(); }

// encodeURIComponent: everything but letters, digits and - _ . ! ~ * ' ( ) is escaped.
std::string uriComponent(const std::string& s) {
    return percentEncode(s, "!*'()");
}

}  // namespace

// The alternation's answer without the pattern engine: at each position the first value of the
// list (longest first) that starts there. Values are indexed by their first four bytes, which
// every value has (shorter ones are never secrets).
struct ExecEngine::SecretScan {
    // The values arrive longest first and each bucket keeps that order, which is what lets mask
    // stop at its first hit. The values are copied, so the index does not depend on the list it
    // was built from.
    explicit SecretScan(const std::vector<std::string>& values) {
        for (const std::string& v : values) byPrefix[v.substr(0, kPrefix)].push_back(v);
    }
    // Walks the text once. With "abcdef" and "abcd" as values, "xabcdefy" copies x, finds the
    // bucket "abcd", tries "abcdef" first, writes the mask, moves on six bytes and copies y.
    std::string mask(const std::string& text) const {
        std::string out;
        out.reserve(text.size());
        size_t i = 0;
        while (i < text.size()) {
            const std::string* hit = nullptr;
            if (text.size() - i >= kPrefix) {
                // The transparent comparator of the map accepts a string_view, so no string is
                // created at each position.
                if (auto it = byPrefix.find(std::string_view(text).substr(i, kPrefix)); it != byPrefix.end()) {
                    for (const std::string& v : it->second) {
                        // compare stops at the end of the text, so a value longer than what is
                        // left is simply unequal.
                        if (text.compare(i, v.size(), v) == 0) {
                            hit = &v;
                            break;
                        }
                    }
                }
            }
            if (hit) {
                out += AppState::kSecretMask;
                // Skips the whole value, so matches do not overlap, just as with a pattern
                // replacement.
                i += hit->size();
            } else {
                out += text[i++];
            }
        }
        return out;
    }
    static constexpr size_t kPrefix = 4;
    std::map<std::string, std::vector<std::string>, std::less<>> byPrefix;
};

// An empty answer means that there was nothing to fetch or that the fetch succeeded. The texts are
// copied before the await, and the caller's request and maps are not read after it.
QCoro::Task<std::optional<std::string>> ExecEngine::prefetchSecretosExternos(const RequestData& request,
                                                                             const VarMap& environment,
                                                                             const VarMap& collectionVars,
                                                                             const VarMap& globals,
                                                                             std::shared_ptr<CancelSignal> cancel) {
    if (app_.vaultSources().empty()) co_return std::nullopt;
    std::vector<std::string> texts = textosDeRequest(request);
    // The values of all variables are searched, not only of those the request uses, so a reference
    // reached through a variable is found. An unused variable with an external reference is
    // therefore fetched too.
    for (const VarMap* map : {&environment, &collectionVars, &globals})
        for (const auto& [name, value] : *map) texts.push_back(value);
    std::vector<VaultRef> refs = refsExternas(texts, app_.vaultSources());
    if (refs.empty()) co_return std::nullopt;

    std::optional<std::string> blocked;
    try {
        co_await app_.secretResolver().resolver(std::move(refs), std::move(cancel));
    } catch (const SecretResolveException& e) {
        // Only this exception becomes a blocking text; any other one passes on to the awaiting
        // caller.
        blocked = e.what();
    }
    co_return blocked;
}

// Goes by the mark on the variable, not by what its value looks like, and ignores whether the row
// is enabled. A name marked secret in one collection counts as secret for all of them.
bool ExecEngine::isSecretKey(const std::string& name) {
    if (name.rfind("vault:", 0) == 0) return true;
    const auto secretIn = [&](const std::vector<EnvVar>& vars) {
        return std::any_of(vars.begin(), vars.end(), [&](const EnvVar& v) { return v.key == name && v.secret; });
    };
    if (const Environment* env = app_.envState().selected(); env && secretIn(env->values)) return true;
    if (secretIn(app_.envState().globals)) return true;
    for (const Collection& c : app_.collections())
        for (const KeyValue& row : c.variables)
            if (row.key == name && row.secret()) return true;
    return false;
}

std::shared_ptr<const VariableScope> ExecEngine::maskedScope(const Collection& collection) {
    // Built anew at each call and kept out of the scope cache, so masked values cannot end up in
    // the scope used for sending.
    auto entry = std::make_shared<ScopeCacheEntry>();
    const auto masked = [](const std::string& key, const std::string& value, bool secret) {
        return hiddenValue(key, value, secret) ? std::string(AppState::kSecretMask) : value;
    };
    if (const Environment* env = app_.envState().selected())
        for (const EnvVar& v : env->values)
            if (v.enabled && !v.key.empty()) entry->environment[v.key] = masked(v.key, v.value, v.secret);
    for (const EnvVar& v : app_.envState().globals)
        if (v.enabled && !v.key.empty()) entry->globals[v.key] = masked(v.key, v.value, v.secret);
    for (const auto& [key, value] : collectionVars(collection)) {
        // The map from collectionVars holds bare values, some set by scripts, so the secret mark
        // has to be looked up again in the rows by key.
        const bool secretRow = std::any_of(collection.variables.begin(), collection.variables.end(),
                                           [&key = key](const KeyValue& r) { return r.key == key && r.secret(); });
        entry->collectionVars[key] = valueNeedsMask(key, value, secretRow) ? std::string(AppState::kSecretMask) : value;
    }
    for (const auto& [key, value] : app_.vaultEfectivo()) entry->vault[key] = AppState::kSecretMask;
    // The returned pointer shares ownership of the whole entry while pointing at its scope. The
    // maps therefore live as long as anyone holds the scope.
    return std::shared_ptr<const VariableScope>(entry, &entry->scope);
}

// Gathers the values, adds their encoded forms and sorts them. The returned reference stays
// usable, but its contents are replaced by the first call after a version change.
const std::vector<std::string>& ExecEngine::secretValues() {
    const auto now = static_cast<std::int64_t>(app_.version());
    if (secretValuesVersion_ == now) return secretValues_;
    std::vector<std::string> candidates;
    for (const auto& [key, value] : app_.vaultEfectivo()) candidates.push_back(value);
    const auto addVars = [&](const std::vector<EnvVar>& vars) {
        for (const EnvVar& v : vars)
            if (v.enabled && hiddenValue(v.key, v.value, v.secret)) candidates.push_back(v.value);
    };
    // Includes the environments that are not selected, so a value from one of them is still masked
    // after switching to another.
    for (const Environment& env : app_.envState().environments) addVars(env.values);
    addVars(app_.envState().globals);
    for (const Collection& c : app_.collections())
        for (const KeyValue& row : c.variables)
            if (!row.disabled && hiddenValue(row.key, row.value, row.secret())) candidates.push_back(row.value);

    // A set, so a value that several variables share is searched for once.
    std::set<std::string> forms;
    for (const std::string& value : candidates) {
        // Short values would mask ordinary words and numbers all over the text.
        if (charCount(value) < 4) continue;
        // For "a b/c" three forms are kept: the value itself, "YSBiL2M=" and "a%20b%2Fc". Sorted
        // by length, the URI form (9 bytes) comes first, then Base64 (8), then the value (5).
        forms.insert(value);
        forms.insert(base64Encode(value));
        if (std::string encoded = uriComponent(value); encoded != value) forms.insert(std::move(encoded));
    }
    secretValues_.assign(forms.begin(), forms.end());
    // Longest first, because the matchers take the first value that fits: with "abcd" ahead of
    // "abcdef", the "ef" would stay readable. Equal lengths keep the order of the set, so the
    // result is the same each time.
    std::stable_sort(secretValues_.begin(), secretValues_.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    secretValuesVersion_ = now;
    return secretValues_;
}

// Leaves at most one of the two matchers set, and maskSecretText relies on that when it chooses.
void ExecEngine::buildSecretMatcher() {
    const auto now = static_cast<std::int64_t>(app_.version());
    if (secretPatternVersion_ == now) return;
    // Stamped before the work, so a pattern that is refused is not compiled again until the state
    // changes.
    secretPatternVersion_ = now;
    const auto& values = secretValues();
    // Both are dropped before the empty check, so that removing the last secret also removes the
    // old matcher.
    secretPattern_.reset();
    secretScan_.reset();
    if (values.empty()) return;
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(values.size()));
    qsizetype length = 0;
    for (const std::string& v : values) {
        // Escaped so that a secret such as "a.b" matches only itself and not "axb".
        parts << QRegularExpression::escape(QString::fromStdString(v));
        // The extra one is for the separator: escaped values of 10 and 20 units count as 32.
        length += parts.back().size() + 1;
    }
    // The pattern engine compiles at most 64K code units, about two per character of an
    // alternation: past this length the indexed search does the same work without trying.
    constexpr qsizetype kMaxPatternLength = 24000;
    if (length <= kMaxPatternLength) {
        auto pattern = std::make_shared<QRegularExpression>(parts.join(QLatin1Char('|')));
        if (pattern->isValid()) {
            secretPattern_ = std::move(pattern);
            return;
        }
        // Unexpected, and the same for every later list: said once, not at each change of state.
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            qCInfo(lcCore, "secret pattern not usable (%s); masking by an indexed search",
                   qPrintable(pattern->errorString()));
    }
    // Reached when the list is too long for a pattern or when the pattern was not valid.
    secretScan_ = std::make_shared<SecretScan>(values);
}

std::string ExecEngine::maskSecretText(const std::string& text) {
    // Has to come first, since the members read below may belong to an earlier state.
    buildSecretMatcher();
    if (text.empty()) return text;
    if (secretScan_) return secretScan_->mask(text);
    const QRegularExpression* pattern = secretPattern_.get();
    if (!pattern) return text;
    QString q = QString::fromStdString(text);
    // Text without a secret is returned as it came, and not after a round trip through QString,
    // which would alter bytes that are not valid UTF-8.
    if (!q.contains(*pattern)) return text;
    q.replace(*pattern, QString::fromUtf8(AppState::kSecretMask));
    return q.toStdString();
}

}  // namespace tolvex
