/*
 * Works out what to offer at the caret of a line and what text a chosen entry puts in.
 * varCompletion() handles an open variable reference; scriptCompletion() tries that first and
 * then, for JavaScript, the names of the script API, picking a member list by the identifier
 * before the dot or the root list when there is no dot. No result means no list to show, so a
 * returned value has at least one prompt from the API lists. The API tables are built on first use
 * and don't change afterwards, and the functions keep no state between calls.
 */
#include "ui/request/var_completion.h"

#include <QRegularExpression>

#include <algorithm>
#include <map>

#include "core/text_util.h"

namespace tolvex {

namespace {

using K = ApiKind;

// Shared by the three stores that can be written and emptied key by key: environment, globals and
// collectionVariables.
std::vector<ApiPrompt> storeMembers() {
    return {{"get", K::fn, "get(clave)"},
            {"set", K::fn, "set(clave, valor)"},
            {"has", K::fn, "has(clave)"},
            {"unset", K::fn, "unset(clave)"},
            {"toObject", K::fn, "toObject()"}};
}

// The Spanish descriptions double as lookup keys in apiPromptDescription(). Rewording one here
// without changing its key there leaves it untranslated in English.
std::vector<ApiPrompt> scriptRoot() {
    return {{"test", K::fn, "test(nombre, fn)"},
            {"expect", K::fn, "expect(valor)"},
            {"response", K::object, "la respuesta"},
            {"environment", K::object, "variables del ambiente"},
            {"globals", K::object, "variables globales"},
            {"collectionVariables", K::object, "variables de colección"},
            {"variables", K::object, "resolución en cascada"},
            {"request", K::object, "la petición"},
            {"info", K::object, "metadatos"}};
}

// Keyed by the single identifier before the dot, not by the whole path: "pm.response.to.have."
// looks up "have", and a script's own variable called response gets the same list as pm.response.
// A word that should offer members after a dot needs an entry of its own here.
const std::map<std::string, std::vector<ApiPrompt>>& memberTable() {
    static const std::map<std::string, std::vector<ApiPrompt>> table = [] {
        std::map<std::string, std::vector<ApiPrompt>> t;
        t["vx"] = scriptRoot();
        t["pm"] = scriptRoot();
        std::vector<ApiPrompt> console;
        // The description is built from the name, so "log" shows as "log(...args)".
        for (const char* name : {"log", "info", "warn", "error", "debug"})
            console.push_back({name, K::fn, std::string(name) + "(...args)"});
        t["console"] = console;
        t["postman"] = {{"setEnvironmentVariable", K::fn, "(clave, valor)"},
                        {"getEnvironmentVariable", K::fn, "(clave)"},
                        {"clearEnvironmentVariable", K::fn, "(clave)"},
                        {"setGlobalVariable", K::fn, "(clave, valor)"},
                        {"getGlobalVariable", K::fn, "(clave)"},
                        {"clearGlobalVariable", K::fn, "(clave)"}};
        t["response"] = {{"json", K::fn, "json() → objeto"},
                         {"text", K::fn, "text() → string"},
                         {"toJSON", K::fn, "toJSON() → objeto"},
                         {"code", K::prop, "número (200…)"},
                         {"status", K::prop, "texto (OK…)"},
                         {"responseTime", K::prop, "ms"},
                         {"responseSize", K::prop, "bytes"},
                         {"headers", K::object, "get/has"},
                         {"to", K::object, "aserciones"}};
        t["environment"] = storeMembers();
        t["globals"] = storeMembers();
        t["collectionVariables"] = storeMembers();
        // A shorter list than storeMembers(): unset and toObject are not offered on this one.
        t["variables"] = {{"get", K::fn, "get(clave)"}, {"set", K::fn, "set(clave, valor)"}, {"has", K::fn, "has(clave)"}};
        t["headers"] = {{"get", K::fn, "get(nombre)"}, {"has", K::fn, "has(nombre)"}};
        t["to"] = {{"be", K::object, "cadena"},
                   {"have", K::object, "cadena"},
                   {"not", K::object, "niega la aserción"},
                   {"equal", K::fn, "equal(esperado)"},
                   {"eql", K::fn, "eql(objeto) — igualdad profunda"},
                   {"include", K::fn, "include(parte)"},
                   {"match", K::fn, "match(regex)"},
                   {"property", K::fn, "property(nombre[, valor])"},
                   {"lengthOf", K::fn, "lengthOf(n)"},
                   {"oneOf", K::fn, "oneOf([valores])"},
                   {"exist", K::getter, "no null/undefined"}};
        t["have"] = {{"status", K::fn, "status(código) — response"},
                     {"header", K::fn, "header(nombre) — response"},
                     {"jsonBody", K::fn, "jsonBody() — response"},
                     {"property", K::fn, "property(nombre[, valor])"},
                     {"lengthOf", K::fn, "lengthOf(n)"},
                     {"keys", K::fn, "keys(clave, …)"},
                     {"members", K::fn, "members([valores])"}};
        // The kind decides what gets inserted: a getter such as "ok" goes in bare, while "above"
        // is a function and gets parentheses.
        t["be"] = {{"ok", K::getter, "truthy · 2xx en response"},
                   {"json", K::getter, "cuerpo JSON válido (response)"},
                   {"a", K::fn, "a('string' | 'number' | …)"},
                   {"an", K::fn, "an('object' | …)"},
                   {"above", K::fn, "above(n)"},
                   {"least", K::fn, "least(n)"},
                   {"below", K::fn, "below(n)"},
                   {"most", K::fn, "most(n)"},
                   {"oneOf", K::fn, "oneOf([valores])"},
                   {"true", K::getter, ""},
                   {"false", K::getter, ""},
                   {"null", K::getter, ""},
                   {"undefined", K::getter, ""},
                   {"empty", K::getter, ""}};
        t["not"] = {{"equal", K::fn, "equal(esperado)"}, {"to", K::object, "cadena"}, {"be", K::object, "cadena"}};
        // Reached through a call: memberPattern() skips the arguments, so "expect(x)." looks up
        // "expect".
        t["expect"] = {{"to", K::object, "cadena de aserción"}, {"not", K::object, "niega la aserción"}};
        // The kind has no say in the lookup: headers is listed as a property here, yet
        // "request.headers." still finds the "headers" list.
        t["request"] = {{"method", K::prop, ""}, {"url", K::prop, ""}, {"headers", K::prop, ""},
                        {"body", K::prop, ""},   {"name", K::prop, ""}};
        t["info"] = {{"requestName", K::prop, ""}};
        t["responseCode"] = {{"code", K::prop, "número"}, {"name", K::prop, "texto"}, {"detail", K::prop, "texto"}};
        t["JSON"] = {{"parse", K::fn, "parse(texto)"}, {"stringify", K::fn, "stringify(obj)"}};
        return t;
    }();
    return table;
}

// Captures the identifier that ends at the caret, "pm" in "const pm". After a space or a bracket
// there is no match.
const QRegularExpression& rootPattern() {
    static const QRegularExpression re(QStringLiteral(R"(([A-Za-z_$][A-Za-z0-9_$]*)$)"));
    return re;
}

// Group 1 is the identifier before the last dot, group 2 an optional call after it, group 3 the
// member typed so far, which may be missing. "expect(f(x)).to" gives "expect", "(f(x))" and "to".
// A regular expression can't count brackets, so the nesting is written out: three levels match, as
// in "expect(f(g(x))).", and a fourth does not.
const QRegularExpression& memberPattern() {
    static const QRegularExpression re(QStringLiteral(
        R"(([A-Za-z_$][A-Za-z0-9_$]*)(\((?:[^()]|\((?:[^()]|\([^()]*\))*\))*\))?\.([A-Za-z_$][A-Za-z0-9_$]*)?$)"));
    return re;
}

// Keeps the order of the list. When nothing matches it returns nullopt rather than an empty value,
// so callers have one case to test.
std::optional<CompletionValue> fromList(const std::vector<ApiPrompt>& list, const std::string& typed) {
    CompletionValue value;
    value.input = QString::fromStdString(typed);
    for (const ApiPrompt& p : list)
        if (p.match(typed)) value.prompts.emplace_back(p);
    if (value.prompts.empty()) return std::nullopt;
    return value;
}

}  // namespace

// A word already typed in full is not offered again. Otherwise the prefix test ignores case, so
// "json" still offers "JSON" while "JSON" does not. An empty string is a prefix of every word,
// which is why the whole list appears right after a dot.
bool ApiPrompt::match(const std::string& typed) const {
    if (word == typed) return false;
    return toLowerUnicode(word).rfind(toLowerUnicode(typed), 0) == 0;
}

// Gives the text to insert and where the caret goes inside it. A variable takes its closing along
// and the caret lands behind it. A function leaves the caret between its parentheses: "get"
// becomes "get()" with the caret at 4. Other kinds are inserted as they are.
Insertion autocompleteOf(const Prompt& prompt) {
    if (const auto* v = std::get_if<VarPrompt>(&prompt)) {
        const QString text = QString::fromStdString(v->word + v->closing);
        return {text, text.size()};
    }
    const auto& a = std::get<ApiPrompt>(prompt);
    const QString word = QString::fromStdString(a.word);
    if (a.kind == ApiKind::fn) return {word + QStringLiteral("()"), word.size() + 1};
    return {word, word.size()};
}

// Looks for the open reference just in the text left of the caret; what lies to the right is
// handed to varPrompts() along with the suggestions. A caret outside the line gives no result, as
// does a missing suggest function.
std::optional<CompletionValue> varCompletion(const SuggestFn& suggest, const QString& line, qsizetype caret) {
    if (!suggest || caret < 0 || caret > line.size()) return std::nullopt;
    const auto open = openReferenceBefore(line.left(caret));
    if (!open) return std::nullopt;
    const auto suggestions = suggest(open->query.toStdString());
    if (suggestions.empty()) return std::nullopt;
    CompletionValue value;
    value.input = open->query;
    for (VarPrompt& p : varPrompts(suggestions, line.mid(caret))) value.prompts.emplace_back(std::move(p));
    return value;
}

std::optional<CompletionValue> scriptCompletion(const SuggestFn& suggest, bool javascript, const QString& line,
                                                qsizetype caret) {
    // Comes before the language and string tests, so references are completed inside quotes and in
    // text that isn't JavaScript.
    if (auto vars = varCompletion(suggest, line, caret)) return vars;
    if (!javascript || caret < 0 || caret > line.size()) return std::nullopt;
    const QString before = line.left(caret);
    // An open reference can get this far when it has no suggestions; API names would be wrong
    // inside it, and likewise inside a string.
    if (openReferenceBefore(before) || inStringLiteral(before)) return std::nullopt;
    // Must be tried before the root pattern, which would also match "pm.te" and take "te" for a
    // root. Here "pm" selects the list and "te" leaves "test".
    if (const auto m = memberPattern().match(before); m.hasMatch()) {
        const auto* list = apiMembers(m.captured(1).toStdString());
        if (!list) return std::nullopt;  // the root list is not tried after a dot
        return fromList(*list, m.captured(3).toStdString());
    }
    // Typing "co" offers "console" and then "const", in the order of apiRoots().
    if (const auto m = rootPattern().match(before); m.hasMatch() && !m.captured(1).isEmpty())
        return fromList(apiRoots(), m.captured(1).toStdString());
    return std::nullopt;
}

// Scans from the start and remembers which quote opened the string, so another kind of quote
// inside it is plain text: after "it's in double quotes the answer is still true, until a second
// double quote closes it.
bool inStringLiteral(const QString& text) {
    QChar open;
    bool inside = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!inside) {
            if (c == u'"' || c == u'\'' || c == u'`') {
                inside = true;
                open = c;
            }
        } else if (c == u'\\') {
            // Skips the escaped character, so \" does not close the string. A backslash at the
            // very end simply finishes the loop.
            ++i;
        } else if (c == open) {
            inside = false;
        }
    }
    return inside;
}

