/*
 * Edits an Auth record that belongs to someone else, reached through in_.auth, and can fetch an
 * OAuth 2.0 token into it. rebuild() throws the fields away and makes those of the stored type; a
 * field writes its parameter as the user edits it and then reports through in_.onChange.
 * getToken() keeps its progress, result and warning in members, so they reappear in the token row
 * at each rebuild. AuthPage ties the editor to a tab's request and keeps a snapshot of the record,
 * by which sync() tells outside changes from the editor's own. The record must live as long as the
 * editor.
 */
#include "ui/request/auth_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/spawn.h"
#include "core/text_util.h"
#include "services/oauth.h"
#include "services/var_expansion.h"
#include "state/app_state.h"
#include "state/request_tab.h"
#include "ui/app_scope.h"
#include "ui/icons/vx_icons.h"
#include "ui/json/mono_style.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_text_field.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/row_views.h"

namespace tolvex {

namespace {

constexpr double kAuthHeadingPx = 11;
constexpr double kAuthMenuHeight = 36;
constexpr int kAuthMenuMaxWidth = 280;
constexpr int kAuthFieldGap = 12;
constexpr double kAuthLabelPx = 11;
constexpr int kAuthOptionWidth = 150;
constexpr double kAuthOptionHeight = 30;
constexpr double kAuthTokenButtonHeight = 34;
constexpr double kAuthStatusPx = 12;
constexpr double kAuthFieldFont = 13;

// A field's outline: the field sits inside a rounded hairline box, as the other inputs do.
class AuthFieldFrame : public RoundedBox {
public:
    explicit AuthFieldFrame(QWidget* parent) : RoundedBox(Fill::Raised, parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 5, 6, 5);
        row->setSpacing(6);
    }
    // The cast holds because the constructor installs a QHBoxLayout as the frame's layout.
    QHBoxLayout* row() const { return static_cast<QHBoxLayout*>(layout()); }
};

QLabel* authText(const QString& text, double px, int weight, QColor colour, QWidget* parent) {
    return pageLabel(text, uiFont(px, weight), colour, parent);
}

// Whether a token URL goes out without transport security.
bool plainHttpUrl(const std::string& url) { return toLowerAscii(trimmed(url)).rfind("http://", 0) == 0; }

}  // namespace

// The type menu in the AuthEditor constructor has an item for each of these keys, in this order. A
// key added here also needs an item there and a branch in rebuild().
const std::vector<std::string>& authTypes() {
    static const std::vector<std::string> types{"inherit", "noauth", "bearer", "basic", "apikey", "oauth2", "oauth1"};
    return types;
}

// Decides only what the menu displays: a stored type outside the list shows as "inherit", and the
// record keeps its own text until the user picks a type.
std::string shownAuthType(const std::string& stored) {
    const auto& t = authTypes();
    return std::find(t.begin(), t.end(), stored) != t.end() ? stored : std::string("inherit");
}

// ---- SecretLineField ---------------------------------------------------------------------------

SecretLineField::SecretLineField(const QString& text, std::function<void(const QString&)> onChange, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    edit_ = new QLineEdit(text, this);
    // The text starts out masked, and the field shows it only after setRevealed(true).
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setFrame(false);
    edit_->setFont(monoStyle(this, std::nullopt, kAuthFieldFont).font);
    edit_->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 0px; }"));
    row->addWidget(edit_, 1);
    // Calling an empty std::function throws, so a field made without a callback is tested for
    // here.
    connect(edit_, &QLineEdit::textEdited, this, [onChange = std::move(onChange)](const QString& t) {
        if (onChange) onChange(t);
    });
    DsIconButton::Options o;
    o.iconSize = 14;
    o.boxSize = 24;
    o.tooltip = tr2(this, "Show", "Mostrar");
    reveal_ = new DsIconButton(VxIcons::eye(), [this] { setRevealed(!revealed()); }, o, this);
    reveal_->setToolTip(o.tooltip);
    row->addWidget(reveal_);
}

// The echo mode is the only place where the revealed state is kept, so there is no separate flag
// that could disagree with what is on screen.
bool SecretLineField::revealed() const { return edit_->echoMode() == QLineEdit::Normal; }

// The icon and the tooltip describe what the next click will do, not the present state: a revealed
// text gets the crossed-out eye and "Hide".
void SecretLineField::setRevealed(bool on) {
    edit_->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    reveal_->setIcon(on ? VxIcons::eye_slash() : VxIcons::eye());
    auto o = reveal_->options();
    o.tooltip = on ? tr2(this, "Hide", "Ocultar") : tr2(this, "Show", "Mostrar");
    // The tooltip is set twice, in the button's options and as the widget's own tooltip, as the
    // constructor also does; both have to change for the texts to agree.
    reveal_->setOptions(o);
    reveal_->setToolTip(o.tooltip);
}

