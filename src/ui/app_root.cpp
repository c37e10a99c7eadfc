#include "ui/app_root.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QVBoxLayout>

#include "platform/attention_channel.h"
#include "state/app_state.h"
#include "state/close_guard.h"
#include "ui/app_scope.h"
#include "ui/dialogs/unsaved_tabs_dialog.h"

namespace tolvex {

namespace {

QPalette paletteFor(bool dark, QColor accent) {
    QPalette p;
    const QColor window = dark ? QColor(0x1e, 0x1f, 0x22) : QColor(0xfa, 0xfa, 0xfa);
    const QColor text = dark ? QColor(0xe6, 0xe6, 0xe6) : QColor(0x1d, 0x1d, 0x1f);
    const QColor base = dark ? QColor(0x25, 0x26, 0x2a) : QColor(0xff, 0xff, 0xff);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, base);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, QColor(Qt::white));
    return p;
}

}  // namespace

AppRoot::AppRoot(AppState& state, AttentionChannel& attention, QWidget* parent)
    : QWidget(parent), state_(state), attention_(attention) {
    setObjectName(QStringLiteral("appRoot"));
    AppScope::install(*this, state_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The home view: an empty frame until the shell fills it.
    home_ = new QLabel(QStringLiteral("Tolvex"), this);
    home_->setObjectName(QStringLiteral("home"));
    static_cast<QLabel*>(home_)->setAlignment(Qt::AlignCenter);
    home_->setEnabled(false);
    layout->addWidget(home_);

    attention_.invoke("requestPermission");
    state_.notifyHook = [this](const std::string& title, const std::string& body) {
        attention_.invoke("notify", Json{{"title", title}, {"body", body}});
    };

    baseFontPointSize_ = QApplication::font().pointSizeF();
    systemDark_ = QApplication::palette().color(QPalette::Window).lightness() < 128;
    connect(&state_.appearance(), &Observable::changed, this, &AppRoot::applyAppearance);
    applyAppearance();
}

void AppRoot::applyAppearance() {
    const QColor accent = QColor::fromRgba(state_.accentValue());
    const std::string mode = state_.themeModeName();
    bool dark = mode == "dark";
    if (mode != "light" && mode != "dark") dark = systemDark_;
    QApplication::setPalette(paletteFor(dark, accent));

    QFont font = QApplication::font();
    if (baseFontPointSize_ > 0) font.setPointSizeF(baseFontPointSize_ * state_.uiScale());
    QApplication::setFont(font);

    resolvedLocale_ = resolveAppLocale(state_.locale(), QLocale::system().name().toStdString());
    state_.syncStringsLocale(resolvedLocale_);
}

QCoro::Task<bool> AppRoot::onWindowClose() {
    QPointer<AppRoot> self = this;
    CloseQuestion ask = [self](int count) -> QCoro::Task<CloseAnswer> {
        if (!self) co_return CloseAnswer::Discard;
        co_return co_await askUnsavedTabs(self->window(), count);
    };
    const CloseDecision decision = co_await decideWindowClose(state_, ask);
    if (!self) co_return decision.close;
    if (!decision.close && !decision.error.empty()) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Cambios sin guardar"),
                                    QString::fromStdString(decision.error), QMessageBox::Ok, window());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    co_return decision.close;
}

void AppRoot::onWindowFocus() { state_.windowFocused = true; }
void AppRoot::onWindowBlur() { state_.windowFocused = false; }

}  // namespace tolvex
