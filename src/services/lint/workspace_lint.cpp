/*
 * Walks the collections, environments and globals of the application state and gathers findings in
 * one list. The variable rows are checked first; then an index of the names that environments give
 * a value is built, since the walk through the requests consults it for names their scope cannot
 * resolve. Findings about a whole collection (base address, names from other environments,
 * duplicates) come after its walk, because they need what the walk collected. Findings point into
 * the live model, and their fixes go through the state's save calls.
 */
#include "services/lint/workspace_lint.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <map>
#include <optional>

#include "core/json.h"
#include "core/secrets_detect.h"
#include "core/text_util.h"
#include "core/url.h"
#include "l10n/strings.h"
#include "services/variables.h"
#include "state/app_state.h"

namespace tolvex {

namespace {

// These limits count UTF-16 code units: how much of a raw body is searched for references, the
// longest body text that is parsed for a fingerprint, and the longest fingerprint.
constexpr int kLintScanChars = 16'384;
constexpr int kLintFingerprintInput = 4'096;
constexpr int kLintFingerprintChars = 512;

// The first `count` UTF-16 code units of a UTF-8 text.
std::string lintLeft(const std::string& text, int count) {
    // The count is taken on the QString, not on the bytes: "ñandú" is 7 bytes of UTF-8 but 5
    // units. A text within the limit comes back as it was.
    const QString q = QString::fromStdString(text);
    return q.size() <= count ? text : q.left(count).toStdString();
}

// Runs of white space as one space, trimmed, at most 512 characters.
std::string lintCollapsed(const std::string& text) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    // Trimming comes before the cut, so leading space uses up none of the 512 characters.
    const QString collapsed = QString::fromStdString(text).replace(spaces, QStringLiteral(" ")).trimmed();
    return collapsed.left(kLintFingerprintChars).toStdString();
}

// Keys sorted at every level, so that key order does not tell two bodies apart.
Json lintCanonical(const Json& value) {
    // The keys are copied, sorted and inserted again in that order, and the values are rebuilt the
    // same way: {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}.
    if (value.is_object()) {
        std::vector<std::string> keys;
        for (const auto& [key, _] : value.items()) keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        Json out = Json::object();
        for (const auto& key : keys) out[key] = lintCanonical(value.at(key));
        return out;
    }
    // An array keeps its order, since [1,2] and [2,1] are different bodies; only objects inside it
    // are reordered.
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& element : value) out.push_back(lintCanonical(element));
        return out;
    }
    return value;
}

// Rows a=1 and b=2 give "a=1&b=2". Nothing is escaped, as the text only feeds the fingerprint.
std::string lintRowsText(const std::vector<KeyValue>& rows) {
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? "&" : "") + rows[i].key + "=" + rows[i].value;
    return out;
}

// Either of two signs is enough: an enabled Accept header that contains text/event-stream, in
// whatever letter case and beside other types, or an enabled assertion whose target starts with
// "sse:".
bool isEventStream(const RequestData& request) {
    for (const KeyValue& h : request.headers) {
        if (h.disabled) continue;
        if (toLowerAscii(trimmed(h.key)) == "accept" && toLowerAscii(h.value).find("text/event-stream") != std::string::npos)
            return true;
    }
    for (const AssertRule& rule : request.asserts)
        if (!rule.disabled && toLowerAscii(trimmed(rule.target)).starts_with("sse:")) return true;
    return false;
}