// ---- AuthEditor --------------------------------------------------------------------------------

AuthEditor::AuthEditor(Inputs inputs, QWidget* parent) : QWidget(parent), in_(std::move(inputs)) {
    setObjectName(QStringLiteral("authEditor"));
    QVBoxLayout* col = scrollingColumn(this);
    auto* heading = authText(tr2(this, "AUTHORIZATION TYPE", "TIPO DE AUTORIZACIÓN"), kAuthHeadingPx, 600,
                             Vx::of(this).textMuted, this);
    col->addWidget(heading);
    col->addSpacing(6);
    auto* menuHost = new QWidget(this);
    auto* menuRow = new QHBoxLayout(menuHost);
    menuRow->setContentsMargins(0, 0, 0, 0);
    std::vector<DsDropdownItem<std::string>> items{
        {"inherit", tr2(this, "Inherit from parent", "Heredar del padre"), VxIcons::shield()},
        {"noauth", tr2(this, "No auth", "Sin auth"), std::nullopt},
        {"bearer", QStringLiteral("Bearer Token"), std::nullopt},
        {"basic", QStringLiteral("Basic Auth"), std::nullopt},
        {"apikey", QStringLiteral("API Key"), std::nullopt},
        {"oauth2", QStringLiteral("OAuth 2.0"), std::nullopt},
        {"oauth1", QStringLiteral("OAuth 1.0a"), std::nullopt},
    };
    auto* menu = new DsDropdown<std::string>(
        shownAuthType(in_.auth->type), std::move(items),
        [this](const std::string& type) {
            // Only the type is written here; no parameter is cleared. The rebuild can run directly
            // because this menu lies outside fieldsHost_ and survives it, unlike the option menus,
            // which queue theirs.
            in_.auth->type = type;
            rebuild();
            changed();
        },
        kAuthMenuHeight, true, menuHost);
    menu->setObjectName(QStringLiteral("authTypeMenu"));
    menu->setMaximumWidth(kAuthMenuMaxWidth);
    typeMenu_ = menu;
    menuRow->addWidget(menu, 1);
    menuRow->addStretch(0);
    col->addWidget(menuHost);
    col->addSpacing(14);
    fieldsHost_ = new QWidget(this);
    fields_ = new QVBoxLayout(fieldsHost_);
    fields_->setContentsMargins(0, 0, 0, 0);
    fields_->setSpacing(0);
    col->addWidget(fieldsHost_);
    col->addStretch(1);
    // Runs last, since it fills fields_ and sets the value of typeMenu_.
    rebuild();
}

// Answers null for a key the current type has no field for. The pointer is good only until the
// next rebuild().
QWidget* AuthEditor::field(const std::string& key) const {
    auto it = fieldByKey_.find(key);
    return it == fieldByKey_.end() ? nullptr : it->second;
}

DsDropdownBase* AuthEditor::option(const std::string& key) const {
    auto it = optionByKey_.find(key);
    return it == optionByKey_.end() ? nullptr : it->second;
}

QString AuthEditor::inheritNote() const { return inheritLabel_ ? inheritLabel_->text() : QString(); }

void AuthEditor::changed() {
    if (in_.onChange) in_.onChange();
}

