/*
 * Builds the form that links a workspace to a remote Git repository and keeps it in step with a
 * RepoConnectController. Edits flow from the widgets into the controller's public fields, and its
 * changed signal brings state back through refresh(), which decides what is shown, enabled or
 * loading. The buttons start the controller's operations, and the controller reaches the view
 * through the RepoConnectPort overrides. showConnectionDialog() builds the body first, then the
 * frame around the body's own buttons, ties the two with attach(), and completes once the overlay
 * route has its result.
 */
#include "ui/dialogs/repo_connect_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "services/storage/user_stores.h"
#include "state/app_state.h"
#include "ui/app_scope.h"
#include "ui/dialogs/flow_dialogs.h"
#include "ui/dialogs/workspace_flows.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_check_row.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// Outcome colours of the test line and the error text.
constexpr quint32 kRepoOkGreen = 0xFF22C55Eu;
constexpr quint32 kRepoFailRed = 0xFFEF4444u;

// Makes a wrapping label in the given colour, or in the theme's muted text colour when none is
// passed. Plain text format matters because some of these labels later show error messages and
// program paths, where a "<" or "&" must appear as typed and not be read as markup.
QLabel* repoConnectLine(const QString& text, QWidget* parent, std::optional<QColor> color = std::nullopt) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setFont(uiFont(12));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color.value_or(Vx::of(parent).textMuted));
    l->setPalette(pal);
    return l;
}