// The referenced names of a request, once each in order of first appearance.
std::vector<std::string> referencedNames(const RequestData& request) {
    // A name is what stands between double braces, without the space around it, and can hold no
    // brace itself: "{{ host }}/{{host}}" gives "host" once.
    static const QRegularExpression token(QStringLiteral("\\{\\{\\s*([^{}]+?)\\s*\\}\\}"));
    std::string scanned = request.url;
    for (const KeyValue& h : request.headers)
        if (!h.disabled) scanned += " " + h.key + " " + h.value;
    for (const auto& [_, value] : request.auth.params) scanned += " " + value;
    // Only the start of the raw body is searched, which bounds the cost of a very large one.
    scanned += lintLeft(request.body.raw, kLintScanChars);
    std::vector<std::string> names;
    auto matches = token.globalMatch(QString::fromStdString(scanned));
    while (matches.hasNext()) {
        const std::string name = matches.next().captured(1).trimmed().toStdString();
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// A table that keeps its keys in order of first insertion.
template <typename V>
struct InsertionOrdered {
    std::vector<std::pair<std::string, V>> entries;
    // A linear search; an unknown key is appended with a value-initialised V, so a counter starts
    // at 0 and a list starts empty. The returned reference holds only until the next new key,
    // which can move the entries.
    V& at(const std::string& key) {
        for (auto& [k, v] : entries)
            if (k == key) return v;
        entries.emplace_back(key, V{});
        return entries.back().second;
    }
};

// Good for one run, because run() moves the findings out. The state and the texts are held by
// reference and must outlive the object.
class Linter {
public:
    Linter(AppState& state, const LintTexts& texts) : state_(state), texts_(texts) {}

    std::vector<LintIssue> run() {
        for (Collection& collection : state_.collections()) collectionVariables(collection);
        for (Environment& environment : state_.environments()) {
            // The fix captures the id by value and searches for the environment again when it
            // runs, so it depends on no reference from this pass. It edits a copy and hands that
            // to saveEnvironment.
            const std::string envId = environment.id;
            lintVarList(environment.values, environment.name, &environment, [envId](AppState& s, std::size_t row) -> Status {
                for (const Environment& e : s.environments()) {
                    if (e.id != envId) continue;
                    Environment copy = e;
                    // The row number is checked again, as the list may have become shorter since
                    // the finding was made.
                    if (row < copy.values.size()) copy.values[row].secret = true;
                    return s.saveEnvironment(copy);
                }
                return {};
            });
        }
        lintVarList(state_.globals(), "Globals", nullptr, [](AppState& s, std::size_t row) -> Status {
            // Here too the fix works on a copy of the current list and checks the row number
            // before it marks the row.
            std::vector<EnvVar> list = s.globals();
            if (row < list.size()) list[row].secret = true;
            return s.saveGlobals(std::move(list));
        });
        // Only an enabled row with a key and a value counts as a definition. The index must be
        // complete before requests() runs, which uses it to tell "defined nowhere" from "defined
        // elsewhere": a token with a value in Dev and in Prod is stored as token with the list
        // Dev, Prod.
        for (const Environment& environment : state_.environments())
            for (const EnvVar& v : environment.values)
                if (v.enabled && !v.key.empty() && !v.value.empty()) environmentIndex_[v.key].push_back(environment.name);
        for (Collection& collection : state_.collections()) requests(collection);
        // The enumerators' order is the sort order; the stable sort keeps the order of discovery
        // within one severity.
        std::stable_sort(issues_.begin(), issues_.end(),
                         [](const LintIssue& a, const LintIssue& b) { return a.severity < b.severity; });
        return std::move(issues_);
    }

private:
    // The returned reference lets the caller fill in the pointers and the fix. It is valid only
    // until the next add(), which may move the whole vector.
    LintIssue& add(LintSeverity severity, const char* code, std::string message, std::string location) {
        LintIssue issue;
        issue.severity = severity;
        issue.code = code;
        issue.message = std::move(message);
        issue.location = std::move(location);
        issues_.push_back(std::move(issue));
        return issues_.back();
    }

    void collectionVariables(Collection& collection) {
        for (std::size_t i = 0; i < collection.variables.size(); ++i) {
            const KeyValue& row = collection.variables[i];
            // This check and the one for empty secrets exclude each other: one takes rows not
            // marked secret, the other only those that are.
            if (!row.disabled && !row.secret() && looksLikeCredentialValue(row.key, row.value)) {
                LintIssue& issue = add(LintSeverity::warning, "credencial-en-claro", texts_.credencialEnClaro(row.key), collection.name);
                issue.collection = &collection;
                issue.fixLabel = texts_.fixSecreto;
                // The fix holds the collection's address and the row's index, so the collection
                // must still exist when it runs. The index is checked because rows may have been
                // removed.
                issue.fix = [c = &collection, i](AppState& s) -> Status {
                    if (i >= c->variables.size()) return {};
                    // The live row has to change before the whole collection can be saved, so the
                    // earlier type is kept to undo the change when the save fails.
                    const std::string before = c->variables[i].type;
                    c->variables[i].type = "secret";
                    Status saved = s.saveCollection(*c);
                    if (!saved) c->variables[i].type = before;
                    return saved;
                };
            }
            if (row.secret() && row.value.empty()) {
                LintIssue& issue = add(LintSeverity::info, "secreto-sin-valor", texts_.secretoVacio(row.key), collection.name);
                issue.collection = &collection;
            }
        }
    }

    // Shared by environments and globals, which differ in the owner pointer (null for globals) and
    // in how a row is marked and saved: markSecret gets the row's index and does both.
    void lintVarList(const std::vector<EnvVar>& variables, const std::string& location, Environment* env,
                     const std::function<Status(AppState&, std::size_t)>& markSecret) {
        for (std::size_t i = 0; i < variables.size(); ++i) {
            const EnvVar& v = variables[i];
            if (!v.enabled) continue;
            if (!v.secret && looksLikeCredentialValue(v.key, v.value)) {
                LintIssue& issue = add(LintSeverity::warning, "credencial-en-claro", texts_.credencialEnClaro(v.key), location);
                issue.env = env;
                issue.fixLabel = texts_.fixSecreto;
                issue.fix = [markSecret, i](AppState& s) { return markSecret(s, i); };
            }
            if (v.secret && v.value.empty()) {
                LintIssue& issue = add(LintSeverity::info, "secreto-sin-valor", texts_.secretoVacio(v.key), location);
                issue.env = env;
            }
        }
    }

    void requests(Collection& collection) {
        const VariableScope& scope = state_.scopeForCollection(collection);
        // Both tables are filled by walk() over the whole tree and read after it. The Item
        // pointers stay good because linting adds and removes no items.
        InsertionOrdered<std::vector<std::pair<Item*, std::string>>> duplicates;
        InsertionOrdered<int> otherEnvironment;
        // Cleared for each collection, or one that never refers to base_url would inherit the mark
        // from the one before.
        usesBaseUrl_ = false;
        walk(collection, scope, collection.items, "", duplicates, otherEnvironment);
        if (usesBaseUrl_) baseUrl(collection, scope);
        // One finding for each name, however many requests use it. referencedNames() gives a name
        // once per request, so the count is of requests: three uses in one request and one in
        // another make 2.
        for (const auto& [name, count] : otherEnvironment.entries) {
            std::string environments;
            for (const auto& e : environmentIndex_[name]) environments += (environments.empty() ? "" : ", ") + e;
            LintIssue& issue = add(LintSeverity::info, "var-otro-ambiente", texts_.varOtroAmbiente(name, environments, count),
                                   collection.name);
            issue.collection = &collection;
        }
        for (const auto& [key, members] : duplicates.entries) {
            // A lone member is no duplicate. For a larger group the finding points at the first
            // request in tree order and lists the whole group, that one included, in related.
            if (members.size() < 2) continue;
            LintIssue& issue = add(LintSeverity::warning, "duplicados",
                                   texts_.duplicado(static_cast<int>(members.size()), key), collection.name);
            issue.collection = &collection;
            issue.item = members.front().first;
            for (const auto& [item, path] : members) issue.related.emplace_back(path, item);
        }
    }

    // The requests go nowhere while the base address they start with is empty or still holds a
    // server variable such as {port} (a {{reference}} is resolved when sent and is no such thing).
    void baseUrl(Collection& collection, const VariableScope& scope) {
        static const QRegularExpression placeholder(QStringLiteral("(?<!\\{)\\{[^{}]+\\}(?!\\})"));
        const std::optional<std::string> value = scope.lookup("base_url");
        // An undefined base_url needs no finding here: walk() has already recorded the name as
        // defined nowhere or only in another environment.
        if (!value) return;
        std::string message;
        if (trimmed(*value).empty()) {
            message = texts_.baseUrlVacia;
        } else {
            std::string found;
            auto matches = placeholder.globalMatch(QString::fromStdString(*value));
            while (matches.hasNext()) found += (found.empty() ? "" : ", ") + matches.next().captured(0).toStdString();
            if (found.empty()) return;
            message = texts_.baseUrlPlantilla(found);
        }
        LintIssue& issue = add(LintSeverity::warning, "base-url-incompleta", std::move(message), collection.name);
        issue.collection = &collection;
    }

    void walk(Collection& collection, const VariableScope& scope, std::vector<Item>& items, const std::string& path,
              InsertionOrdered<std::vector<std::pair<Item*, std::string>>>& duplicates, InsertionOrdered<int>& otherEnvironment) {
        for (Item& item : items) {
            // Names are joined from the top level down: request List in folder Users, inside
            // folder Admin of collection Shop, gets the location "Shop · Admin / Users / List".
            const std::string itemPath = path.empty() ? item.name : path + " / " + item.name;
            const std::string location = collection.name + " \u00b7 " + itemPath;
            if (item.isFolder()) {
                if (item.items.empty()) {
                    LintIssue& issue = add(LintSeverity::info, "carpeta-vacia", texts_.carpetaVacia, location);
                    issue.collection = &collection;
                    issue.item = &item;
                }
                walk(collection, scope, item.items, itemPath, duplicates, otherEnvironment);
                continue;
            }
            if (!item.request) continue;
            RequestData& request = *item.request;
            // One limit is enough, by events or by time; the finding needs both to be absent, or
            // no listen settings at all.
            if (isEventStream(request) && (!request.sse || (!request.sse->maxEvents && !request.sse->maxMs))) {
                LintIssue& issue = add(LintSeverity::info, "sse-sin-limites", texts_.sseSinLimites, location);
                issue.collection = &collection;
                issue.item = &item;
                issue.fixLabel = texts_.fixSseLimites;
                issue.fix = [c = &collection, r = &request](AppState& s) -> Status {
                    // The whole optional is kept, so after a failed save a request that had no
                    // listen settings has none again. The numbers set here must agree with the
                    // label in fixSseLimites, which promises 20 events and 15 s.
                    const std::optional<SseData> before = r->sse;
                    r->sse = SseData{.maxEvents = 20, .maxMs = 15000};
                    Status saved = s.saveCollection(*c);
                    if (!saved) r->sse = before;
                    return saved;
                };
            }
            if (trimmed(request.url).empty()) {
                LintIssue& issue = add(LintSeverity::warning, "url-vacia", texts_.urlVacia, location);
                issue.collection = &collection;
                issue.item = &item;
            } else {
                // Method, normalised path and body fingerprint make up the identity of a request;
                // its name, headers and authentication play no part. Requests without a URL stay
                // out of the table, or blank ones would be grouped as duplicates of each other.
                const std::string key = request.method + " " + normalizePath(request.url) + " " + _huellaCuerpo(request);
                duplicates.at(key).emplace_back(&item, itemPath);
            }
            for (const std::string& name : referencedNames(request)) {
                // Noted before resolved names are skipped, because baseUrl() examines the value of
                // a base_url that does resolve.
                if (name == "base_url") usesBaseUrl_ = true;
                if (scope.lookup(name)) continue;
                // A name that no environment gives a value is an error at each request that uses
                // it. One found in some environment is only counted, and requests() reports it
                // once for the collection.
                if (!environmentIndex_.contains(name)) {
                    LintIssue& issue = add(LintSeverity::error, "var-sin-definir", texts_.varSinDefinir(name), location);
                    issue.collection = &collection;
                    issue.item = &item;
                } else {
                    ++otherEnvironment.at(name);
                }
            }
        }
    }

    AppState& state_;
    const LintTexts& texts_;
    std::vector<LintIssue> issues_;
    std::map<std::string, std::vector<std::string>> environmentIndex_;
    bool usesBaseUrl_ = false;  // by a request of the collection being walked
};

}  // namespace

std::string lintSeverityText(LintSeverity severity) {
    switch (severity) {
        case LintSeverity::error: return "LintSeverity.error";
        case LintSeverity::warning: return "LintSeverity.warning";
        case LintSeverity::info: return "LintSeverity.info";
    }
    // Reached only with a value outside the enumerators.
    return {};
}

std::string _huellaCuerpo(const RequestData& request) {
    const Body& body = request.body;
    std::string text;
    if (body.mode == "formdata") text = lintRowsText(body.formdata);
    else if (body.mode == "urlencoded") text = lintRowsText(body.urlencoded);
    else if (body.mode == "graphql") text = body.graphqlQuery;
    else if (body.mode != "none") text = body.raw;
    // A blank body gives the empty fingerprint whatever its mode, the same as mode "none".
    if (trimmed(text).empty()) return {};
    // A longer text is not parsed: its start is collapsed and cut to 512 characters, so key order
    // still matters there.
    if (QString::fromStdString(text).size() > kLintFingerprintInput) return lintCollapsed(lintLeft(text, kLintFingerprintInput));
    // Comments are removed before parsing, so a body with notes matches the same body without
    // them. A text that is no JSON, such as a GraphQL query, is compared with its white space
    // collapsed.
    const auto decoded = tryDecode(stripJsonComments(text));
    if (!decoded) return lintCollapsed(text);
    // {"b":1, "a":2} and {"a":2,"b":1} both end as {"a":2,"b":1}.
    return lintLeft(compactJson(lintCanonical(*decoded)), kLintFingerprintChars);
}

// Fixed texts are picked at once. Those with parameters become lambdas that each hold the shared
// pointer, which keeps the language alive as long as the record; they must not capture l, a plain
// reference that ends with this function.
LintTexts lintTextsFor(std::shared_ptr<const L10n> language) {
    const L10n& l = *language;
    LintTexts t;
    t.carpetaVacia = l.pick("Empty folder", "Carpeta vacía");
    t.fixSecreto = l.pick("Mark as secret", "Marcar como secreto");
    t.fixSseLimites = l.pick("Set limits (20 events / 15 s)", "Poner límites (20 eventos / 15 s)");
    t.sseSinLimites = l.pick("SSE request with no listen limits: in CI it will wait until the server closes the connection",
                             "Request SSE sin límites de escucha: en CI esperará hasta que el servidor cierre la conexión");
    t.urlVacia = l.pick("The request has no URL", "La request no tiene URL");
    t.baseUrlVacia = l.pick("base_url is empty: the collection's requests have no server to go to",
                            "base_url está vacía: las requests de la colección no tienen a qué servidor ir");
    t.baseUrlPlantilla = [language](const std::string& placeholders) {
        return language->pick("base_url still holds " + placeholders + ": give it a real address before sending",
                              "base_url aún contiene " + placeholders + ": dale una dirección real antes de enviar");
    };
    t.credencialEnClaro = [language](const std::string& n) { return language->lintCredencialEnClaro(n); };
    t.secretoVacio = [language](const std::string& n) { return language->lintSecretoVacio(n); };
    t.varSinDefinir = [language](const std::string& n) { return language->lintVarSinDefinir(n); };
    t.varOtroAmbiente = [language](const std::string& n, const std::string& e, int c) {
        return language->lintVarOtroAmbiente(n, e, c);
    };
    t.duplicado = [language](int c, const std::string& k) { return language->lintDuplicado(c, k); };
    return t;
}

// The texts need to live only for this call: findings hold finished strings, and the fixes capture
// nothing of the record.
std::vector<LintIssue> lintear(AppState& state, const LintTexts& texts) { return Linter(state, texts).run(); }

std::vector<LintIssue> lintWorkspace(AppState& state) { return lintear(state, lintTextsFor(str())); }

}  // namespace tolvex
