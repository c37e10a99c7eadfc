/*
 * Keeps one text set for the whole process, which views read through a lookup and which is
 * replaced each time the language is resolved. The widget passed to the lookup plays no part, so
 * all views share the same set. A caller still holding the old set keeps it alive after a
 * replacement.
 */
#include "ui/theme/locale_scope.h"

#include <QStringList>

#include "core/log.h"
#include "l10n/strings.h"

namespace tolvex {

namespace {
std::shared_ptr<const L10n>& scoped() {
    static std::shared_ptr<const L10n> l10n;
    return l10n;
}
}  // namespace

std::shared_ptr<const L10n> L10nScope::of(const QWidget*) {
    auto& l = scoped();
    // The English fallback is built for this call and not stored, so installed() stays false.
    TOLVEX_CHECK(l != nullptr, return std::make_shared<L10nEn>());
    return l;
}

bool L10nScope::installed() { return scoped() != nullptr; }

void L10nScope::install(std::shared_ptr<const L10n> l10n) { scoped() = std::move(l10n); }

std::string L10nScope::resolveAndInstall(const std::string& languageSetting,
                                         const std::function<void(const std::string&)>& syncStrings,
                                         const QStringList& deviceLocales) {
    const QStringList device = deviceLocales.isEmpty() ? QLocale::system().uiLanguages() : deviceLocales;
    std::vector<std::string> candidates;
    for (const auto& l : device) candidates.push_back(l.toStdString());
    const std::string lang = resolveUiLanguage(languageSetting, candidates);
    // Runs before the install, so during this callback the scope still holds the previous set.
    if (syncStrings) syncStrings(lang);
    install(lookupL10n(lang));
    QLocale::setDefault(QLocale(QString::fromStdString(lang)));
    return lang;
}

QString tr2(const QWidget* widget, const char* en, const char* es) {
    return QString::fromUtf8(L10nScope::of(widget)->pick(en, es));
}

QString quotedName(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }
QString quotedName(const std::string& name) { return quotedName(QString::fromStdString(name)); }

}  // namespace tolvex