// Changes only WindowText, the palette role a QLabel draws its text with, and keeps the other
// roles of the label's current palette.
void setLineColor(QLabel* label, const QColor& color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

QString qtext(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

RepoConnectDialogBody::RepoConnectDialogBody(AppState& state, QPointer<QWidget> caller, QWidget* parent)
    : QWidget(parent), state_(state), caller_(std::move(caller)) {
    setObjectName(QStringLiteral("repoConnectBody"));
    // Made before the widgets, because the fields below take their first text from it and the
    // button callbacks dereference controller_. The body passes itself as the port through which
    // the controller asks questions and reports success.
    controller_ = new RepoConnectController(state_, *this, this);
    auto t = [this](const char* en, const char* es) { return tr2(this, en, es); };
    RepoConnectController& c = *controller_;

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(repoConnectLine(t("Git repository (Bitbucket, GitHub, GitLab, or self-hosted) where the team shares "
                                     "collections and environments.",
                                     "Repositorio Git (Bitbucket, GitHub, GitLab o self-hosted) donde el equipo "
                                     "comparte colecciones y ambientes."),
                                   this, Vx::of(this).text));

    startLocalRow_ = new QWidget(this);
    startLocalRow_->setObjectName(QStringLiteral("repoStartLocalRow"));
    auto* startRow = new QHBoxLayout(startLocalRow_);
    startRow->setContentsMargins(0, 0, 0, 0);
    startRow->addWidget(repoConnectLine(t("No remote yet? Version this workspace now with a local git repo and "
                                          "connect it later.",
                                          "¿Aún sin remoto? Versiona este workspace ya con un repo git local y "
                                          "conéctalo después."),
                                        startLocalRow_),
                        1);
    startLocalButton_ = new DsButton(t("Start local", "Empezar local"), [this] { return controller_->startLocal(); },
                                     {.variant = DsButtonVariant::secondary, .height = 28});
    startLocalButton_->setObjectName(QStringLiteral("repoStartLocal"));
    startRow->addWidget(startLocalButton_);
    col->addWidget(startLocalRow_);

    asIsNotice_ = repoConnectLine(t("This workspace is already a local git repo: it connects as-is, no cloning. If the "
                                    "remote already has commits, yours are replayed on top — nothing is lost.",
                                    "El workspace ya es un repo git local: se conecta tal cual, sin clonar. Si el "
                                    "remoto ya tiene commits, los tuyos se re-aplican encima — no se pierde nada."),
                                  this, Vx::of(this).text);
    asIsNotice_->setObjectName(QStringLiteral("repoAsIsNotice"));
    col->addWidget(asIsNotice_);

    url_ = addField(t("Repo URL (HTTPS)", "URL del repo (HTTPS)"),
                    QStringLiteral("https://git.example.com/equipo/apis.git"), false);
    url_->setObjectName(QStringLiteral("repoUrl"));
    url_->setText(qtext(c.url));
    // textEdited fires for typing but not for setText(), so filling a field from the controller
    // does not write back into it. The other text fields rely on the same difference.
    connect(url_, &QLineEdit::textEdited, this, [this](const QString& v) { controller_->url = v.toStdString(); });
    user_ = addField(t("Username", "Usuario"), {}, false);
    user_->setObjectName(QStringLiteral("repoUser"));
    user_->setText(qtext(c.user));
    connect(user_, &QLineEdit::textEdited, this, [this](const QString& v) { controller_->user = v.toStdString(); });
    secret_ = addField(t("App password / access token", "App password / token de acceso"), {}, true);
    secret_->setObjectName(QStringLiteral("repoSecret"));
    secret_->setText(qtext(c.secret));
    connect(secret_, &QLineEdit::textEdited, this, [this](const QString& v) { controller_->secret = v.toStdString(); });

    // The controller holds the real value: a click stores it there, and refresh() then sets the
    // row from the controller through setValue(). The fetch row below works the same way.
    bearerRow_ = new DsCheckRow(t("Use token as Bearer (instead of Basic)", "Usar token como Bearer (en vez de Basic)"),
                                c.bearer, [this](bool v) { controller_->bearer = v; refresh(); }, this);
    bearerRow_->setObjectName(QStringLiteral("repoBearer"));
    col->addWidget(bearerRow_);

    // The local folder: a field with a folder button, or in connect-as-is mode one read-only line.
    pathLabel_ = repoConnectLine(t("Local folder", "Carpeta local"), this);
    col->addWidget(pathLabel_);
    // Groups the field with its folder button, so that refresh() can hide both with one call in
    // connect-as-is mode.
    pathRow_ = new QWidget(this);
    auto* pathBox = new QHBoxLayout(pathRow_);
    pathBox->setContentsMargins(0, 0, 0, 0);
    path_ = new QLineEdit(pathRow_);
    path_->setObjectName(QStringLiteral("repoPath"));
    path_->setFont(uiFont(13));
    path_->setMinimumHeight(32);
    path_->setText(qtext(c.path));
    connect(path_, &QLineEdit::textEdited, this, [this](const QString& v) { controller_->path = v.toStdString(); });
    pathBox->addWidget(path_, 1);
    auto* choose = new DsIconButton(VxIcons::folder(), [this] { return controller_->chooseFolder(); },
                                    {.tooltip = t("Choose folder", "Elegir carpeta")}, pathRow_);
    choose->setObjectName(QStringLiteral("repoChooseFolder"));
    pathBox->addWidget(choose);
    col->addWidget(pathRow_);
    // Stays empty here: refresh() writes the text, since it has to be shortened to the current
    // width.
    pathReadOnly_ = new QLabel(this);
    pathReadOnly_->setObjectName(QStringLiteral("repoPathReadOnly"));
    pathReadOnly_->setFont(monoStyle(this, std::nullopt, 11).font);
    pathReadOnly_->setTextFormat(Qt::PlainText);
    col->addWidget(pathReadOnly_);

    fetchRow_ = new DsCheckRow(t("Fetch changes automatically on open", "Traer cambios automáticamente al abrir"),
                               c.autoFetch, [this](bool v) { controller_->autoFetch = v; refresh(); }, this);
    fetchRow_->setObjectName(QStringLiteral("repoAutoFetch"));
    col->addWidget(fetchRow_);

    gitRow_ = new QWidget(this);
    gitRow_->setObjectName(QStringLiteral("repoGitRow"));
    gitRow_->setToolTip(t("Which git to sync with: the system one or one you choose (brew, bundled…). Useful on Macs "
                          "without Command Line Tools.",
                          "Con cuál git sincronizar: el del sistema o uno que elijas (brew, empaquetado…). Útil en "
                          "Macs sin Command Line Tools."));
    auto* gitBox = new QHBoxLayout(gitRow_);
    gitBox->setContentsMargins(0, 0, 0, 0);
    gitBox->addWidget(repoConnectLine(t("Git binary", "Binario de git"), gitRow_));
    gitValue_ = repoConnectLine({}, gitRow_, Vx::of(this).text);
    gitValue_->setObjectName(QStringLiteral("repoGitValue"));
    gitValue_->setWordWrap(false);
    gitBox->addWidget(gitValue_, 1);
    systemGit_ = new DsButton(t("Use system git", "Usar el del sistema"), [this] { controller_->useSystemGit(); },
                              {.variant = DsButtonVariant::ghost, .height = 26}, gitRow_);
    systemGit_->setObjectName(QStringLiteral("repoSystemGit"));
    gitBox->addWidget(systemGit_);
    auto* chooseGit = new DsButton(t("Choose…", "Elegir…"), [this] { return controller_->chooseGitProgram(); },
                                   {.variant = DsButtonVariant::ghost, .height = 26}, gitRow_);
    chooseGit->setObjectName(QStringLiteral("repoChooseGit"));
    gitBox->addWidget(chooseGit);
    col->addWidget(gitRow_);
    // Decided once, when the body is built. refresh() updates the contents of this row but not its
    // visibility.
    gitRow_->setVisible(RepoConnectController::hostGit());

    // Both result lines start empty, and the refresh() at the end of the constructor shows or
    // hides them according to the controller's error and test result.
    errorLine_ = repoConnectLine({}, this, QColor::fromRgba(kRepoFailRed));
    errorLine_->setObjectName(QStringLiteral("repoError"));
    col->addWidget(errorLine_);
    testLine_ = repoConnectLine({}, this);
    testLine_->setObjectName(QStringLiteral("repoTestResult"));
    col->addWidget(testLine_);
    col->addWidget(repoConnectLine(t("Tip: use a token with read/write access to the repo. Bitbucket: App password · "
                                     "GitHub/GitLab: Personal Access Token.",
                                     "Tip: usa un token con permiso de lectura/escritura del repo. Bitbucket: App "
                                     "password · GitHub/GitLab: Personal Access Token."),
                                   this));

    // These three buttons are not added to the column. They are children of the body for now, and
    // showConnectionDialog() passes them to the frame through the accessors.
    close_ = new DsButton(t("Close", "Cerrar"), [this] { closeDialog(); }, {.variant = DsButtonVariant::secondary}, this);
    close_->setObjectName(QStringLiteral("repoClose"));
    test_ = new DsButton(t("Test connection", "Probar conexión"), [this] { return controller_->testConnection(); },
                         {.variant = DsButtonVariant::secondary}, this);
    test_->setObjectName(QStringLiteral("repoTest"));
    primary_ = new DsButton(t("Connect and clone", "Conectar y clonar"), [this] { return controller_->connect(); },
                            {.variant = DsButtonVariant::primary}, this);
    primary_->setObjectName(QStringLiteral("repoConnect"));

    connect(controller_, &RepoConnectController::changed, this, [this] { refresh(); });
    // Has to come after the last widget is made, because refresh() dereferences the widget members
    // without checking them; only frameClose_, which is unknown until attach(), is tested for
    // null.
    refresh();
    // Started last, so that a change signalled by the read meets a complete form with its
    // refresh() already connected.
    spawn(controller_->readWorkspace(), "read the workspace repository");
}

// Appends a label and then its field at the end of the column, so the order of the calls is the
// order on screen. The cast relies on the QVBoxLayout the constructor installs before its first
// call. The caller sets the object name, the text and the link to the controller.
QLineEdit* RepoConnectDialogBody::addField(const QString& label, const QString& hint, bool obscure) {
    auto* col = static_cast<QVBoxLayout*>(layout());
    col->addWidget(repoConnectLine(label, this));
    auto* field = new QLineEdit(this);
    field->setFont(uiFont(13));
    field->setMinimumHeight(32);
    field->setPlaceholderText(hint);
    // The theme's style sheet draws the obscured characters as bullets.
    if (obscure) field->setEchoMode(QLineEdit::Password);
    col->addWidget(field);
    return field;
}

// Copies the controller's state into the widgets and can be run at any time after construction, as
// often as needed. It holds no state of its own, so a new condition belongs in the controller and
// is only read here.
void RepoConnectDialogBody::refresh() {
    auto t = [this](const char* en, const char* es) { return tr2(this, en, es); };
    RepoConnectController& c = *controller_;
    startLocalRow_->setVisible(!c.workspaceIsRepo());
    startLocalButton_->setEnabled(c.canStartLocal());
    asIsNotice_->setVisible(c.connectAsIs());
    bearerRow_->setValue(c.bearer);
    fetchRow_->setValue(c.autoFetch);
    // The label and the editable row share one condition and the read-only line has its opposite,
    // so exactly one form of the local folder is shown.
    pathLabel_->setVisible(!c.connectAsIs());
    pathRow_->setVisible(!c.connectAsIs());
    pathReadOnly_->setVisible(c.connectAsIs());
    // The folder can change without typing, through the folder button, so the field is written
    // back. The comparison protects typing: setText() would move the cursor to the end, but after
    // an edit the controller already holds the same text and the call is skipped.
    if (path_->text().toStdString() != c.path) path_->setText(qtext(c.path));
    const QString line = t("Local folder", "Carpeta local") + QStringLiteral(": ") + qtext(c.path);
    pathReadOnly_->setToolTip(line);
    // The line is cut to the body's width at this moment, with a floor of 200 pixels: a width of
    // 120 gives 200, a width of 500 gives 500. The tooltip set above keeps the whole path
    // readable.
    pathReadOnly_->setText(pathReadOnly_->fontMetrics().elidedText(line, Qt::ElideRight, qMax(200, width())));
    // An unset gitProgram stands for the git found through PATH, so the button that goes back to
    // it is offered only while another program is chosen.
    gitValue_->setText(c.gitProgram ? qtext(*c.gitProgram) : t("System (PATH)", "Del sistema (PATH)"));
    systemGit_->setVisible(c.gitProgram.has_value());
    errorLine_->setVisible(c.error().has_value());
    errorLine_->setText(qtext(c.error().value_or("")));
    // With no result the line is hidden, so an earlier outcome disappears as soon as the
    // controller drops it. The colour is set each time because a failed test may follow a
    // successful one on the same label.
    if (const auto& r = c.testResult()) {
        testLine_->setText((r->ok ? QStringLiteral("✓ ") : QStringLiteral("✗ ")) + qtext(r->text));
        setLineColor(testLine_, QColor::fromRgba(r->ok ? kRepoOkGreen : kRepoFailRed));
        testLine_->show();
    } else {
        testLine_->hide();
    }
    // Close, the frame's cross and Escape all depend on canClose(), so none of them offers a way
    // out that the others hold back.
    close_->setEnabled(c.canClose());
    if (frameClose_) frameClose_->setEnabled(c.canClose());
    test_->setEnabled(c.canTest());
    test_->setLoading(c.testing());
    primary_->setEnabled(c.canConnect());
    primary_->setLoading(c.busy());
    primary_->setLabel(c.connectAsIs() ? t("Connect this repo", "Conectar este repo")
                                       : t("Connect and clone", "Conectar y clonar"));
    // Keeps the address, credentials and folder from being edited while the controller is busy.
    // The casts give the list a single element type.
    for (QWidget* field : {static_cast<QWidget*>(url_), static_cast<QWidget*>(user_), static_cast<QWidget*>(secret_),
                           static_cast<QWidget*>(path_)})
        field->setEnabled(!c.busy());
}

// Asks before an existing repository is pointed at another remote. The strings are taken by value,
// so they live in the coroutine's own frame while the question is open. Nothing of the body is
// used after the wait, only the answer.
QCoro::Task<bool> RepoConnectDialogBody::confirmRemoteChange(std::string folder, std::string current,
                                                             std::string typed) {
    QPointer<QWidget> view(this);
    auto t = [&](const char* en, const char* es) { return tr2(view, en, es); };
    FlowQuestion q;
    q.title = t("Replace the repository's remote?", "¿Reemplazar el remoto del repositorio?");
    q.message = t("The folder ", "La carpeta ") + qtext(folder) +
                t(" is already a git repository connected to ", " ya es un repositorio git conectado a ") +
                qtext(current) + t(". Point it to ", ". ¿Apuntarlo a ") + qtext(typed) +
                t(" instead?", " en su lugar?");
    q.buttons = {
        {t("Cancel", "Cancelar"), QStringLiteral("cancel"), DsButtonVariant::secondary},
        {t("Replace remote", "Reemplazar remoto"), QStringLiteral("replace"), DsButtonVariant::danger},
    };
    QCoro::Task<FlowAnswer> asked = flowDialogs().ask(this, q);
    const FlowAnswer answer = co_await std::move(asked);
    // Only the id of the danger button counts as consent; any other choice leaves the answer at
    // false.
    co_return answer.choice == QLatin1String("replace");
}

// Hands the flow's outcome on unchanged, so the controller gets true only when the flow itself
// returned true.
QCoro::Task<bool> RepoConnectDialogBody::startLocal() {
    QCoro::Task<bool> starting = empezarLocalFlow(this);
    co_return co_await std::move(starting);
}

// Reports success on the calling view and then starts the merge offer. Without a caller the toast
// is skipped, but the offer is still started and receives the null pointer. The offer gets its own
// guarded pointers and the moved previousRoot, so it does not depend on this body staying open.
void RepoConnectDialogBody::connected(std::optional<std::string> previousRoot) {
    QPointer<QWidget> caller = caller_;
    if (caller) {
        QString text = tr2(caller, "Repository connected", "Repositorio conectado");
        // Adds a second part to the message when the token went to a file, so the user learns
        // where it is kept.
        if (ConnectionStore::secretInFile())
            text += tr2(caller, " · no system keychain: the token is kept in a file only you can read",
                        " · sin llavero del sistema: el token queda en un archivo que solo tú puedes leer");
        toast(caller, text);
    }
    spawn(offerLocalMerge(caller, QPointer<AppState>(&state_), std::move(previousRoot)), "offer the local data");
}

// Call it once the frame is built, because the close cross is looked up among the frame's
// children. The closing refresh() is needed since the one in the constructor ran before the cross
// was known and could not set its enabled state.
void RepoConnectDialogBody::attach(DsDialog* dialog) {
    dialog_ = dialog;
    frameClose_ = dialog ? dialog->findChild<DsCloseX*>() : nullptr;
    // Escape reaches the frame when no field takes it: it closes as Close does.
    if (dialog) dialog->installEventFilter(this);
    refresh();
}

// Handles only an Escape press sent to the frame itself. It returns true even when closing is held
// back, so the frame's own key handling does not see that key; other events take the normal path.
bool RepoConnectDialogBody::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dialog_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // While a connection runs Escape does nothing, as Close is held back then.
        if (controller_->canClose()) closeDialog();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The common exit for the Close button, Escape and the controller's port call. Before attach()
// there is no frame, and the call does nothing.
void RepoConnectDialogBody::closeDialog() {
    if (dialog_) dialog_->finish(true);
}

QCoro::Task<void> showConnectionDialog(QWidget* context) {
    if (!context) co_return;
    AppState& state = AppScope::read(context);
    // The body must exist before the frame, which takes both the body and the three buttons it
    // created.
    auto* body = new RepoConnectDialogBody(state, QPointer<QWidget>(context), context);
    auto* dialog = new DsDialog(tr2(context, "Repository connection", "Conexión al repositorio"), body,
                                {body->closeButton(), body->testButton(), body->primaryButton()},
                                DsDialog::Options{.icon = VxIcons::cloud(), .maxWidth = 560, .scrollable = true});
    dialog->setObjectName(QStringLiteral("repoConnectDialog"));
    body->attach(dialog);
    // Only the dialog's own buttons close it: Close is held back while a connection runs.
    OverlayRoute* route = showDialog(context, dialog, false);
    // Without a stored address the typing starts in its field.
    if (body->controller().url.empty()) {
        route->setFocusTarget(body->urlField());
        body->urlField()->setFocus(Qt::PopupFocusReason);
    }
    // Waits for the route to end and drops its value: callers learn that the dialog has closed,
    // not how. Nothing touches the body after this point.
    QCoro::Task<QVariant> showing = OverlayHost::result(route);
    co_await std::move(showing);
}

}  // namespace tolvex
