/*
 * Builds the external-sources section of the vault pane, small widgets its sections can share, and
 * the dialog that sets a team vault password. Section content is appended to a layout the caller
 * supplies, from what the app state holds at that moment, so a change shows only when the section
 * is built again. With no sources declared, a guide and a button that writes a sample file take
 * the place of the source rows. The dialog is a coroutine: its Save action checks the fields,
 * awaits the caller's callback and closes the dialog only when that reports no error.
 */
#include "ui/panes/vault_pane_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/paths.h"
#include "services/secret_managers/vault_sources.h"
#include "state/app_state.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// Green marks a source whose variables are all present, amber one that lacks some, and amber also
// colours the source error lines. The top byte is the alpha, which QColor::fromRgba keeps, so it
// must stay FF for an opaque colour.
constexpr QRgb kVaultAmber = 0xFFF59E0B;
constexpr QRgb kVaultGreen = 0xFF22C55E;

// The title badge of a section header.
class VaultBadge : public QWidget {
public:
    // The size is fixed once from the text: 6 px of room left and right, 3 px above and below. A
    // text 50 px wide and 14 px high gives a badge of 62 by 20. Measuring and painting must use
    // the same font, or the text no longer fits its box.
    VaultBadge(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        setObjectName(QStringLiteral("vaultBadge"));
        const QFontMetrics fm(font9());
        setFixedSize(fm.horizontalAdvance(text_) + 12, fm.height() + 6);
    }
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Vx::of(this).accentTint);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        p.setFont(font9());
        p.setPen(primaryOf(this));
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QFont font9() const {
        QFont f = monoStyle(this, std::nullopt, 9).font;
        f.setBold(true);
        return f;
    }
    QString text_;
};

QString vaultSourcesHelp(const QWidget* view) {
    return tr2(view,
               "Then use them as {{vault:prod/path/to/secret#field}} in any request. Credentials come from environment "
               "variables: VAULT_TOKEN · AWS_ACCESS_KEY_ID + AWS_SECRET_ACCESS_KEY · AZURE_TENANT_ID + AZURE_CLIENT_ID + "
               "AZURE_CLIENT_SECRET.",
               "Después se usan como {{vault:prod/ruta/al/secreto#campo}} en cualquier request. Las credenciales van por "
               "variables de entorno: VAULT_TOKEN · AWS_ACCESS_KEY_ID + AWS_SECRET_ACCESS_KEY · AZURE_TENANT_ID + "
               "AZURE_CLIENT_ID + AZURE_CLIENT_SECRET.");
}

