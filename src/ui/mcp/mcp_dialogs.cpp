/*
 * Builds the two permission dialogs of the MCP server and the shaded text box they share. Each
 * dialog is a coroutine: it fills a body with a lead sentence, a text box and a muted note, adds
 * buttons that finish the dialog with a value, then awaits that value. A result that carries no
 * value is turned into a refusal. The wording and the icon of the tool dialog follow from the
 * tool's name alone.
 */
#include "ui/mcp/mcp_dialogs.h"

#include <QLabel>
#include <QPainter>
#include <QUrl>
#include <QAbstractTextDocumentLayout>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

#include <memory>

#include "ui/dialogs/common_dialogs.h"
#include "ui/icons/vx_icons.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/overlay_host.h"

namespace tolvex {

namespace {

// Plain text format keeps Qt from interpreting markup in the string. The colour is read from the
// parent's theme once, at creation.
QLabel* mcpMutedLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setFont(uiFont(12.5));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Vx::of(parent).textMuted);
    l->setPalette(pal);
    return l;
}

}  // namespace

// Takes over the caller's widget by reparenting it. text() stays empty for this form because it
// looks for the named editor that the other constructor creates.
McpTextBox::McpTextBox(QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(10, 8, 10, 8);
    content->setParent(this);
    col->addWidget(content);
}

McpTextBox::McpTextBox(const QString& text, double px, QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(10, 8, 10, 8);
    const MonoStyle mono = monoStyle(this, std::nullopt, px);
    // Selectable, and wrapping inside long words (tokens, addresses) rather than widening the
    // box; its height follows the wrapped text.
    auto* edit = new QTextEdit(this);
    edit->setObjectName(QStringLiteral("mcpBoxText"));
    edit->setReadOnly(true);
    edit->setAcceptRichText(false);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    edit->setFont(mono.font);
    // Without a fill of its own, the viewport lets the surface painted by paintEvent() show
    // through.
    edit->viewport()->setAutoFillBackground(false);
    edit->setStyleSheet(QStringLiteral("QTextEdit, QTextEdit:focus { background: transparent; border: none; padding: 0px; margin: 0px; }"));
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Text, mono.color);
    edit->setPalette(pal);
    // With no document margin, the document's height is that of the wrapped text, which the height
    // calculation below builds on.
    edit->document()->setDocumentMargin(0);
    edit->setContentsMargins(0, 0, 0, 0);
    edit->setPlainText(text);
    // Ignored horizontally, so the text never asks for more width than the layout gives; fixed
    // vertically, because the lambda below sets the height itself.
    edit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Sets the editor's height from its document: the text height rounded up, plus whatever the
    // frame takes, plus 2 spare pixels. A document 47.2 high with no frame gives 48 + 0 + 2 = 50.
    // The max() guards against a negative frame height while the viewport has not been laid out
    // yet.
    const auto fit = [edit] {
        const int chrome = edit->height() - edit->viewport()->height();
        const int wanted = static_cast<int>(std::ceil(edit->document()->size().height())) + std::max(0, chrome) + 2;
        // Ends the feedback loop: a new height can lay the document out again and bring the signal
        // back here, and the second pass then finds nothing to change.
        if (edit->height() == wanted) return;
        edit->setFixedHeight(wanted);
        // A dialog is placed once at its first size: it is placed again for the new height.
        for (QWidget* w = edit->parentWidget(); w; w = w->parentWidget()) {
            if (auto* route = qobject_cast<OverlayRoute*>(w)) {
                // Queued, so the route is laid out after the current size change has finished, not
                // in the middle of it. Only the nearest enclosing route is asked; during
                // construction there may be none, and then just the height is set.
                QMetaObject::invokeMethod(route, &OverlayRoute::relayout, Qt::QueuedConnection);
                break;
            }
        }
    };
    // The editor is the context object, so the connection ends with it and the raw pointer in the
    // lambda cannot outlive it.
    connect(edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, edit, fit);
    // The text was set before the connection existed, so the first height needs a direct call.
    fit();
    col->addWidget(edit);
}

QString McpTextBox::text() const {
    if (auto* edit = findChild<QTextEdit*>(QStringLiteral("mcpBoxText"))) return edit->toPlainText();
    return {};
}

void McpTextBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Vx vx = Vx::of(this);
    p.setPen(QPen(vx.border, 1));
    p.setBrush(vx.surface);
    // The half-pixel inset keeps the whole 1-pixel outline inside the widget; centred on the edge,
    // half of it would be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// Searching backwards from position 0 can match only at the start: "delete_request" passes,
// "undelete_request" does not.
bool mcpToolIsDestructive(const std::string& tool) { return tool.rfind("delete_", 0) == 0; }

// Matches exact names, unlike the prefix test for destructive tools. A further "delete_" tool
// would therefore show its raw name here, but still get the destructive note and icon.
QString mcpConfirmVerb(const QWidget* context, const std::string& tool) {
    if (tool == "run_request") return tr2(context, "SEND this request", "ENVIAR esta request");
    if (tool == "create_request" || tool == "create_collection") return tr2(context, "CREATE this", "CREAR esto");
    if (tool == "update_request") return tr2(context, "EDIT this", "EDITAR esto");
    if (tool == "delete_request" || tool == "delete_collection") return tr2(context, "DELETE this", "BORRAR esto");
    if (tool == "set_variable") return tr2(context, "SAVE a variable", "GUARDAR una variable");
    return QString::fromStdString(tool);
}

// Any tool that neither sends nor deletes gets the last note, including names this function does
// not know.
QString mcpConfirmNote(const QWidget* context, const std::string& tool) {
    if (tool == "run_request")
        return tr2(context,
                   "A real HTTP request will be sent with your variables and secrets. The response goes back to Claude "
                   "with secrets masked.",
                   "Se enviará una petición HTTP real con tus variables y secretos. La respuesta vuelve a Claude con los "
                   "secretos enmascarados.");
    if (mcpToolIsDestructive(tool))
        return tr2(context,
                   "Destructive action: the change is left pending in git to push to the team. It can be undone from "
                   "the app before pushing.",
                   "Acción destructiva: el cambio queda pendiente en git para subir al equipo. Se puede deshacer desde "
                   "la app antes de subir.");
    return tr2(context, "The change is written to your files and left pending in git to push to the team.",
               "El cambio se escribe en tus archivos y queda pendiente en git para subir al equipo.");
}

// The strings are taken by value because the coroutine stays suspended while the question is open,
// longer than a caller's temporaries may live.
QCoro::Task<McpDecision> showMcpConfirm(QWidget* context, std::string tool, std::string description) {
    if (!context) co_return McpDecision::deny;
    const bool destructive = mcpToolIsDestructive(tool);
    const auto& l10n = *L10nScope::of(context);

    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* lead = messageLabel(QString::fromStdString(l10n.mcpPideAccion(mcpConfirmVerb(context, tool).toStdString())), body);
    lead->setObjectName(QStringLiteral("mcpConfirmLead"));
    col->addWidget(lead);
    auto* box = new McpTextBox(QString::fromStdString(description), 12, body);
    box->setObjectName(QStringLiteral("mcpConfirmDescription"));
    col->addWidget(box);
    auto* note = mcpMutedLabel(mcpConfirmNote(context, tool), body);
    note->setObjectName(QStringLiteral("mcpConfirmNote"));
    col->addWidget(note);

    // The buttons are needed to construct the dialog, so their actions cannot capture it yet. They
    // share this slot, which is filled once the dialog exists. The QPointer inside becomes null
    // when the dialog is destroyed, and a late press then does nothing.
    auto holder = std::make_shared<QPointer<DsDialog>>();
    const auto answer = [holder](McpDecision decision) {
        return [holder, decision] {
            // The decision travels as an int and is cast back after the dialog has ended.
            if (*holder) (*holder)->finish(static_cast<int>(decision));
        };
    };
    auto* deny = new DsButton(tr2(context, "Deny", "Denegar"), answer(McpDecision::deny),
                              {.variant = DsButtonVariant::secondary, .height = 34});
    auto* session = new DsButton(tr2(context, "Allow for this session", "Permitir en esta sesión"),
                                 answer(McpDecision::allowSession), {.variant = DsButtonVariant::ghost, .height = 34});
    auto* once = new DsButton(tr2(context, "Allow once", "Permitir una vez"), answer(McpDecision::allowOnce),
                              {.variant = DsButtonVariant::primary, .height = 34});
    deny->setObjectName(QStringLiteral("mcpDeny"));
    session->setObjectName(QStringLiteral("mcpAllowSession"));
    once->setObjectName(QStringLiteral("mcpAllowOnce"));
    DsDialog::Options options;
    options.icon = destructive ? VxIcons::trash() : VxIcons::accion_ia();
    if (destructive) options.iconColor = QColor::fromRgba(kFixedRed);
    options.maxWidth = 440;
    options.scrollable = true;
    auto* dialog = new DsDialog(tr2(context, "Claude wants to make a change", "Claude quiere hacer un cambio"), body,
                                {deny, session, once}, options);
    dialog->setObjectName(QStringLiteral("mcpConfirmDialog"));
    *holder = dialog;
    // The context is not used after this point, so the window may go away while the question is
    // open.
    const QVariant v = co_await execDialog(context, dialog, false);
    // Must come before the conversion: toInt() on an invalid variant returns 0, which would be
    // read as whichever decision has that value.
    if (!v.isValid()) co_return McpDecision::deny;
    switch (static_cast<McpDecision>(v.toInt())) {
    case McpDecision::allowOnce: co_return McpDecision::allowOnce;
    case McpDecision::allowSession: co_return McpDecision::allowSession;
    // Any value other than the two permissions denies.
    default: co_return McpDecision::deny;
    }
}

