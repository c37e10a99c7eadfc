/*
 * Keeps the current texts of each thread and decides which language they are in. Locale names are
 * first reduced to a bare language code, and only "en" and "es" lead to a text set.
 * `setStringsLocale` replaces both sets of the calling thread, and `followLocale` does so only
 * when the language differs from the last one it applied. As the state is thread-local, no lock is
 * needed, but a language applied on one thread does not reach the others.
 */
#include "l10n/strings.h"

#include <stdexcept>
#include <unordered_map>

namespace tolvex {

namespace {

// Both pointers start out null and are filled on first use or by setStringsLocale.
struct ThreadTexts {
    std::shared_ptr<const L10n> str;
    std::shared_ptr<const CoreStrings> core;
    std::string followed;  // the last locale a worker applied through followLocale
};

// The reference belongs to the calling thread and is valid only until that thread ends.
ThreadTexts& threadTexts() {
    thread_local ThreadTexts texts;
    return texts;
}

// Deprecated language subtags and their replacements (the standard registry's table).
const std::unordered_map<std::string, std::string>& deprecatedLanguages() {
    // Built once, on first use, and then only read, so threads can share it. Neither "en" nor "es"
    // occurs in it, so it does not affect which locales are supported.
    static const std::unordered_map<std::string, std::string> table = {
        {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},   {"aam", "aas"},
        {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"}, {"bjd", "drl"}, {"ccq", "rki"},
        {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"}, {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"},
        {"drw", "prs"}, {"gav", "dev"}, {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"},
        {"hrr", "jal"}, {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"}, {"kgc", "tdf"}, {"kgh", "kml"},
        {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"}, {"kxe", "tvd"},
        {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"}, {"meg", "cir"}, {"mst", "mry"},
        {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"}, {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"},
        {"oun", "vaj"}, {"pcr", "adx"}, {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"},
        {"pry", "prt"}, {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
        {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"}, {"tne", "kak"},
        {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"}, {"xia", "acn"}, {"xkh", "waw"},
        {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"}, {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
    };
    return table;
}

}  // namespace

// Returns a shared_ptr by value, so a caller's texts stay alive if the language changes meanwhile.
std::shared_ptr<const L10n> str() {
    auto& t = threadTexts();
    if (!t.str) t.str = std::make_shared<L10nEs>();
    return t.str;
}

std::shared_ptr<const CoreStrings> coreStr() {
    auto& t = threadTexts();
    if (!t.core) t.core = std::make_shared<CoreStringsEs>();
    return t.core;
}

std::string normalizedLanguageCode(const std::string& locale) {
    std::string lang;
    for (char c : locale) {
        // Stops at the region, encoding or modifier: "iw_IL.UTF-8" leaves "iw", which the table
        // turns into "he". An empty name gives an empty code.
        if (c == '-' || c == '_' || c == '.' || c == '@') break;
        lang += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    const auto& table = deprecatedLanguages();
    if (auto it = table.find(lang); it != table.end()) return it->second;
    return lang;
}

bool isSupportedLocale(const std::string& locale) {
    const std::string lang = normalizedLanguageCode(locale);
    return lang == "en" || lang == "es";
}

std::shared_ptr<const L10n> lookupL10n(const std::string& locale) {
    const std::string lang = normalizedLanguageCode(locale);
    if (lang == "en") return std::make_shared<L10nEn>();
    if (lang == "es") return std::make_shared<L10nEs>();
    throw std::invalid_argument("no texts for the locale \"" + locale + "\"");
}

void setStringsLocale(const std::string& locale) {
    // Comes first because it may throw; the thread then keeps both of its old sets.
    auto l10n = lookupL10n(locale);
    auto& t = threadTexts();
    t.core = std::make_shared<L10nCoreStrings>(l10n);
    // Moved last, since the line above still needs `l10n`.
    t.str = std::move(l10n);
}

std::string resolveUiLanguage(const std::string& languageSetting, const std::vector<std::string>& deviceLocales) {
    std::vector<std::string> candidates;
    const bool configured = languageSetting == "es" || languageSetting == "en";
    if (configured) {
        candidates.push_back(languageSetting);
        candidates.push_back(languageSetting);  // the toolkit offers the configured locale again
    } else if (!deviceLocales.empty()) {
        // Only the first device locale counts: "fr" followed by "es" gives "en".
        candidates.push_back(deviceLocales.front());
    }
    for (const auto& c : candidates) {
        if (isSupportedLocale(c)) return normalizedLanguageCode(c);
    }
    return "en";
}

bool followLocale(const std::string& locale) {
    auto& t = threadTexts();
    if (!isSupportedLocale(locale)) return false;
    const std::string lang = normalizedLanguageCode(locale);
    // Compares languages, not full names: "es-419" after "es_MX" changes nothing. `followed`
    // starts empty, so the first supported locale is applied even if it is Spanish.
    if (t.followed == lang) return false;
    setStringsLocale(lang);
    // Recorded only after the texts were replaced, so an exception there leaves the language to be
    // tried again.
    threadTexts().followed = lang;
    return true;
}

}  // namespace tolvex