// Appends one line for a source: icon, id, type with its detail, and the credential state. The
// environment is read here, so icon colour and state text always agree with each other but stay as
// they are until the row is rebuilt.
void addSourceRow(const VaultSource& source, QVBoxLayout* col, QWidget* parent) {
    const std::vector<std::string> missing = vaultSourceMissingVars(source);
    const QColor colour = QColor::fromRgba(missing.empty() ? kVaultGreen : kVaultAmber);
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("vaultSourceRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(8);
    line->addWidget(glyphLabel(VxIcons::lock_shield(), 14, colour, row));
    auto* id = new QLabel(QString::fromStdString(source.id), row);
    id->setObjectName(QStringLiteral("vaultSourceId"));
    QFont mono = monoStyle(row, std::nullopt, 12).font;
    mono.setBold(true);
    id->setFont(mono);
    line->addWidget(id);
    auto* detail = new DsLabel(QString::fromStdString(source.type) + QStringLiteral(" · ") +
                                   QString::fromStdString(vaultSourceDetail(source)),
                               12, 400, [](const QWidget* w) { return Vx::of(w).textMuted; }, row);
    detail->setObjectName(QStringLiteral("vaultSourceDetail"));
    // Ignored makes the layout disregard the label's natural width, so a long URL can't widen the
    // pane; the stretch of 1 then gives it whatever the id and the state leave free.
    detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(detail, 1);
    QString state;
    if (missing.empty()) {
        state = tr2(row, "credentials present", "credenciales detectadas");
    } else {
        // Only the variable names are shown, not their values: an AWS source with neither variable
        // set reads "missing AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY".
        QStringList names;
        for (const std::string& name : missing) names << QString::fromStdString(name);
        state = tr2(row, "missing ", "falta ") + names.join(QStringLiteral(", "));
    }
    auto* status = new QLabel(state, row);
    status->setObjectName(QStringLiteral("vaultSourceState"));
    status->setFont(uiFont(12));
    QPalette pal = status->palette();
    pal.setColor(QPalette::WindowText, colour);
    status->setPalette(pal);
    line->addWidget(status);
    col->addWidget(row);
}

// Has the state write the sample file, then reports the path or the failure in a toast. The box is
// held weakly and tested after the write, because the toast needs a widget that still exists.
QCoro::Task<void> writeSampleSources(QPointer<QWidget> box, AppState* state) {
    const std::optional<std::string> path = state->crearVaultSourcesEjemplo();
    if (!box) co_return;
    if (!path) {
        toast(box, tr2(box, "Could not write the file (is a workspace open?)",
                       "No se pudo escribir el archivo (¿hay workspace abierto?)"));
        co_return;
    }
    toast(box, tr2(box, "Created ", "Creado ") + QString::fromStdString(*path) +
                   tr2(box, " — adjust the sources and delete the ones you do not need",
                       " — ajusta los orígenes y borra los que sobren"));
}

// Shown in place of the source rows while none are declared: an introduction, the sample text, the
// help on references and credentials, and the button that writes the sample to disk.
void addSourcesGuide(AppState& state, QVBoxLayout* col, QWidget* parent) {
    col->addWidget(vaultNote(tr2(parent,
                                 "Connect AWS Secrets Manager, Azure Key Vault or HashiCorp Vault by declaring them in "
                                 "vault_sources.json (repo root, versioned; no secrets inside):",
                                 "Conecta AWS Secrets Manager, Azure Key Vault o HashiCorp Vault declarándolos en "
                                 "vault_sources.json (raíz del repo, se versiona; sin secretos dentro):"),
                             parent));
    auto* frame = new DsFramedBox(8, parent);
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(10, 8, 10, 8);
    // The sample keeps its lines: a narrow pane scrolls it sideways instead of growing wider
    // than itself and cutting the sentences around it.
    auto* scroller = new QScrollArea(frame);
    scroller->setObjectName(QStringLiteral("vaultSourcesSampleScroll"));
    scroller->setFrameShape(QFrame::NoFrame);
    // No vertical bar is needed, since the fixed height set below always fits the whole sample.
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    scroller->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Created without a parent because setWidget hands it to the scroll area, which then owns it.
    // The font is set before that call, as the area sizes the label from its size hint when it
    // takes it.
    auto* sample = new QLabel(QString::fromStdString(AppState::vaultSourcesSample()));
    sample->setObjectName(QStringLiteral("vaultSourcesSample"));
    sample->setFont(monoStyle(frame, std::nullopt, 11).font);
    sample->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroller->setWidget(sample);
    transparentScroll(scroller);
    // Room for the sample and, below it, the scroll bar a narrow pane shows.
    scroller->setFixedHeight(sample->sizeHint().height() + scroller->horizontalScrollBar()->sizeHint().height());
    inner->addWidget(scroller);
    col->addWidget(frame);
    col->addWidget(vaultNote(vaultSourcesHelp(parent), parent));
    AppState* s = &state;
    // The button's action can run long after this function returns, so it holds the box weakly.
    // The state is a plain pointer and must outlive the button.
    QPointer<QWidget> box(parent);
    auto* create = new DsButton(tr2(parent, "Create a sample vault_sources.json", "Crear vault_sources.json de ejemplo"),
                                [box, s]() -> QCoro::Task<void> { return writeSampleSources(box, s); },
                                {.variant = DsButtonVariant::secondary, .icon = VxIcons::add(), .height = 30});
    create->setObjectName(QStringLiteral("vaultSourcesCreate"));
    // In a pane narrower than its label the button shortens it rather than widen the pane.
    create->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Keeps the full label readable when the button has shortened it.
    create->setToolTip(create->label());
    auto* line = new QHBoxLayout;
    line->addWidget(create);
    line->addStretch(1);
    col->addLayout(line);
}

}  // namespace