// Works like showMcpConfirm(), with a yes or no as the result. Without a context there is nowhere
// to ask, and the client is refused.
QCoro::Task<bool> showMcpOAuthApprove(QWidget* context, std::string clientName, std::string redirectUri) {
    if (!context) co_return false;
    const auto& l10n = *L10nScope::of(context);
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* lead = messageLabel(QString::fromStdString(l10n.mcpQuiereConectarse(clientName)), body);
    lead->setObjectName(QStringLiteral("mcpOAuthLead"));
    col->addWidget(lead);
    // The name is the client's own choice; the address its code goes to says who it really is.
    const QUrl url(QString::fromStdString(redirectUri));
    QString where = tr2(context, "It will receive the authorization at ", "Recibirá la autorización en ") +
                    QString::fromStdString(redirectUri);
    // Names the port even when the address leaves it out: 443 for https, 80 for any other scheme.
    // An address that does not parse, or has no host, is shown as received, without a port.
    if (url.isValid() && !url.host().isEmpty())
        where += tr2(context, " (port ", " (puerto ") +
                 QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80)) + QStringLiteral(").");
    auto* redirect = new McpTextBox(where, 12, body);
    redirect->setObjectName(QStringLiteral("mcpOAuthRedirect"));
    col->addWidget(redirect);
    auto* note = mcpMutedLabel(
        tr2(context,
            "It will be able to read your collections and environments (secrets masked). Running requests and "
            "creating/editing/deleting will still ask for permission separately.\n\nThe authorization is saved: you "
            "won't have to repeat it on every restart. You can revoke it from the MCP dialog.",
            "Podrá leer tus colecciones y ambientes (con los secretos enmascarados). Ejecutar requests y "
            "crear/editar/borrar seguirán pidiéndote permiso aparte.\n\nLa autorización queda guardada: no tendrás "
            "que repetirla en cada reinicio. Puedes revocarla desde el diálogo del MCP."),
        body);
    note->setObjectName(QStringLiteral("mcpOAuthNote"));
    col->addWidget(note);

    auto holder = std::make_shared<QPointer<DsDialog>>();
    auto* reject = new DsButton(tr2(context, "Reject", "Rechazar"), [holder] { if (*holder) (*holder)->finish(false); },
                                {.variant = DsButtonVariant::secondary, .height = 34});
    auto* authorize = new DsButton(tr2(context, "Authorize", "Autorizar"),
                                   [holder] { if (*holder) (*holder)->finish(true); },
                                   {.variant = DsButtonVariant::primary, .height = 34});
    reject->setObjectName(QStringLiteral("mcpOAuthReject"));
    authorize->setObjectName(QStringLiteral("mcpOAuthAuthorize"));
    DsDialog::Options options;
    options.icon = VxIcons::link();
    options.maxWidth = 420;
    options.scrollable = true;
    auto* dialog = new DsDialog(tr2(context, "Authorize MCP connection", "Autorizar conexión MCP"), body,
                                {reject, authorize}, options);
    dialog->setObjectName(QStringLiteral("mcpOAuthDialog"));
    *holder = dialog;
    const QVariant v = co_await execDialog(context, dialog, false);
    // Rejecting and closing without a choice both end as false; only the authorize button yields
    // true.
    co_return v.isValid() && v.toBool();
}

}  // namespace tolvex