// Makes the fields again from the record, which is the only source: nothing is carried over from
// the old widgets. It does not call changed(), so it can be used to show outside changes without
// marking anything as edited.
void AuthEditor::rebuild() {
    clearLayout(fields_);
    // The lookups and the two pointers refer to widgets just cleared from the layout, so they are
    // emptied with them. Types without a token button or an inherit note leave those pointers
    // null.
    fieldByKey_.clear();
    optionByKey_.clear();
    tokenButton_ = nullptr;
    inheritLabel_ = nullptr;
    static_cast<DsDropdown<std::string>*>(typeMenu_)->setValue(shownAuthType(in_.auth->type));

    const std::string& type = in_.auth->type;
    if (type == "inherit") {
        // A text supplied by the owner takes precedence; the general sentence is used when there
        // is none.
        inheritLabel_ = authText(in_.inheritText.value_or(tr2(this, "Uses the folder/collection's authentication.",
                                                               "Usa la autenticación de la carpeta/colección.")),
                                 12.5, 400, Vx::of(this).textMuted, fieldsHost_);
        fields_->addWidget(inheritLabel_);
    } else if (type == "bearer") {
        addTextField(QStringLiteral("Token"), "token", true);
    } else if (type == "basic") {
        addTextField(tr2(this, "Username", "Usuario"), "username", false);
        addTextField(tr2(this, "Password", "Contraseña"), "password", true);
    } else if (type == "apikey") {
        addTextField(QStringLiteral("Key"), "key", false);
        addTextField(QStringLiteral("Value"), "value", true);
        addOptionRow(tr2(this, "Send in", "Enviar en"), "in",
                     {{"header", QStringLiteral("Header")}, {"query", QStringLiteral("Query param")}}, "header");
    } else if (type == "oauth2") {
        addTextField(tr2(this, "Access Token (current)", "Access Token (actual)"), "accessToken", true);
        addTextField(tr2(this, "Header prefix (Bearer)", "Prefijo del header (Bearer)"), "headerPrefix", false);
        addOptionRow(tr2(this, "Send token in", "Enviar token en"), "addTokenTo",
                     {{"header", QStringLiteral("Header")}, {"query", QStringLiteral("Query param")}}, "header");
        fields_->addSpacing(4);
        fields_->addWidget(new DsDivider(fieldsHost_));
        fields_->addSpacing(12);
        fields_->addWidget(authText(tr2(this, "Get new token", "Obtener nuevo token"), 13, 700, Vx::of(this).text,
                                    fieldsHost_));
        fields_->addSpacing(10);
        addOptionRow(QStringLiteral("Grant type"), "grant_type",
                     {{"client_credentials", QStringLiteral("Client Credentials")}, {"password", QStringLiteral("Password")}},
                     "client_credentials");
        addTextField(QStringLiteral("Access Token URL"), "accessTokenUrl", false);
        addTextField(QStringLiteral("Client ID"), "clientId", false);
        addTextField(QStringLiteral("Client Secret"), "clientSecret", true);
        // The two extra fields depend on the stored value, not on the menu's text. With no grant
        // type stored, the menu shows Client Credentials and these fields stay away.
        if (in_.auth->param("grant_type") == "password") {
            addTextField(tr2(this, "Username", "Usuario"), "username", false);
            addTextField(tr2(this, "Password", "Contraseña"), "password", true);
        }
        addTextField(QStringLiteral("Scope"), "scope", false);
        addOptionRow(tr2(this, "Client auth", "Auth del cliente"), "client_authentication",
                     {{"header", QStringLiteral("Basic header")}, {"body", tr2(this, "In the body", "En el body")}},
                     "header");
        // The token row comes after the fields it depends on and shows the progress or the result
        // of getToken().
        addTokenRow();
    } else if (type == "oauth1") {
        addTextField(QStringLiteral("Consumer Key"), "consumerKey", false);
        addTextField(QStringLiteral("Consumer Secret"), "consumerSecret", true);
        addTextField(QStringLiteral("Access Token"), "token", false);
        addTextField(QStringLiteral("Token Secret"), "tokenSecret", true);
        addTextField(tr2(this, "Realm (optional)", "Realm (opcional)"), "realm", false);
        fields_->addWidget(authText(tr2(this, "Signature: HMAC-SHA1", "Firma: HMAC-SHA1"), 12, 400,
                                    Vx::of(this).textMuted, fieldsHost_));
    }
}

// Adds a label and a framed field for one parameter, and registers the field under its key for
// field().
void AuthEditor::addTextField(const QString& label, const std::string& key, bool secret) {
    fields_->addWidget(authText(label, kAuthLabelPx, 500, Vx::of(this).textMuted, fieldsHost_));
    fields_->addSpacing(4);
    auto* frame = new AuthFieldFrame(fieldsHost_);
    const QString text = QString::fromStdString(in_.auth->param(key));
    // The key is captured by copy because the argument may be a temporary made from a literal,
    // gone when this method returns. Writing does not rebuild, so the field keeps its focus and
    // cursor while the user types.
    auto write = [this, key](const QString& t) {
        in_.auth->setParam(key, t.toStdString());
        changed();
    };
    QWidget* f = nullptr;
    // A secret gets the masked field with its reveal button. Other parameters get the field that
    // is given the collection's id.
    if (secret) {
        f = new SecretLineField(text, write, frame);
    } else {
        auto* v = new VarTextField({text, write, QString(), in_.collectionId}, frame);
        v->edit()->setMonoFont(kAuthFieldFont);
        v->edit()->setFrameShape(QFrame::NoFrame);
        f = v;
    }
    f->setObjectName(QStringLiteral("authField-") + QString::fromStdString(key));
    frame->row()->addWidget(f, 1);
    fields_->addWidget(frame);
    fields_->addSpacing(kAuthFieldGap);
    fieldByKey_[key] = f;
}