// Lays out badge, subtitle and action buttons in one row. The header takes ownership of the
// actions, so callers may create them without a parent; no entry may be null. The subtitle gives
// up its width first, which keeps the buttons at their full size in a narrow pane.
QWidget* vaultSectionHeader(const QString& title, const QString& subtitle, const std::vector<QWidget*>& actions,
                            QWidget* parent) {
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("vaultHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new VaultBadge(title, header));
    auto* sub = new DsLabel(subtitle, 11, 400, [](const QWidget* w) { return outlineOf(w); }, header);
    sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(sub, 1);
    for (QWidget* action : actions) {
        action->setParent(header);
        row->addWidget(action);
    }
    return header;
}

// A wrapping text label in the given colour, or in the muted text colour of the parent's theme.
// The parent is consulted even when a colour is passed, because value_or evaluates its argument
// either way. The colour is set at creation and is not updated later.
QWidget* vaultNote(const QString& text, QWidget* parent, std::optional<QColor> colour, double size) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setFont(uiFont(size));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour.value_or(Vx::of(parent).textMuted));
    l->setPalette(pal);
    return l;
}

// The option that tells sources of one type apart: the URL for HashiCorp, the region for AWS, the
// vault name for every other type, Azure included.
std::string vaultSourceDetail(const VaultSource& source) {
    if (source.type == "hashicorp") return source.opt("url");
    if (source.type == "aws") return source.opt("region");
    return source.opt("vault");
}