// Prompts appear in this order, the API first and the keywords after it. Not every root has
// members: "tests", "responseBody" and "responseTime" have no entry in memberTable(), so nothing
// is offered after their dot.
const std::vector<ApiPrompt>& apiRoots() {
    static const std::vector<ApiPrompt> roots = [] {
        std::vector<ApiPrompt> r = {{"vx", K::object, "API de Tolvex"},
                                    {"pm", K::object, "alias Postman"},
                                    {"postman", K::object, "API legacy v1"},
                                    {"console", K::object, ""},
                                    {"JSON", K::object, ""},
                                    {"responseBody", K::prop, "cuerpo (legacy)"},
                                    {"responseCode", K::object, "código (legacy)"},
                                    {"responseTime", K::prop, "ms (legacy)"},
                                    {"tests", K::object, "tests[nombre]=bool (legacy)"}};
        for (const char* k : {"const", "let", "var", "function", "return", "if", "else", "for", "while", "true",
                              "false", "null", "undefined", "typeof", "new"})
            r.push_back({k, K::keyword, ""});
        return r;
    }();
    return roots;
}

// The lookup needs the exact Spanish text. A description without an entry comes back unchanged,
// which suits those that read the same in both languages, such as "toObject()", "ms" or an empty
// one.
std::string apiPromptDescription(const std::string& description, bool spanish) {
    if (spanish) return description;
    static const std::map<std::string, std::string> english = {
        {"get(clave)", "get(key)"},
        {"set(clave, valor)", "set(key, value)"},
        {"has(clave)", "has(key)"},
        {"unset(clave)", "unset(key)"},
        {"test(nombre, fn)", "test(name, fn)"},
        {"expect(valor)", "expect(value)"},
        {"la respuesta", "the response"},
        {"variables del ambiente", "environment variables"},
        {"variables globales", "global variables"},
        {"variables de colección", "collection variables"},
        {"resolución en cascada", "resolved through every scope"},
        {"la petición", "the request"},
        {"metadatos", "metadata"},
        {"(clave, valor)", "(key, value)"},
        {"(clave)", "(key)"},
        {"json() → objeto", "json() → object"},
        {"toJSON() → objeto", "toJSON() → object"},
        {"número (200…)", "number (200…)"},
        {"texto (OK…)", "text (OK…)"},
        {"aserciones", "assertions"},
        {"get(nombre)", "get(name)"},
        {"has(nombre)", "has(name)"},
        {"cadena", "chain"},
        {"niega la aserción", "negates the assertion"},
        {"equal(esperado)", "equal(expected)"},
        {"eql(objeto) — igualdad profunda", "eql(object) — deep equality"},
        {"include(parte)", "include(part)"},
        {"property(nombre[, valor])", "property(name[, value])"},
        {"oneOf([valores])", "oneOf([values])"},
        {"status(código) — response", "status(code) — response"},
        {"header(nombre) — response", "header(name) — response"},
        {"keys(clave, …)", "keys(key, …)"},
        {"members([valores])", "members([values])"},
        {"truthy · 2xx en response", "truthy · 2xx on a response"},
        {"cuerpo JSON válido (response)", "valid JSON body (response)"},
        {"cadena de aserción", "assertion chain"},
        {"número", "number"},
        {"texto", "text"},
        {"parse(texto)", "parse(text)"},
        {"API de Tolvex", "Tolvex API"},
        {"alias Postman", "Postman alias"},
        {"cuerpo (legacy)", "body (legacy)"},
        {"código (legacy)", "code (legacy)"},
        {"tests[nombre]=bool (legacy)", "tests[name]=bool (legacy)"},
    };
    auto it = english.find(description);
    return it == english.end() ? description : it->second;
}