void AuthEditor::addOptionRow(const QString& label, const std::string& key,
                              const std::vector<std::pair<std::string, QString>>& options, const std::string& fallback) {
    auto* host = new QWidget(fieldsHost_);
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(authText(label + QStringLiteral(": "), 12.5, 400, Vx::of(this).text, host));
    std::vector<DsDropdownItem<std::string>> items;
    // Becomes true only when the stored text equals one of the offered values. For "in", a stored
    // "query" is shown as it is, while "cookie" leaves this false and the menu shows "header".
    bool known = false;
    const std::string stored = in_.auth->param(key);
    for (const auto& [value, text] : options) {
        items.push_back({value, text, std::nullopt});
        known = known || value == stored;
    }
    // An unknown or absent value shows as the default and is not written until the user picks.
    auto* menu = new DsDropdown<std::string>(
        known ? stored : fallback, std::move(items),
        [this, key](const std::string& value) {
            // The value is stored before the queued rebuild runs, so picking "password" as the
            // grant type makes the user fields appear. Qt drops the queued call if the editor is
            // destroyed first.
            in_.auth->setParam(key, value);
            // Dependent fields appear or go at once; the rebuild runs after the menu's own call.
            QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
            changed();
        },
        kAuthOptionHeight, false, host);
    menu->setFixedWidth(kAuthOptionWidth);
    menu->setObjectName(QStringLiteral("authOption-") + QString::fromStdString(key));
    row->addWidget(menu);
    row->addStretch(1);
    fields_->addWidget(host);
    fields_->addSpacing(kAuthFieldGap);
    optionByKey_[key] = menu;
}

// Draws the button, the spinner, the result and the warning purely from members. getToken()
// changes those members and calls rebuild(), which is how progress reaches the screen.
void AuthEditor::addTokenRow() {
    auto* host = new QWidget(fieldsHost_);
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    DsButton::Options o;
    o.icon = VxIcons::lock_shield();
    o.height = kAuthTokenButtonHeight;
    tokenButton_ = new DsButton(tr2(this, "Get token", "Obtener token"), [this]() -> QCoro::Task<void> {
        return getToken();
    }, o, host);
    tokenButton_->setObjectName(QStringLiteral("authGetToken"));
    row->addWidget(tokenButton_);
    // While a request is running the button is disabled, and a rebuild caused by another edit
    // keeps it so, because the flag outlives the widgets.
    if (fetching_) {
        tokenButton_->setEnabled(false);
        row->addWidget(new DsSpinner(14, 2, host));
    }
    if (status_) {
        // success_ has a meaning only together with a status text: it chooses green or red for it.
        auto* status = authText(*status_, kAuthStatusPx, 400, QColor::fromRgba(success_ ? kFixedGreen : kFixedRed), host);
        status->setObjectName(QStringLiteral("authTokenStatus"));
        status->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(status, 1);
    } else {
        row->addStretch(1);
    }
    fields_->addWidget(host);
    // The warning does not depend on the result. It is cleared only when a new request starts, so
    // it stays beside a success or an error.
    if (warning_) {
        fields_->addSpacing(6);
        auto* w = authText(*warning_, kAuthStatusPx, 400, QColor::fromRgba(kFixedAmber), fieldsHost_);
        w->setObjectName(QStringLiteral("authTokenWarning"));
        fields_->addWidget(w);
    }
}

