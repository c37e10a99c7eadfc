#pragma once
// The texts for code without a view: `str()` (application state, services, linter, git worker)
// and `coreStr()` (the request core). One copy per thread: a worker that produces user-facing
// texts keeps its own and follows the language each request carries (`followLocale`).
#include <memory>
#include <string>
#include <vector>

#include "l10n/core_strings.h"
#include "l10n/l10n.h"

namespace tolvex {

// This thread's texts for code without a view; Spanish until a language is applied.
std::shared_ptr<const L10n> str();
// This thread's request-core texts; the built-in Spanish set until a language is applied.
std::shared_ptr<const CoreStrings> coreStr();

// The language part of a locale name ("es_MX.UTF-8", "es-419", "iw"), lower-cased, with the
// deprecated codes replaced by their current ones ("iw" -> "he", "in" -> "id", "mo" -> "ro" ...).
std::string normalizedLanguageCode(const std::string& locale);

// A new text set for the locale's language; throws std::invalid_argument naming the locale for
// any language but English and Spanish (callers never pass one).
std::shared_ptr<const L10n> lookupL10n(const std::string& locale);

// Replaces this thread's `str()` and `coreStr()` with those of the locale's language. Notifies
// nobody: views follow through the root's rebuild. Throws like `lookupL10n`.
void setStringsLocale(const std::string& locale);

// Whether the locale's language is one the application speaks.
bool isSupportedLocale(const std::string& locale);

// The language the interface uses: the configured one when the setting is "es" or "en", else the
// first of `toolkitLocales` (the toolkit offers the configured locale, or the device's preferred
// locales in order) -- but only the first candidate whose language is supported wins, and only
// the first device locale counts; English when nothing matches. Returns "en" or "es".
std::string resolveUiLanguage(const std::string& languageSetting, const std::vector<std::string>& deviceLocales);

// For a background worker: applies `locale` to this thread's texts when it differs from the last
// one applied here. Returns whether the texts changed.
bool followLocale(const std::string& locale);

}  // namespace tolvex
