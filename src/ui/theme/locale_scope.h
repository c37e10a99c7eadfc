#pragma once
// The localisation scope of the views: the text set the root installed when it last resolved the
// language. Views pick their texts from it; code without a view uses `str()` instead.
#include <QLocale>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "l10n/l10n.h"

class QWidget;

namespace tolvex {

class L10nScope {
public:
    // The text set in force for a view. Asking before the root installed one is a programming
    // error: it is logged and answers English so that the view still draws.
    static std::shared_ptr<const L10n> of(const QWidget* widget);
    static bool installed();
    static void install(std::shared_ptr<const L10n> l10n);

    // What the root does on each build: resolve the language from the setting ("system", "es",
    // "en") and the device's preferred locales, install it for the views, make it the default
    // QLocale and hand it to `syncStrings` (the application state's syncStringsLocale).
    // `deviceLocales` empty means the system's own list. Returns "en" or "es".
    static std::string resolveAndInstall(const std::string& languageSetting,
                                         const std::function<void(const std::string&)>& syncStrings,
                                         const QStringList& deviceLocales = {});
};

// The text of a pair in the language of the view's scope.
QString tr2(const QWidget* widget, const char* en, const char* es);

// A name between double quotes, as messages name what they speak of.
QString quotedName(const QString& name);
QString quotedName(const std::string& name);

}  // namespace tolvex