// Null for an unknown identifier. The match is case-sensitive, so "JSON" has members and "json"
// has none. The pointer leads into the static table and stays valid while the program runs; the
// caller doesn't own it.
const std::vector<ApiPrompt>* apiMembers(const std::string& identifier) {
    const auto& t = memberTable();
    auto it = t.find(identifier);
    return it == t.end() ? nullptr : &it->second;
}

// Replaces the text from start to caret with the name and makes sure that "}}" follows. start lies
// behind the opening braces, which are not written here. In "{{ba/x" with start 2 and caret 4,
// "base" gives "{{base}}/x" with the caret at 8, behind the braces.
FieldEdit applyVarSuggestion(const QString& text, qsizetype start, qsizetype caret, const std::string& name) {
    // start is clamped first because it is the lower bound for the caret; std::clamp requires its
    // lower bound not to exceed the upper one.
    start = std::clamp<qsizetype>(start, 0, text.size());
    caret = std::clamp<qsizetype>(caret, start, text.size());
    const QString rest = text.mid(caret);
    const QString word = QString::fromStdString(name);
    // Accepts closing braces that follow the caret directly or after spaces, so that they are
    // reused and not doubled.
    static const QRegularExpression closes(QStringLiteral(R"(^\s*\}\})"));
    FieldEdit out;
    if (closes.match(rest).hasMatch()) {
        out.text = text.left(start) + word + rest;
        // The distance to the braces counts any spaces before them: with two spaces, start 2 and
        // "base" the caret is 2 + 4 + 2 + 2 = 10, behind the existing "}}".
        out.caret = start + word.size() + rest.indexOf(QStringLiteral("}}")) + 2;
    } else {
        out.text = text.left(start) + word + QStringLiteral("}}") + rest;
        out.caret = start + word.size() + 2;
    }
    out.caret = std::min(out.caret, out.text.size());
    return out;
}

}  // namespace tolvex
