/*
 * Builds the stack of notice bars above the shell's content from the state and the switch for
 * unverified certificates. rebuild() discards the old bars and makes the ones that apply now, in a
 * fixed order from the top: certificates, file problems, update, migration. Bars are not changed
 * in place: a dismiss button only tells AppState, and the changed signal of notices() brings the
 * next rebuild. For file problems, helpers make a short summary for the bar and full lines for its
 * tooltip and dialog. Button actions hold raw pointers to the state and the services, so both must
 * outlive the bars.
 */
#include "ui/shell/shell_banners.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/input_limits.h"
#include "services/http/http_service.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/shell/shell_actions.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// Shared by the icon and the fill of the amber bars and by the icon of the file problems dialog.
const QColor kAmber(0xF5, 0x9E, 0x0B);

// A full-width bar: a 16 px icon, up to two lines of text, then its buttons.
class Banner : public QWidget {
public:
    // Both colours come as functions of the widget, so they can follow its theme. The fill is
    // asked for at each paint, while the icon and the text colour are fixed here and change only
    // with a new bar.
    Banner(Glyph icon, std::function<QColor(const QWidget*)> iconColor, std::function<QColor(const QWidget*)> fill,
           const QString& text, QWidget* parent = nullptr)
        : QWidget(parent), iconColor_(std::move(iconColor)), fill_(std::move(fill)) {
        row_ = new QHBoxLayout(this);
        row_->setContentsMargins(12, 6, 10, 6);
        row_->setSpacing(10);
        icon_ = new QLabel(this);
        icon_->setFixedSize(16, 16);
        // Has to use the member iconColor_: the parameter was moved from in the initializer list
        // and is empty by now. The device pixel ratio keeps the glyph sharp on dense screens.
        icon_->setPixmap(glyphPixmap(icon, 16, iconColor_(this), devicePixelRatioF()));
        row_->addWidget(icon_);
        text_ = new QLabel(text, this);
        text_->setObjectName(QStringLiteral("bannerText"));
        text_->setWordWrap(true);
        text_->setFont(uiFont(12));
        // Room for two lines and 2 px to spare: with a line spacing of 16 px the limit is 34 px.
        // Longer text is cut off, so a bar with more to say needs a tooltip or a dialog.
        text_->setMaximumHeight(QFontMetrics(text_->font()).lineSpacing() * 2 + 2);
        QPalette p = text_->palette();
        p.setColor(QPalette::WindowText, Vx::of(this).text);
        text_->setPalette(p);
        // The stretch of 1 gives the text all the spare width and pushes the buttons to the right
        // edge.
        row_->addWidget(text_, 1);
    }
    // The layout makes the banner the parent of the widget, which is how buttons created without
    // one get their owner. They stand from left to right in the order of the calls.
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

// A bar in amber: news the user should act on, but nothing failed that they asked for.
Banner* amberBanner(Glyph icon, const QString& text, QWidget* parent) {
    // The new bar belongs to the parent; the pointer returned is for adding buttons.
    return new Banner(
        icon, [](const QWidget*) { return kAmber; },
        [](const QWidget*) {
            // A copy, as kAmber is shared. An alpha of 0.12 is about 31 of 255, a light tint over
            // the background.
            QColor c = kAmber;
            c.setAlphaF(0.12f);
            return c;
        },
        text, parent);
}

// A bar in red: a setting that leaves the user exposed for as long as it stays on.
Banner* dangerBanner(Glyph icon, const QString& text, QWidget* parent) {
    // Differs from amberBanner in its colour only.
    return new Banner(
        icon, [](const QWidget*) { return QColor::fromRgba(kFixedRed); },
        [](const QWidget*) {
            QColor c = QColor::fromRgba(kFixedRed);
            c.setAlphaF(0.12f);
            return c;
        },
        text, parent);
}

QString megabytes(std::uint64_t bytes) {
    // Units of 1024 × 1024 with one decimal: 1572864 bytes read "1.5 MB", and a file of a few KB
    // reads "0.0 MB".
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

QString skipReason(const QWidget* w, const SkippedFile& f) {
    const auto t = [w](const char* en, const char* es) { return tr2(w, en, es); };
    // What the detail means depends on the reason: the error text, a size in bytes, the other copy
    // or a number of steps.
    const QString detail = QString::fromStdString(f.detail);
    switch (f.reason) {
    case SkippedFile::Reason::Unreadable:
        return t("could not be read", "no se pudo leer");
    case SkippedFile::Reason::Invalid:
        return detail.isEmpty() ? t("not valid JSON", "no es JSON válido") : t("not valid: ", "no es válido: ") + detail;
    case SkippedFile::Reason::TooLarge:
        // First the limit, then the file's own size. The detail holds that size as decimal digits:
        // "5242880" reads "5.0 MB". Text that is no number converts to 0.
        return t("larger than the limit of ", "mayor que el límite de ") + megabytes(Storage::kMaxFileBytes) + " (" +
               megabytes(QString::fromStdString(f.detail).toULongLong()) + ")";
    case SkippedFile::Reason::LinkOutside:
        return t("a link to a place outside the workspace", "un enlace a un lugar fuera del workspace");
    case SkippedFile::Reason::Duplicate:
        return t("a second copy (same id) of ", "una segunda copia (mismo id) de ") + detail;
    case SkippedFile::Reason::TooManySteps:
        return t("a flow of %1 steps, over the limit of %2", "un flujo de %1 pasos, más que el límite de %2")
            .arg(detail, QString::number(kMaxFlowSteps));
    }
    // Reached only by a value without a case above; the line then ends after its dash.
    return {};
}

QString setAsideLine(const QWidget* w, const DataFileAlert& a) {
    // The last part of the path: "a/b/c.json" gives "c.json", and a name without a slash stays
    // whole. Both names go into one arg() call, so a "%2" inside the first is not taken for a
    // placeholder.
    const QString file = QString::fromStdString(a.file).section(u'/', -1);
    const QString aside = QString::fromStdString(a.setAsideAs).section(u'/', -1);
    return tr2(w, "“%1” was damaged and was moved aside as “%2”; a new one is started.",
               "“%1” estaba dañado y se apartó como “%2”; se empieza uno nuevo.")
        .arg(file, aside);
}

// The bar's short text: what was moved aside, then how many workspace files were left out and
// the names of the first ones. The dialog has every path and reason.
QString fileProblemsSummary(const QWidget* w, const AppState& state) {
    QStringList parts;
    for (const DataFileAlert& a : state.dataFileAlerts()) parts << setAsideLine(w, a);
    const std::vector<SkippedFile> skipped = state.skippedFiles();
    if (!skipped.empty()) {
        const auto n = static_cast<int>(skipped.size());
        QStringList names;
        // At most three names, without their folders, to keep the text short enough for the bar.
        for (int i = 0; i < n && i < 3; ++i) names << QString::fromStdString(skipped[i].path).section(u'/', -1);
        // With 5 files the list reads as three names and "2 more"; with exactly 3 nothing is
        // added.
        if (n > 3) names << tr2(w, "%1 more", "%1 más").arg(n - 3);
        const QString list = names.join(QStringLiteral(", "));
        // The singular text has the list as its only placeholder, while the plural one takes the
        // count first and then the list.
        if (n == 1) {
            parts << tr2(w, "1 file of this workspace was not loaded; it stays on disk as it is: %1.",
                         "1 archivo de este workspace no se cargó; sigue en disco tal cual: %1.")
                         .arg(list);
        } else {
            parts << tr2(w, "%1 files of this workspace were not loaded; they stay on disk as they are: %2.",
                         "%1 archivos de este workspace no se cargaron; siguen en disco tal cual: %2.")
                         .arg(QString::number(n), list);
        }
    }
    // Empty when there is neither kind of problem; rebuild() makes the bar only when there is one.
    return parts.join(u' ');
}

// One line per file moved aside or left out, with its full path and the reason.
QStringList fileProblemLines(const QWidget* w, const AppState& state) {
    QStringList lines;
    // Same order as in the summary: files moved aside first, then those left out.
    for (const DataFileAlert& a : state.dataFileAlerts()) lines << setAsideLine(w, a);
    for (const SkippedFile& f : state.skippedFiles())
        lines << QString::fromStdString(f.path) + QStringLiteral(" — ") + skipReason(w, f);
    return lines;
}

// The button has no parent yet; it must go to addButton, which gives it one.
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
    // The signal tells of later changes only, hence the direct call to rebuild() after it for what
    // the state holds already.
    connect(&state_.notices(), &Observable::changed, this, &ShellBanners::rebuild);
    rebuild();
}

// Makes the bars anew from the current state. The order of the blocks is the order on screen,
// since each one appends to the column.
void ShellBanners::rebuild() {
    // The change that leads here may come from a button inside one of these bars; a plain delete
    // would then destroy the button while its own click is still running.
    discardWidget(update_);
    discardWidget(migration_);
    discardWidget(fileProblems_);
    discardWidget(insecure_);
    // Cleared together: the visibility test at the end counts non-null pointers, and the next
    // rebuild must not discard a bar twice.
    update_ = migration_ = fileProblems_ = insecure_ = nullptr;
    // Read from HttpService and not from the state, so a change of this setting shows only once
    // something causes a rebuild.
    if (HttpService::allowInsecure()) {
        insecure_ = makeInsecureBanner();
        column_->addWidget(insecure_);
    }
    if (!state_.dataFileAlerts().empty() || !state_.skippedFiles().empty()) {
        fileProblems_ = makeFileProblemsBanner();
        column_->addWidget(fileProblems_);
    }
    // makeUpdateBanner dereferences the notice without a test of its own and relies on this one.
    if (state_.updateNotice()) {
        update_ = makeUpdateBanner();
        column_->addWidget(update_);
    }
    if (state_.legacyCount() > 0) {
        migration_ = makeMigrationBanner();
        column_->addWidget(migration_);
    }
    // With no bar at all the whole widget is hidden and takes no room in the shell's layout.
    setVisible(update_ || migration_ || fileProblems_ || insecure_);
}

// The one bar without a dismiss button: it stays until a rebuild finds the setting off.
QWidget* ShellBanners::makeInsecureBanner() {
    auto* b = dangerBanner(VxIcons::exclamationmark_triangle_fill(),
                           tr2(this, "Unverified SSL certificates are allowed: any server can pose as the one you call",
                               "Se permiten certificados SSL no verificados: cualquier servidor puede hacerse pasar "
                               "por el que llamas"),
                           this);
    b->setObjectName(QStringLiteral("insecureBanner"));
    DsButton::Options ghost;
    ghost.variant = DsButtonVariant::ghost;
    ghost.height = 30;
    // A pointer to the table, not a copy of the entry, so the click uses what the table holds at
    // that time.
    const ShellServices* sv = &services_;
    QPointer<QWidget> self = b;
    auto* btn = new DsButton(tr2(this, "Network settings", "Ajustes de red"), [sv, self]() -> QCoro::Task<void> {
        // The shell is looked up at the click and takes the bar's place as context, so the flow
        // keeps a view to report to even if the bars are rebuilt meanwhile.
        return runShellFlow(sv->showNetworkSettings, self ? QPointer<QWidget>(shellOf(self)) : self);
    }, ghost);
    btn->setObjectName(QStringLiteral("insecureSettings"));
    b->addButton(btn);
    return b;
}

QWidget* ShellBanners::makeUpdateBanner() {
    auto* b = amberBanner(VxIcons::arrow_down_circle_fill(), QString::fromStdString(*state_.updateNotice()), this);
    b->setObjectName(QStringLiteral("updateBanner"));
    auto t = [this](const char* en, const char* es) { return tr2(this, en, es); };
    DsButton::Options primary;
    primary.height = 30;
    primary.icon = VxIcons::arrow_down_circle();
    // A missing address and an empty one count the same: unless the updater is ready, the bar then
    // has only its dismiss button.
    const std::string address = state_.updateUrl().value_or("");
    AppState* st = &state_;
    const ShellServices* sv = &services_;
    // At most one action button, by preference: check now when the updater is ready, else open an
    // address that starts with "http", else copy any other address. The choice is made when the
    // bar is built and holds until the next rebuild.
    if (services_.updaterReady && services_.updaterReady()) {
        QPointer<QWidget> self = b;
        // Busy while the feed is read; the outcome (the download page of a newer version) is a toast.
        auto* btn = new DsButton(t("Update now", "Actualizar ahora"), [self, sv]() -> QCoro::Task<void> {
            // The bar itself is the context here: if it is gone when the check ends,
            // checkForUpdatesFlow finds no view and shows no toast.
            return checkForUpdatesFlow(self, updateSeams(*sv));
        }, primary);
        btn->setObjectName(QStringLiteral("updateNow"));
        b->addButton(btn);
    } else if (!address.empty()) {
        // rfind with position 0 can match only at the start, so this is a prefix test. It covers
        // https as well, but it is case-sensitive: an address in capitals gets the copy button.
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
                // The address is copied in any case; only the toast depends on the bar still being
                // there.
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

QWidget* ShellBanners::makeFileProblemsBanner() {
    auto t = [this](const char* en, const char* es) { return tr2(this, en, es); };
    // The dialog gets this list as it was when the bar was built; a later change reaches it
    // through a new bar.
    const QStringList lines = fileProblemLines(this, state_);
    const QString text = fileProblemsSummary(this, state_);
    auto* b = amberBanner(VxIcons::exclamationmark_triangle_fill(), text, this);
    b->setObjectName(QStringLiteral("fileProblemsBanner"));
    // The bar's text shortens names and count, so the full paths and reasons are within reach here
    // without opening the dialog.
    b->setToolTip(lines.join(u'\n'));
    DsButton::Options ghost;
    ghost.variant = DsButtonVariant::ghost;
    ghost.height = 30;
    QPointer<QWidget> self = b;
    auto* details = new DsButton(t("Details", "Detalles"), [self, lines] {
        if (self) showFileProblems(self, lines);
    }, ghost);
    details->setObjectName(QStringLiteral("fileProblemsDetails"));
    b->addButton(details);
    b->addSpacing(4);
    AppState* st = &state_;
    b->addButton(dismissButton(t("Dismiss", "Descartar"), [st] { st->dismissFileProblems(); }));
    return b;
}

DsDialog* showFileProblems(QWidget* context, const QStringList& lines) {
    auto* body = messageLabel(lines.join(u'\n'), nullptr);
    body->setObjectName(QStringLiteral("fileProblemsText"));
    // Lets the user select paths and copy them out of the dialog.
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The close button has to exist before the dialog that takes it, so its action gets a shared
    // slot that is filled once the dialog is made. The QPointer in it turns null with the dialog,
    // and a late click then does nothing.
    auto holder = std::make_shared<QPointer<DsDialog>>();
    auto* close = new DsButton(tr2(context, "Close", "Cerrar"), [holder] { if (*holder) (*holder)->finish(); },
                               {.variant = DsButtonVariant::secondary, .height = 34});
    close->setObjectName(QStringLiteral("closeButton"));
    auto* dialog = new DsDialog(tr2(context, "Files not in use", "Archivos sin usar"), body, {close},
                                {.icon = VxIcons::exclamationmark_triangle_fill(), .iconColor = kAmber,
                                 .maxWidth = 620, .scrollable = true});
    dialog->setObjectName(QStringLiteral("fileProblemsDialog"));
    *holder = dialog;
    showDialog(context, dialog);
    return dialog;
}

QWidget* ShellBanners::makeMigrationBanner() {
    auto t = [this](const char* en, const char* es) { return tr2(this, en, es); };
    // The number is put in front of the translated text, which is why both versions begin with a
    // space: 3 gives "3 collection(s) use the old format."
    const QString text =
        QString::number(state_.legacyCount()) +
        t(" collection(s) use the old format. The per-request format gives readable diffs and avoids conflicts — it "
          "requires everyone on the team to have this app version.",
          " colección(es) usan el formato viejo. El formato por-request da diffs legibles y evita conflictos — requiere "
          "que todo el equipo tenga esta versión de la app.");
    // The accent colour is read at each paint, so the tint follows a change of it; the icon keeps
    // the colour it was built with.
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
    // Only starts the migration. The bar goes when a rebuild finds legacyCount() at 0.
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
