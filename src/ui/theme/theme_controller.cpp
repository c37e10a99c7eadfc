#include "ui/theme/theme_controller.h"

#include <QApplication>
#include <QStyleFactory>
#include <QStyleHints>
#include <QWidget>

#include <utility>

#include "ui/theme/fonts.h"
#include "ui/theme/ui_scale.h"

namespace tolvex {

ThemeController& ThemeController::instance() {
    static ThemeController* controller = new ThemeController();  // process lifetime
    return *controller;
}

ThemeController::ThemeController() {
    // The palette the platform gave before ours replaced it: Qt 6.4 has no colour-scheme hint.
    platformPalette_ = QGuiApplication::palette();
    connect(&UiScale::instance(), &UiScale::changed, this, [this] { install(); });
}

Brightness ThemeController::systemBrightness() const {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark) return Brightness::dark;
    if (QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Light) return Brightness::light;
#endif
    return platformPalette_.color(QPalette::Window).lightnessF() < 0.5 ? Brightness::dark : Brightness::light;
}

Brightness ThemeController::brightnessFor(const std::string& themeMode) const {
    if (themeMode == "light") return Brightness::light;
    if (themeMode == "dark") return Brightness::dark;
    return systemBrightness();
}

const AppTheme& ThemeController::current() const { return active_ == Brightness::dark ? dark_ : light_; }

void ThemeController::apply(const AppearanceSettings& settings) {
    settings_ = settings;
    const QColor accent = accentFromArgb(settings.accentArgb);
    light_ = buildTheme(Brightness::light, accent);
    dark_ = buildTheme(Brightness::dark, accent);
    active_ = brightnessFor(settings.themeMode);
    setCurrentTheme(&current());
    // A scale change re-installs through UiScale::changed; otherwise install here.
    const double before = UiScale::factor();
    UiScale::set(settings.uiScale);
    if (UiScale::factor() == before) install();
}

void ThemeController::install() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    installAppFonts();
    if (!styleSet_) {
        if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
        styleSet_ = true;
    }
    const AppTheme& theme = current();
    QApplication::setPalette(theme.palette());
    QApplication::setFont(uiFont(13));
    // Until the event loop runs, Qt tells no window of a new application font: the window made
    // before the first theme would keep the system's font (and load its font engine at its first
    // layout) while every later theme change reaches it. Windows learn it now as they would then.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        QEvent fontChanged(QEvent::ApplicationFontChange);
        QApplication::sendEvent(window, &fontChanged);
    }
    if (holdSheet_) sheetHeld_ = true;
    else app->setStyleSheet(theme.styleSheet());
    Q_EMIT themeChanged();
}

void ThemeController::holdStyleSheet() { holdSheet_ = true; }

void ThemeController::releaseStyleSheet() {
    holdSheet_ = false;
    if (!std::exchange(sheetHeld_, false)) return;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->setStyleSheet(current().styleSheet());
}

bool ThemeController::showsStyledWidgets(const QWidget& window) {
    const auto styled = [](const QWidget* w) {
        for (const QString& name : styleSheetClasses())
            if (w->inherits(name.toLatin1().constData())) return true;
        return false;
    };
    if (styled(&window)) return true;
    for (const QWidget* w : window.findChildren<QWidget*>())
        if (w->isVisibleTo(&window) && styled(w)) return true;
    return false;
}

}  // namespace tolvex
