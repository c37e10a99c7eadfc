/*
 * Fills the send-history dialog and the session-cookie dialog and wires their buttons. Each body
 * rebuilds its whole list in redraw(): it empties the layout, reads AppState or the shared
 * CookieJar again and adds new widgets, so a change goes to the store first and the redraw
 * follows. The show functions create the body, the header button and the dialog in that order,
 * then hand the button to the body, which triggers the first fill. Callbacks reach bodies and
 * dialogs through QPointer, because either may be gone by the time a click arrives or a coroutine
 * resumes.
 */
#include "ui/dialogs/session_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "services/http/cookie_jar.h"
#include "state/app_state.h"
#include "ui/app_scope.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/json/mono_style.h"
#include "ui/panes/variables_hub_parts.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/row_views.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

constexpr QRgb kSessionRed = 0xFFEF4444;
constexpr QRgb kSessionGreen = 0xFF22C55E;
constexpr QRgb kSessionAmber = 0xFFF59E0B;

// The muted colour is read from the parent's theme when the note is made, so the note keeps it
// until a redraw builds a new one.
QLabel* sessionCentredNote(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("sessionEmpty"));
    l->setAlignment(Qt::AlignCenter);
    l->setFont(uiFont(13));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Vx::of(parent).textMuted);
    l->setPalette(pal);
    return l;
}