// Names the environment variables a source needs that are unset or set to an empty text, in the
// order listed here. An Azure source with only AZURE_TENANT_ID set returns AZURE_CLIENT_ID and
// AZURE_CLIENT_SECRET.
std::vector<std::string> vaultSourceMissingVars(const VaultSource& source) {
    std::vector<const char*> required;
    if (source.type == "hashicorp") required = {"VAULT_TOKEN"};
    else if (source.type == "aws") required = {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY"};
    else if (source.type == "azure") required = {"AZURE_TENANT_ID", "AZURE_CLIENT_ID", "AZURE_CLIENT_SECRET"};
    std::vector<std::string> missing;
    // Read at every drawing: a change of the process environment shows at the next one.
    for (const char* name : required)
        if (qEnvironmentVariable(name).isEmpty()) missing.emplace_back(name);
    return missing;
}

// Appends the whole section to the box and removes nothing, so a caller that redraws must empty
// the layout first. The box must already have a QVBoxLayout: the cast is not checked at run time.
void buildVaultSourcesSection(AppState& state, QWidget* box) {
    auto* col = static_cast<QVBoxLayout*>(box->layout());
    AppState* s = &state;
    // The action only asks the state to reload; it doesn't rebuild this section itself.
    auto* reload = new DsIconButton(VxIcons::arrow_2_circlepath(), [s] { s->recargarSecretosExternos(); },
                                    {.tooltip = tr2(box, "Reload sources and drop the secrets cache",
                                                    "Releer los orígenes y tirar el caché de secretos"),
                                     .iconSize = 14,
                                     .boxSize = 26});
    reload->setObjectName(QStringLiteral("vaultSourcesReload"));
    col->addWidget(vaultSectionHeader(
        tr2(box, "External sources", "Orígenes externos"),
        tr2(box,
            "AWS, Azure or HashiCorp declared in vault_sources.json (in the repo, no secrets inside). Use them as "
            "{{vault:id/path#field}}; credentials come from environment variables",
            "AWS, Azure o HashiCorp declarados en vault_sources.json (en el repo, sin secretos). Se usan como "
            "{{vault:id/ruta#campo}}; las credenciales van por variables de entorno"),
        {reload}, box));
    const std::vector<VaultSource>& sources = state.vaultSources();
    if (sources.empty()) {
        addSourcesGuide(state, col, box);
    } else {
        for (const VaultSource& source : sources) addSourceRow(source, col, box);
        const std::string folder = state.activeWorkspacePath().value_or("");
        auto* where = vaultNote(tr2(box, "Edited by hand: ", "Se edita a mano: ") +
                                    QString::fromStdString(folder + "/" + kVaultSourcesFile),
                                box, std::nullopt, 11);
        where->setObjectName(QStringLiteral("vaultSourcesPath"));
        col->addWidget(where);
    }
    // Runs after both branches, so errors also show beneath the guide when no source could be
    // loaded.
    for (const std::string& message : state.vaultSourceErrors()) {
        // The second character, U+FE0E, asks for the text form of the warning sign, so it is drawn
        // in the label's amber and not as a colour emoji.
        auto* line = vaultNote(QStringLiteral("\u26A0\uFE0E ") + QString::fromStdString(message), box,
                               QColor::fromRgba(kVaultAmber));
        line->setObjectName(QStringLiteral("vaultSourcesMessage"));
        col->addWidget(line);
    }
}

// Turns a result code of the team vault into a sentence for the user. The codes are compared
// literally, so a code renamed where it is produced would fall through to the last case and be
// shown as a write failure.
QString teamVaultCodeText(const QWidget* view, const std::string& code) {
    if (code == "formato") return tr2(view, "The vault file could not be read", "El archivo del vault no se pudo leer");
    if (code == "version")
        return tr2(view, "This vault was written by a newer version of the app",
                   "Este vault lo escribió una versión más nueva de la app");
    if (code == "sinArchivo")
        return tr2(view, "There is no team_vault.json in the open workspace",
                   "No hay team_vault.json en el workspace abierto");
    if (code == "password") return tr2(view, "It doesn't open with that password", "No abre con esa contraseña");
    // Anything else is the storage layer's own text about a file it could not write.
    return tr2(view, "Could not write team_vault.json: ", "No se pudo escribir team_vault.json: ") +
           QString::fromStdString(code);
}

// ---- the password dialog ----

namespace {

// The form inside the password dialog: an optional note, the password fields and an error line
// that stays hidden until showError gets a text. The field pointers are public because the accept
// step reads them; `current` stays null when the current password isn't asked for, and readers
// must test it.
class TeamPasswordBody : public QWidget {
public:
    TeamPasswordBody(const QString& text, bool asksCurrent, QWidget* parent) : QWidget(parent) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(6);
        if (!text.isEmpty()) col->addWidget(vaultNote(text, this, std::nullopt, 12.5));
        if (asksCurrent) current = field(tr2(this, "Current password", "Contraseña actual"), "teamPwCurrent", col);
        fresh = field(asksCurrent ? tr2(this, "New password", "Nueva contraseña") : tr2(this, "Password", "Contraseña"),
                      "teamPwNew", col);
        repeat = field(tr2(this, "Repeat the password", "Repite la contraseña"), "teamPwRepeat", col);
        error = new QLabel(this);
        error->setObjectName(QStringLiteral("teamPwError"));
        error->setWordWrap(true);
        error->setFont(uiFont(12));
        QPalette pal = error->palette();
        // The fixed red serves when no theme is active. This QColor constructor ignores the alpha
        // byte, so the six-digit value is still opaque.
        pal.setColor(QPalette::WindowText, currentTheme() ? currentTheme()->scheme.error : QColor(0xEF4444));
        error->setPalette(pal);
        error->hide();
        col->addWidget(error);
    }
    // An empty text hides the line again, giving its space back to the layout.
    void showError(const QString& text) {
        error->setText(text);
        error->setVisible(!text.isEmpty());
    }
    QLineEdit* first() const { return current ? current : fresh; }

    QLineEdit* current = nullptr;
    QLineEdit* fresh = nullptr;
    QLineEdit* repeat = nullptr;
    QLabel* error = nullptr;

private:
    QLineEdit* field(const QString& label, const char* name, QVBoxLayout* col) {
        auto* l = new QLabel(label, this);
        l->setFont(uiFont(12, 600));
        col->addWidget(l);
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setEchoMode(QLineEdit::Password);
        e->setFont(uiFont(13));
        col->addWidget(e);
        return e;
    }
};

// The Save step: validate, await the callback, then close or show its error. The parameters are
// taken by value so that they live in the coroutine's frame while it is suspended.
QCoro::Task<void> acceptTeamPassword(QPointer<TeamPasswordBody> body, QPointer<DsDialog> dialog,
                                     TeamPasswordAccept accept) {
    if (!body || !dialog) co_return;
    const QString fresh = body->fresh->text();
    // Two empty fields would count as equal, so emptiness is tested separately; both cases give
    // the same message and the callback isn't called.
    if (fresh.isEmpty() || fresh != body->repeat->text()) {
        body->showError(tr2(body, "Passwords don't match", "Las contraseñas no coinciden"));
        co_return;
    }
    // The callback receives an empty current password when the dialog didn't ask for one.
    const std::string current = body->current ? body->current->text().toStdString() : std::string();
    QCoro::Task<std::optional<QString>> answering = accept(current, fresh.toStdString());
    const std::optional<QString> error = co_await std::move(answering);
    // The dialog may have been closed during the await, taking the body with it, so both are
    // tested again before use.
    if (!body || !dialog) co_return;
    // A returned text means failure: it is shown and the dialog stays open with the fields as
    // typed, ready for another try. No value means success.
    if (error) {
        body->showError(*error);
        co_return;
    }
    dialog->finish(true);
}

}  // namespace