// Reads the parameters, resolves their variables, asks for a token and stores the reply in the
// record. It rebuilds once before the wait to show progress and once after it to show the outcome.
QCoro::Task<void> AuthEditor::getToken() {
    // One request at a time: a second call during the wait ends here, even if it did not come from
    // the button.
    if (fetching_) co_return;
    QPointer<AuthEditor> self(this);
    Auth* record = in_.auth;
    fetching_ = true;
    status_.reset();
    warning_.reset();

    // The references resolve as the renewal before a send resolves them: with the variables of
    // the collection the record belongs to.
    VarMap globals, collectionVars, environment, vault;
    // These maps start out empty and are filled below only when no collection is found. Without an
    // AppState they stay empty and the parameters are resolved with no variables at all.
    VariableScope scope(globals, collectionVars, environment, vault);
    const VariableScope* use = &scope;
    if (AppState* state = AppScope::maybeRead(this)) {
        // The record's own collection comes first, then the active one. If neither is found, the
        // globals, the selected environment and the vault are used without collection variables.
        Collection* c = in_.collectionId.empty() ? nullptr : state->collectionById(in_.collectionId);
        if (!c) {
            try {
                c = state->activeCollection();
            } catch (const std::exception&) {
                // Failing to get an active collection is not an error here; it leads to the branch
                // without collection variables.
                c = nullptr;
            }
        }
        if (c) {
            use = &state->scopeForCollection(*c);
        } else {
            globals = state->_globalsMap();
            if (const Environment* env = state->selectedEnv()) environment = env->asVarMap();
            vault = state->vaultEfectivo();
        }
    }
    // If the variables of a parameter cannot be resolved, its text is sent as it was written.
    auto resolved = [&](const char* name) { return tryResolveVars(record->param(name), *use).valueOr(record->param(name)); };
    OAuth2TokenRequest req;
    req.tokenUrl = resolved("accessTokenUrl");
    req.clientId = resolved("clientId");
    req.clientSecret = resolved("clientSecret");
    // An absent grant type is sent as client_credentials, the same default the option row shows,
    // so the request matches the menu even if the user never touched it.
    req.grantType = record->hasParam("grant_type") ? record->param("grant_type") : std::string("client_credentials");
    req.username = resolved("username");
    req.password = resolved("password");
    req.scope = resolved("scope");
    // Works the same way: an absent setting counts as "header", the default on screen, and
    // choosing "body" gives false.
    req.basicAuth = !record->hasParam("client_authentication") || record->param("client_authentication") == "header";
    if (plainHttpUrl(req.tokenUrl))
        warning_ = tr2(this, "The token URL uses http://: the client secret and the token travel unencrypted.",
                       "La URL del token usa http://: el secreto del cliente y el token viajan sin cifrar.");
    // Puts the disabled button, the spinner and the warning on screen before the request goes out.
    rebuild();

    QCoro::Task<OAuthTokenResult> fetching = fetchOAuth2Token(std::move(req));
    const OAuthTokenResult token = co_await std::move(fetching);
    if (!self) co_return;  // the editor went away: nothing is stored
    // Lowered before either outcome is drawn, so the rebuilds below bring the button back enabled.
    fetching_ = false;
    if (!token.ok()) {
        success_ = false;
        // A failure without a message, or with an empty one, still shows a word, so the row does
        // not look as if nothing had happened.
        status_ = token.error && !token.error->empty() ? QString::fromStdString(*token.error) : QStringLiteral("Error");
        rebuild();
        // On failure the record is left as it was, and so changed() is not called.
        co_return;
    }
    record->setParam("accessToken", *token.accessToken);
    // The clock gives milliseconds and the record keeps seconds: 5000 ms is stored as 5.
    record->setParam("tokenFetchedAt", std::to_string(Clock::instance().nowMs() / 1000));
    if (token.expiresIn) record->setParam("expiresIn", std::to_string(*token.expiresIn));
    // The token type from the reply fills the prefix only when it is empty, so a prefix typed by
    // the user is kept.
    if (record->param("headerPrefix").empty()) record->setParam("headerPrefix", token.tokenType);
    success_ = true;
    // Automatic renewal is promised only when the reply said how long the token lasts.
    status_ = token.expiresIn ? tr2(this, "Token obtained (will renew automatically on expiry)",
                                    "Token obtenido (se renovará solo al vencer)")
                              : tr2(this, "Token obtained", "Token obtenido");
    ++tokenCounter_;
    // The new token is shown in its field first, then the owner is told that the record changed.
    rebuild();
    changed();
}

// ---- AuthPage ----------------------------------------------------------------------------------

AuthPage::AuthPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent)
    : RequestPage(state, std::move(tab), parent) {
    setObjectName(QStringLiteral("authPage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    // The callback holds the tab weakly, so it does not keep the tab alive by itself and does
    // nothing once the tab is gone.
    std::weak_ptr<RequestTab> weak = tab_;
    // The snapshot is taken before the editor exists, so the first sync() finds no difference and
    // does not rebuild what was just made.
    shown_ = tab_->request.auth;
    // The editor works directly on the record inside the tab's request. The page's own hold on the
    // tab keeps that address good.
    editor_ = new AuthEditor({&tab_->request.auth,
                              [this, weak] {
                                  if (auto t = weak.lock()) {
                                      // Edits made in the editor renew the snapshot, so sync()
                                      // does not mistake them for outside changes and rebuild the
                                      // field in use.
                                      shown_ = t->request.auth;
                                      t->markDirty();
                                  }
                              },
                              std::nullopt, tab_->collectionId},
                             this);
    col->addWidget(editor_);
}

void AuthPage::sync() {
    // A renewal before a send or a restored request changed the record: show it again.
    if (tab_->request.auth == shown_) return;
    shown_ = tab_->request.auth;
    editor_->rebuild();
}

}  // namespace tolvex