// The name is read as Latin-1 and becomes the object name. The action is moved into the button, so
// whatever it captures must still be valid, or be guarded, when the click comes.
DsButton* sessionHeaderButton(const QString& label, DsAction action, const char* name) {
    auto* b = new DsButton(label, std::move(action),
                           {.variant = DsButtonVariant::ghost, .icon = VxIcons::trash(), .height = 30});
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

// A missing and an empty item name are treated alike: the title is then the URL alone. A 200
// answer after 35 ms gives the status "200 · 35ms".
HistoryRowTexts historyRowTexts(const HistoryEntry& entry) {
    HistoryRowTexts out;
    const QString url = QString::fromStdString(entry.url);
    out.title = entry.itemName && !entry.itemName->empty()
                    ? QString::fromStdString(*entry.itemName) + QStringLiteral(" · ") + url
                    : url;
    // "2026-03-01T14:05:09.120" -> "2026-03-01 14:05:09".
    std::string when = formatLocalDateTime(entry.at).substr(0, 19);
    // The size test protects the indexed write: a string of 10 characters or fewer has no
    // separator at index 10 and stays as it is.
    if (when.size() > 10) when[10] = ' ';
    out.subtitle = QString::fromStdString(when);
    if (entry.environmentName) out.subtitle += QStringLiteral(" · ") + QString::fromStdString(*entry.environmentName);
    out.status = QStringLiteral("%1 · %2ms").arg(entry.statusCode).arg(entry.elapsedMs);
    return out;
}

// Zero must be tested first, since it would otherwise pass the "below 300" test and turn green.
// After that the first matching limit wins: 204 is green, 304 amber, 404 red.
QColor historyStatusColour(std::int64_t statusCode) {
    if (statusCode == 0) return QColor::fromRgba(kSessionRed);
    if (statusCode < 300) return QColor::fromRgba(kSessionGreen);
    if (statusCode < 400) return QColor::fromRgba(kSessionAmber);
    return QColor::fromRgba(kSessionRed);
}

// ---- history ----

HistoryDialogBody::HistoryDialogBody(AppState& state, QPointer<QWidget> context, QWidget* parent)
    : QWidget(parent), state_(state), context_(std::move(context)) {
    // The list stays empty after construction, because the clear button whose visibility redraw()
    // controls does not exist yet; setDialog() does the first fill.
    setObjectName(QStringLiteral("historyDialogBody"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    // hubScroll() sets list_ as well as returning the scroll widget, so list_ is null before this
    // line and must not be used earlier.
    col->addWidget(hubScroll(this, list_), 1);
    list_->setSpacing(2);
    // A fixed height keeps the body the same size whether the list is long, short or just cleared.
    setFixedHeight(dialogH(parent, 420));
}

// Both pointers are stored before redraw(), which shows or hides the clear button; with the order
// reversed the first fill would leave its visibility unset.
void HistoryDialogBody::setDialog(DsDialog* dialog, DsButton* clearButton) {
    dialog_ = dialog;
    clearButton_ = clearButton;
    redraw();
}

void HistoryDialogBody::redraw() {
    clearLayout(list_);
    // The row pointers are dropped together with the layout's contents, so that rows() does not
    // return widgets that are no longer listed.
    rows_.clear();
    const auto& entries = state_.history();
    if (clearButton_) clearButton_->setVisible(!entries.empty());
    if (entries.empty()) {
        // One stretch above and one below the note centre it vertically. The early return leaves
        // rows_ empty.
        list_->addStretch(1);
        list_->addWidget(sessionCentredNote(tr2(this, "No requests sent yet", "Sin envíos todavía"), this));
        list_->addStretch(1);
        return;
    }
    for (const HistoryEntry& entry : entries) {
        const HistoryRowTexts texts = historyRowTexts(entry);
        auto* leadBox = new QWidget;
        // The lead box has the same width for every method, so titles line up; the stretch after
        // the badge keeps it at the left edge.
        leadBox->setFixedWidth(48);
        auto* lh = new QHBoxLayout(leadBox);
        lh->setContentsMargins(0, 0, 0, 0);
        lh->addWidget(new MethodBadge(QString::fromStdString(entry.method), 11, leadBox));
        lh->addStretch(1);
        auto* trail = new QWidget;
        auto* th = new QHBoxLayout(trail);
        th->setContentsMargins(0, 0, 0, 0);
        th->setSpacing(6);
        auto* status = new QLabel(texts.status, trail);
        status->setObjectName(QStringLiteral("historyStatus"));
        status->setFont(uiFont(12));
        QPalette pal = status->palette();
        pal.setColor(QPalette::WindowText, historyStatusColour(entry.statusCode));
        status->setPalette(pal);
        th->addWidget(status);
        // Restoring needs the stored snapshot, so an entry without one shows its status but gets
        // no restore button.
        if (entry.snapshot) {
            QPointer<HistoryDialogBody> self(this);
            DsIconButton::Options o;
            o.iconSize = 18;
            o.boxSize = 28;
            o.tooltip = tr2(this, "Restore the request as it was sent", "Restaurar la request tal como se envió");
            // The lambda owns a copy of the entry, because the click comes after this loop has
            // ended and the history may have changed by then.
            auto* restore = new DsIconButton(VxIcons::arrow_counterclockwise(), [self, entry] {
                if (self) self->restore(entry);
            }, o, trail);
            restore->setObjectName(QStringLiteral("historyRestore"));
            th->addWidget(restore);
        }
        auto* row = new DsListRow(texts.title, {.leading = leadBox, .subtitle = texts.subtitle, .trailing = trail}, this);
        row->setObjectName(QStringLiteral("historyRow"));
        rows_.push_back(row);
        list_->addWidget(row);
    }
    // The final stretch takes the spare height, so a few rows stay at the top instead of spreading
    // out.
    list_->addStretch(1);
}

void HistoryDialogBody::restore(const HistoryEntry& entry) {
    // The dialog closes first; the entry is a copy, so the history may change under it.
    const HistoryEntry copy = entry;
    // All that is needed after finish() is moved into locals here. Closing can destroy this body,
    // and with it the button whose lambda holds the entry, so no member may be read past that
    // call. If the opening widget has gone too, the request is still restored and only the toast
    // is skipped.
    AppState& state = state_;
    QPointer<QWidget> context = context_;
    if (dialog_) dialog_->finish();
    const std::string message = state.restoreHistory(copy);
    if (context) toast(context, QString::fromStdString(message));
}

// Asks first, then clears. The state pointer and the guarded self are locals of the coroutine, so
// they remain usable if the body is destroyed while the question is open.
QCoro::Task<void> HistoryDialogBody::clear() {
    QPointer<HistoryDialogBody> self(this);
    AppState* state = &state_;
    const int n = static_cast<int>(state_.history().size());
    const QString message = tr2(this, "This will delete the %1 entries in the send history. This can't be undone.",
                                "Se borrarán las %1 entradas del historial de envíos. No se puede deshacer.")
                                .arg(n);
    const QString title = tr2(this, "Clear history", "Limpiar historial");
    DestructiveOptions options;
    options.confirmLabel = tr2(this, "Clear", "Limpiar");
    options.holdSeconds = 2;
    QCoro::Task<bool> asking = confirmDestructive(this, message, title, options);
    const bool ok = co_await std::move(asking);
    if (!ok) co_return;
    // Once confirmed, the history is cleared even if the dialog has closed meanwhile; only the
    // redraw depends on the body still being there. AppState itself must outlive the wait.
    state->clearHistory();
    if (self) self->redraw();
}

namespace {

// The clear button's action: the dialog may close while the confirmation is open.
QCoro::Task<void> clearHistoryOf(QPointer<HistoryDialogBody> body) {
    // The body is tested before the call, since calling clear() on a deleted object would be
    // invalid; once started, clear() guards itself.
    if (!body) co_return;
    QCoro::Task<void> clearing = body->clear();
    co_await std::move(clearing);
}

}  // namespace

QCoro::Task<void> showHistory(QWidget* context) {
    AppState& state = AppScope::read(context);
    // The context has two uses: it is the parent from which the body takes its height, and the
    // widget over which the restore toast appears after the dialog has closed.
    auto* body = new HistoryDialogBody(state, QPointer<QWidget>(context), context);
    QPointer<HistoryDialogBody> guard(body);
    auto* clearButton = sessionHeaderButton(tr2(context, "Clear history", "Limpiar historial"),
                                            [guard] { return clearHistoryOf(guard); }, "historyClear");
    // The close button is built before the dialog it must close, so both share this pointer, which
    // is filled in once the dialog exists. It turns null when the dialog is deleted, making a late
    // click harmless.
    auto holder = std::make_shared<QPointer<DsDialog>>();
    auto* close = new DsButton(tr2(context, "Close", "Cerrar"), [holder] { if (*holder) (*holder)->finish(); },
                               {.variant = DsButtonVariant::secondary});
    auto* dialog = new DsDialog(tr2(context, "History", "Historial"), body, {close},
                                DsDialog::Options{.icon = VxIcons::clock(), .trailing = clearButton, .maxWidth = 640});
    dialog->setObjectName(QStringLiteral("historyDialog"));
    *holder = dialog;
    // This fills the list, so it comes before showDialog() and the dialog opens with its rows in
    // place.
    body->setDialog(dialog, clearButton);
    showDialog(context, dialog);
    co_return;
}

// ---- cookies ----

CookiesDialogBody::CookiesDialogBody(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cookiesDialogBody"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    // As in the history body, list_ is set by this call, and the rows wait until the clear button
    // is handed over.
    col->addWidget(hubScroll(this, list_), 1);
    list_->setSpacing(2);
    setFixedHeight(dialogH(parent, 380));
}

void CookiesDialogBody::setClearButton(DsButton* clearButton) {
    clearButton_ = clearButton;
    redraw();
}

// Reads the jar, not the labels on screen, so it reflects the cookies held now even before a
// redraw. The domain must match exactly: asking for "b.test" returns nothing stored under
// "a.b.test". An unknown domain gives an empty list.
QStringList CookiesDialogBody::linesOf(const std::string& domain) const {
    QStringList out;
    for (const auto& [d, cookies] : CookieJar::instance().snapshot())
        if (d == domain)
            for (const Cookie& c : cookies)
                out << QString::fromStdString(c.name) + QStringLiteral(" = ") + QString::fromStdString(c.value);
    return out;
}

// The redraw comes last for a reason: the domain may refer to a string kept inside the clicked
// button, which the redraw takes off the list, so it must not be read afterwards.
void CookiesDialogBody::removeDomain(const std::string& domain) {
    CookieJar::instance().removeDomain(domain);
    redraw();
}

// Acts at once, without the confirmation that clearing the history asks for.
void CookiesDialogBody::clearAll() {
    CookieJar::instance().clear();
    redraw();
}

void CookiesDialogBody::redraw() {
    clearLayout(list_);
    domains_.clear();
    // One snapshot serves the whole redraw, so the button's visibility, the empty note and the
    // rows agree with each other.
    const auto snapshot = CookieJar::instance().snapshot();
    if (clearButton_) clearButton_->setVisible(!snapshot.empty());
    if (snapshot.empty()) {
        list_->addStretch(1);
        list_->addWidget(sessionCentredNote(
            tr2(this, "No cookies.\nThey're captured automatically when a server responds with Set-Cookie.",
                "Sin cookies.\nSe capturan solas cuando un servidor responde con Set-Cookie."),
            this));
        list_->addStretch(1);
        return;
    }
    const Vx vx = Vx::of(this);
    QPointer<CookiesDialogBody> self(this);
    for (const auto& [domain, cookies] : snapshot) {
        domains_.push_back(domain);
        auto* head = new QWidget(this);
        head->setObjectName(QStringLiteral("cookieDomain"));
        auto* hh = new QHBoxLayout(head);
        hh->setContentsMargins(0, 6, 0, 2);
        auto* name = new QLabel(QString::fromStdString(domain), head);
        name->setFont(uiFont(13, 700));
        hh->addWidget(name, 1);
        DsIconButton::Options o;
        o.iconSize = 16;
        o.boxSize = 28;
        o.tooltip = tr2(this, "Delete cookies for this domain", "Borrar cookies de este dominio");
        // The click needs its own copy of the domain, because the snapshot ends with this
        // function.
        const std::string d = domain;
        auto* remove = new DsIconButton(VxIcons::xmark(), [self, d] {
            if (self) self->removeDomain(d);
        }, o, head);
        remove->setObjectName(QStringLiteral("cookieDomainDelete"));
        hh->addWidget(remove);
        list_->addWidget(head);
        for (const Cookie& c : cookies) {
            // The text has the same form as in linesOf(); change both together.
            auto* line = new QLabel(QString::fromStdString(c.name) + QStringLiteral(" = ") + QString::fromStdString(c.value),
                                    this);
            line->setObjectName(QStringLiteral("cookieLine"));
            line->setFont(monoStyle(this, vx.text, 12).font);
            // Selectable text lets the user copy a cookie's value with the mouse.
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->setContentsMargins(12, 2, 0, 2);
            list_->addWidget(line);
        }
        list_->addSpacing(6);
        list_->addWidget(hubDivider(this));
    }
    list_->addStretch(1);
}

QCoro::Task<void> showCookies(QWidget* context) {
    auto* body = new CookiesDialogBody(context);
    QPointer<CookiesDialogBody> guard(body);
    // The button is made before the dialog and may be clicked late, so it tests the guarded body
    // instead of holding a plain pointer.
    auto* clearButton = sessionHeaderButton(tr2(context, "Clear all", "Limpiar todas"), [guard] {
        if (guard) guard->clearAll();
    }, "cookiesClearAll");
    auto holder = std::make_shared<QPointer<DsDialog>>();
    auto* close = new DsButton(tr2(context, "Close", "Cerrar"), [holder] { if (*holder) (*holder)->finish(); },
                               {.variant = DsButtonVariant::secondary});
    auto* dialog = new DsDialog(tr2(context, "Session cookies", "Cookies de sesión"), body, {close},
                                DsDialog::Options{.icon = VxIcons::circle_grid_hex(), .trailing = clearButton,
                                                  .maxWidth = 560});
    dialog->setObjectName(QStringLiteral("cookiesDialog"));
    *holder = dialog;
    // Does the first fill and hides the button if the jar is empty, before the dialog appears.
    body->setClearButton(clearButton);
    showDialog(context, dialog);
    co_return;
}

}  // namespace tolvex