// Shows the dialog and resumes when it ends. The result is true only if the dialog finished with a
// true value, which the Save step passes after the callback succeeded. Without a context nothing
// is shown and the result is false.
QCoro::Task<bool> showTeamPasswordDialog(QWidget* context, const QString& title, const QString& text, bool asksCurrent,
                                         TeamPasswordAccept accept) {
    if (!context) co_return false;
    auto* body = new TeamPasswordBody(text, asksCurrent, nullptr);
    QPointer<TeamPasswordBody> bodyRef(body);
    QPointer<DsDialog> dialogRef;
    // The buttons must exist before the dialog that takes them, so this action reads dialogRef
    // when clicked, by which time it has been set. The reference is to a local of this coroutine,
    // which stays alive while execDialog is awaited.
    auto* cancel = new DsButton(tr2(context, "Cancel", "Cancelar"),
                                [&dialogRef] {
                                    if (dialogRef) dialogRef->finish();
                                },
                                {.variant = DsButtonVariant::secondary});
    cancel->setObjectName(QStringLiteral("teamPwCancel"));
    // Starts without an action because that needs the dialog, which doesn't exist yet; setAction
    // supplies it below.
    auto* save = new DsButton(tr2(context, "Save", "Guardar"), nullptr);
    save->setObjectName(QStringLiteral("teamPwSave"));
    auto* dialog = new DsDialog(title, body, {cancel, save}, DsDialog::Options{.icon = VxIcons::lock_shield(),
                                                                               .maxWidth = 440});
    dialog->setObjectName(QStringLiteral("teamPasswordDialog"));
    dialogRef = dialog;
    QPointer<DsDialog> guard(dialog);
    // The lambda is not a coroutine itself: it copies its captures into the parameters of
    // acceptTeamPassword, so the running task doesn't depend on the lambda staying alive.
    save->setAction([bodyRef, guard, accept]() -> QCoro::Task<void> { return acceptTeamPassword(bodyRef, guard, accept); });
    // Enter in the last field goes through the button, so keyboard and mouse take the same path.
    // With the button as context, the connection ends when it is destroyed.
    QObject::connect(body->repeat, &QLineEdit::returnPressed, save, [save] { save->tap(); });
    QLineEdit* first = body->first();
    // Focus waits for the next turn of the event loop, as the dialog is only shown by execDialog
    // below. The field is the timer's context, so nothing runs if it is gone by then.
    QTimer::singleShot(0, first, [first] { first->setFocus(Qt::OtherFocusReason); });
    const QVariant result = co_await execDialog(context, dialog);
    co_return result.isValid() && result.toBool();
}

}  // namespace tolvex
