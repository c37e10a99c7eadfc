/*
 * Turns texts holding {{name}} references into the texts that are sent or shown. A VariableScope
 * points at four variable maps, and resolveVars finds references with the shared varPattern, asks
 * dynamicValue first and the scope second, and repeats over its own output so that values may
 * refer to further values. Growth is bounded across the passes, and passing the bound raises an
 * exception that tryResolveVars turns into an error value.
 */
#include "services/variables.h"

#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "core/input_limits.h"
#include "l10n/limit_texts.h"
#include "services/var_expansion.h"

namespace tolvex {

namespace {

// A default scope stores pointers to this map, so it must be static: a temporary would leave them
// dangling.
const VarMap& emptyMap() {
    static const VarMap kEmpty;
    return kEmpty;
}

constexpr std::string_view kVaultPrefix = "vault:";

// Non-cryptographic generator for the dynamic variables, one per thread so that resolution
// may also run on workers.
std::mt19937_64& rnd() {
    thread_local std::mt19937_64 gen{std::random_device{}()};
    return gen;
}

// Fills 16 random bytes, then fixes the version and variant bits of a version 4 UUID. A byte 6 of
// 0xAB becomes 0x4B and a byte 8 of 0xFF becomes 0xBF; the other bits stay random.
std::string randomGuid() {
    // Drawn as int because the standard does not allow character types in
    // uniform_int_distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    unsigned char bytes[16];
    for (auto& b : bytes) b = static_cast<unsigned char>(byte(rnd()));
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xF];
    }
    return out;
}

std::string isoTimestampUtc() {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const auto t = static_cast<std::time_t>(us / 1'000'000);
    const auto frac = us % 1'000'000;
    std::tm tm{};
    // The reentrant form writes into the local tm, so concurrent calls share no buffer.
    gmtime_r(&t, &tm);
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(frac / 1000));
    // Microseconds appear only when they are not zero: a fraction of 123456 gives ".123456", and
    // 123000 gives ".123".
    if (frac % 1000 != 0) n += std::snprintf(buf + n, sizeof buf - n, "%03d", static_cast<int>(frac % 1000));
    // The Z overwrites the terminating null, so the string must be built with an explicit length.
    buf[n] = 'Z';
    return std::string(buf, static_cast<size_t>(n) + 1);
}

// Each call makes a fresh value, so two {{$guid}} in one text differ. A name added here must also
// be added to isDynamicVariable.
std::optional<std::string> dynamicValue(std::string_view name) {
    if (name == "$guid" || name == "$randomUUID") return randomGuid();
    if (name == "$timestamp") {
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch());
        return std::to_string(secs.count());
    }
    if (name == "$isoTimestamp") return isoTimestampUtc();
    if (name == "$randomInt") return std::to_string(std::uniform_int_distribution<int>(0, 999)(rnd()));
    return std::nullopt;
}

std::optional<std::string> find(const VarMap& map, std::string_view name) {
    const auto it = map.find(name);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

}  // namespace

VariableScope::VariableScope() : VariableScope(emptyMap(), emptyMap(), emptyMap(), emptyMap()) {}

VariableScope::VariableScope(const VarMap& globals, const VarMap& collectionVars, const VarMap& environment,
                             const VarMap& vault)
    : globals_(&globals), collectionVars_(&collectionVars), environment_(&environment), vault_(&vault) {}

std::optional<std::string> VariableScope::lookup(std::string_view name) const {
    // Returns at once, so "vault:token" looks up "token" in the vault and a missing key never
    // falls back to the other maps.
    if (name.starts_with(kVaultPrefix)) return find(*vault_, name.substr(kVaultPrefix.size()));
    if (auto v = find(*environment_, name)) return v;
    if (auto v = find(*collectionVars_, name)) return v;
    return find(*globals_, name);
}

// Must keep the order of lookup, or the source named would not be the one the value came from.
std::optional<std::string> VariableScope::sourceOf(std::string_view name) const {
    if (name.starts_with(kVaultPrefix)) {
        if (vault_->contains(name.substr(kVaultPrefix.size()))) return "vault";
        return std::nullopt;
    }
    if (environment_->contains(name)) return "environment";
    if (collectionVars_->contains(name)) return "collection";
    if (globals_->contains(name)) return "globals";
    return std::nullopt;
}

const QRegularExpression& varPattern() {
    // Unicode properties make \s match the same white space that trimming removes.
    static const QRegularExpression re = [] {
        // Excluding braces makes "{{{a}}}" match only its inner "{{a}}". The lazy name leaves
        // trailing white space to the \s* after it.
        QRegularExpression r(QStringLiteral("\\{\\{\\s*([^{}]+?)\\s*\\}\\}"),
                             QRegularExpression::UseUnicodePropertiesOption);
        r.optimize();  // compiled up front: the shared expression is matched from any thread
        return r;
    }();
    return re;
}

bool isReferenceOnly(const std::string& text) {
    // Without this test a text of white space alone would count as a reference.
    if (text.find("{{") == std::string::npos) return false;
    // What remains after removing the references decides: "{{a}} {{b}}" leaves a space and passes,
    // "Bearer {{t}}" leaves "Bearer" and does not.
    return QString::fromStdString(text).remove(varPattern()).trimmed().isEmpty();
}

bool isDynamicVariable(std::string_view name) {
    return name == "$guid" || name == "$randomUUID" || name == "$timestamp" || name == "$isoTimestamp" ||
           name == "$randomInt";
}

std::string resolveVars(const std::string& text, const VariableScope& scope) {
    if (text.find("{{") == std::string::npos) return text;
    QString current = QString::fromStdString(text);
    // Fixed before the first pass, so growth is counted over all passes together, in UTF-16 units.
    const qsizetype limit = current.size() + kMaxVarExpansion;
    auto tooLarge = [] {
        return VariableExpansionError(variablesExpandTooFarText(static_cast<int>(kMaxVarExpansion >> 20)));
    };
    // With a = "{{b}}" and b = "x", "{{a}}" becomes "{{b}}" and then "x" in two passes. The pass
    // count also ends cycles: a = "{{a}}" would otherwise be replaced forever.
    for (int pass = 0; pass < 5; ++pass) {
        bool replaced = false;
        QString out;
        out.reserve(current.size());
        qsizetype last = 0;
        // Matching runs over the old text while the result grows in out, so an inserted value is
        // not scanned until the next pass.
        auto it = varPattern().globalMatch(current);
        while (it.hasNext()) {
            const auto m = it.next();
            out += QStringView(current).mid(last, m.capturedStart() - last);
            last = m.capturedEnd();
            const std::string name = m.captured(1).trimmed().toStdString();
            // Dynamic names win, so a stored variable called "$guid" is never read here.
            std::optional<std::string> value = dynamicValue(name);
            if (!value) value = scope.lookup(name);
            if (value) {
                out += QString::fromStdString(*value);
                // Checked as it grows: one pass may multiply the text many times over.
                if (out.size() > limit) throw tooLarge();
                replaced = true;
            } else {
                // Copied with its braces and without setting replaced, so a pass that meets only
                // unknown names is the last.
                out += m.capturedView(0);
            }
        }
        out += QStringView(current).mid(last);
        current = std::move(out);
        if (!replaced || !current.contains(QLatin1String("{{"))) break;
    }
    return current.toStdString();
}

Result<std::string> tryResolveVars(const std::string& text, const VariableScope& scope) {
    try {
        return resolveVars(text, scope);
    } catch (const VariableExpansionError& e) {
        return Error{e.what()};
    }
}

}  // namespace tolvex
