#include "ui/shell/shell_banners.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "state/app_state.h"
#include "ui/shell/shell_actions.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

const QColor kAmber(0xF5, 0x9E, 0x0B);

// A full-width bar: a 16 px icon, up to two lines of text, then its buttons.
class Banner : public QWidget {
public:
    Banner(Glyph icon, std::function<QColor(const QWidget*)> iconColor, std::function<QColor(const QWidget*)> fill,
           const QString& text, QWidget* parent = nullptr)
        : QWidget(parent), iconColor_(std::move(iconColor)), fill_(std::move(fill)) {
        row_ = new QHBoxLayout(this);
        row_->setContentsMargins(12, 6, 10, 6);
        row_->setSpacing(10);
        icon_ = new QLabel(this);
        icon_->setFixedSize(16, 16);
        icon_->setPixmap(glyphPixmap(icon, 16, iconColor_(this), devicePixelRatioF()));
        row_->addWidget(icon_);
        text_ = new QLabel(text, this);
        text_->setObjectName(QStringLiteral("bannerText"));
        text_->setWordWrap(true);
        text_->setFont(uiFont(12));
        text_->setMaximumHeight(QFontMetrics(text_->font()).lineSpacing() * 2 + 2);
        QPalette p = text_->palette();
        p.setColor(QPalette::WindowText, Vx::of(this).text);
        text_->setPalette(p);
        row_->addWidget(text_, 1);
    }
    void addButton(QWidget* w) { row_->addWidget(w); }
    void addSpacing(int px) { row_->addSpacing(px); }
    QString text() const { return text_->text(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), fill_(this));
    }

private:
    std::function<QColor(const QWidget*)> iconColor_;
    std::function<QColor(const QWidget*)> fill_;
    QHBoxLayout* row_;
    QLabel* icon_;
    QLabel* text_;
};

DsIconButton* dismissButton(const QString& tooltip, std::function<void()> action) {
    DsIconButton::Options o;
    o.tooltip = tooltip;
    o.iconSize = 16;
    o.boxSize = 28;
    auto* b = new DsIconButton(VxIcons::xmark(), std::move(action), o);
    b->setObjectName(QStringLiteral("bannerDismiss"));
    return b;
}

}  // namespace

ShellBanners::ShellBanners(AppState& state, const ShellServices& services, QWidget* parent)
    : QWidget(parent), state_(state), services_(services) {
    setObjectName(QStringLiteral("shellBanners"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    connect(&state_.notices(), &Observable::changed, this, &ShellBanners::rebuild);
    rebuild();
}

void ShellBanners::rebuild() {
    discardWidget(update_);
    discardWidget(migration_);
    update_ = migration_ = nullptr;
    if (state_.updateNotice()) {
        update_ = makeUpdateBanner();
        column_->addWidget(update_);
    }
    if (state_.legacyCount() > 0) {
        migration_ = makeMigrationBanner();
        column_->addWidget(migration_);
    }
    setVisible(update_ || migration_);
}

QWidget* ShellBanners::makeUpdateBanner() {
    auto* b = new Banner(
        VxIcons::arrow_down_circle_fill(), [](const QWidget*) { return kAmber; },
        [](const QWidget*) {
            QColor c = kAmber;
            c.setAlphaF(0.12f);
            return c;
        },
        QString::fromStdString(*state_.updateNotice()), this);
    b->setObjectName(QStringLiteral("updateBanner"));
    auto t = [this](const char* en, const char* es) { return tr2(this, en, es); };
    DsButton::Options primary;
    primary.height = 30;
    primary.icon = VxIcons::arrow_down_circle();
    const std::string address = state_.updateUrl().value_or("");
    AppState* st = &state_;
    const ShellServices* sv = &services_;
    if (services_.updaterReady && services_.updaterReady()) {
        QPointer<QWidget> self = b;
        // Busy while the feed is read; the outcome (the download page of a newer version) is a toast.
        auto* btn = new DsButton(t("Update now", "Actualizar ahora"), [self, sv]() -> QCoro::Task<void> {
            return checkForUpdatesFlow(self, updateSeams(*sv));
        }, primary);
        btn->setObjectName(QStringLiteral("updateNow"));
        b->addButton(btn);
    } else if (!address.empty()) {
        if (address.rfind("http", 0) == 0) {
            auto* btn = new DsButton(t("Download", "Descargar"), [sv, address] {
                if (sv->openExternal) sv->openExternal(address);
            }, primary);
            btn->setObjectName(QStringLiteral("updateDownload"));
            b->addButton(btn);
        } else {
            DsButton::Options ghost;
            ghost.variant = DsButtonVariant::ghost;
            ghost.height = 30;
            QPointer<QWidget> self = b;
            auto* btn = new DsButton(t("Copy download link", "Copiar liga de descarga"), [self, address] {
                QGuiApplication::clipboard()->setText(QString::fromStdString(address));
                if (self)
                    toast(self, tr2(self, "Download link copied to clipboard", "Liga de descarga copiada al portapapeles"));
            }, ghost);
            btn->setObjectName(QStringLiteral("updateCopyLink"));
            b->addButton(btn);
        }
    }
    b->addButton(dismissButton(t("Dismiss", "Descartar"), [st] { st->dismissUpdateNotice(); }));
    return b;
}

QWidget* ShellBanners::makeMigrationBanner() {
    auto t = [this](const char* en, const char* es) { return tr2(this, en, es); };
    const QString text =
        QString::number(state_.legacyCount()) +
        t(" collection(s) use the old format. The per-request format gives readable diffs and avoids conflicts — it "
          "requires everyone on the team to have this app version.",
          " colección(es) usan el formato viejo. El formato por-request da diffs legibles y evita conflictos — requiere "
          "que todo el equipo tenga esta versión de la app.");
    auto tinted = [](const QWidget* w) {
        QColor c = accentOf(w);
        c.setAlphaF(0.1f);
        return c;
    };
    auto* b = new Banner(VxIcons::arrow_right_arrow_left_square(), [](const QWidget* w) { return accentOf(w); }, tinted, text, this);
    b->setObjectName(QStringLiteral("migrationBanner"));
    DsButton::Options primary;
    primary.height = 30;
    const ShellServices* sv = &services_;
    auto* migrate = new DsButton(t("Migrate now", "Migrar ahora"), [sv] {
        if (sv->migrateLayoutNow) sv->migrateLayoutNow();
    }, primary);
    migrate->setObjectName(QStringLiteral("migrateNow"));
    b->addButton(migrate);
    b->addSpacing(4);
    AppState* st = &state_;
    b->addButton(dismissButton(t("Later (you'll be asked again on reopen)", "Después (se vuelve a ofrecer al reabrir)"),
                               [st] { st->dismissMigration(); }));
    return b;
}

}  // namespace tolvex
