// The team section of the vault pane: create, the locked card, unlock, lock, change password
// and forget the remembered password.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "state/app_state.h"
#include "ui/json/mono_style.h"
#include "ui/panes/vault_pane.h"
#include "ui/panes/vault_pane_parts.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/app_logo.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_menu.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// Creating reports an existing file apart: the dialog closes and the pane says so.
QCoro::Task<std::optional<QString>> createTeamAccept(AppState* state, QPointer<QWidget> view,
                                                     std::shared_ptr<bool> existed, std::string password) {
    QCoro::Task<Status> creating = state->createTeamVault(std::move(password));
    const Status st = co_await std::move(creating);
    if (st) co_return std::nullopt;
    // The error text is compared as a code. When the vault file already exists, the shared flag is
    // raised and none is returned, so the dialog closes just as it does after a successful
    // creation; create() then reads the flag to tell the two apart.
    if (st.error() == "existe") {
        *existed = true;
        co_return std::nullopt;
    }
    co_return teamVaultCodeText(view, st.error());
}

// Fits the password change to what the dialog expects: no code from the state becomes none, which
// closes the dialog, and a code becomes its message, which leaves it open for another try.
QCoro::Task<std::optional<QString>> changeTeamAccept(AppState* state, QPointer<QWidget> view, std::string current,
                                                     std::string fresh) {
    // Only the state pointer and the two moved strings are used here; `view` serves just the error
    // text after the wait, when the pane may already be gone, hence the QPointer.
    QCoro::Task<std::optional<std::string>> changing = state->changeTeamVaultPassword(std::move(current), std::move(fresh));
    const std::optional<std::string> code = co_await std::move(changing);
    if (!code) co_return std::nullopt;
    co_return teamVaultCodeText(view, *code);
}

}  // namespace

// Reduces the vault to the number that header and body branch on: 0 when there is no vault, 1 when
// it exists but is locked, 2 when it is open. Existence is tested first, so a missing vault
// answers 0 whatever the second call would say.
int VaultPane::teamShape() const {
    if (!state_.teamVaultExiste()) return 0;
    return state_.teamVaultAbierto() ? 2 : 1;
}

// Copies the open vault into editable rows, but only when the state's tick has moved since the
// last copy. Calls with the same tick return at once, so edits still held in teamRows_ survive
// them.
void VaultPane::syncTeamRows() {
    if (teamTick_ == state_.teamVaultTick()) return;
    // Every unlock, creation, password change and lock starts the rows anew, hidden.
    teamTick_ = state_.teamVaultTick();
    // Edits not yet written belong to the rows about to be replaced. The flag and the waiting save
    // are dropped together, so that neither can act later on the new rows as if the user had
    // changed them.
    teamDirty_ = false;
    teamSaver_.cancel();
    // The old ids are taken out of revealed_ before the rows are cleared, because the rows are
    // where those ids are found. The new rows draw fresh ids from nextRowId_, so none of them
    // starts out revealed.
    for (const SecretRow& row : teamRows_) revealed_.erase(row.id);
    teamRows_.clear();
    knownTeam_ = state_.teamVault();
    for (const auto& [key, value] : knownTeam_) teamRows_.push_back(SecretRow{nextRowId_++, key, value});
    // teamShape() answers only 0, 1 or 2, so -1 matches no real state. It marks the body as out of
    // date until buildTeamBody() stores the shape it has drawn.
    teamShape_ = -1;
}

// Draws the header again for the current shape. The lock and menu buttons exist only while the
// vault is open (shape 2); otherwise the header gets an empty action list.
void VaultPane::buildTeamHeader() {
    clearLayoutLater(teamHeaderBox_);
    QWidget* host = teamHeaderBox_->parentWidget();
    std::vector<QWidget*> actions;
    if (teamShape() == 2) {
        QPointer<VaultPane> self(this);
        auto* lock = new DsIconButton(VxIcons::lock(),
                                      [self]() -> QCoro::Task<void> {
                                          // The button expects a task even when the pane is gone,
                                          // so a small coroutine without captures is called on the
                                          // spot and supplies one that ends immediately.
                                          if (!self) return []() -> QCoro::Task<void> { co_return; }();
                                          return self->lockNow();
                                      },
                                      {.tooltip = tr2(this, "Lock", "Bloquear"), .iconSize = 14, .boxSize = 26});
        lock->setObjectName(QStringLiteral("teamLock"));
        actions.push_back(lock);
        // The button is made without an action because the action needs a pointer to the button
        // itself, as the anchor of the menu. It is attached with setAction() once the button
        // exists.
        auto* more = new DsIconButton(VxIcons::ellipsis_vertical(), nullptr,
                                      {.tooltip = tr2(this, "More", "Más"), .iconSize = 14, .boxSize = 26});
        more->setObjectName(QStringLiteral("teamMore"));
        QPointer<DsIconButton> anchor(more);
        more->setAction([self, anchor, this]() -> QCoro::Task<void> {
            // The inner coroutine captures nothing and receives all it needs as parameters.
            // Parameters are copied into the coroutine's own frame, while captures live in the
            // lambda object, which may be destroyed before the menu is answered.
            return [](QPointer<VaultPane> pane, QPointer<DsIconButton> at, QString change,
                      QString forget) -> QCoro::Task<void> {
                if (!pane || !at) co_return;
                // The values given to the two items are the strings menuChoice() compares against;
                // changing one here without changing it there would make the choice do nothing.
                std::vector<DsMenuItem> items = {dsMenuItem(change, QStringLiteral("password")),
                                                 dsMenuItem(forget, QStringLiteral("olvidar"))};
                DsMenuOptions options;
                options.minWidth = 230;
                options.maxWidth = 260;
                QCoro::Task<std::optional<QVariant>> menu = showDsMenu(at, std::move(items), options);
                const std::optional<QVariant> chosen = co_await std::move(menu);
                // The menu can stay open for long, so the pane is tested again after the wait. An
                // empty answer means the menu closed without a choice.
                if (!pane || !chosen) co_return;
                QCoro::Task<void> running = pane->menuChoice(chosen->toString());
                co_await std::move(running);
            }(self, anchor, tr2(this, "Change password…", "Cambiar contraseña…"),
                   tr2(this, "Forget remembered password", "Olvidar contraseña recordada"));
        });
        actions.push_back(more);
    }
    teamHeaderBox_->addWidget(vaultSectionHeader(tr2(this, "SHARED", "COMPARTIDO"),
                                                 tr2(this, "Encrypted in the repo · opens with the team password",
                                                     "Cifrado en el repo · lo abre la contraseña del equipo"),
                                                 actions, host));
}

// Draws one of three bodies: the create button, the locked card, or the rows with their add
// button. It also records the shape drawn in teamShape_, which replaces the -1 left by
// syncTeamRows().
void VaultPane::buildTeamBody() {
    clearLayoutLater(teamBox_);
    // These pointers lead to widgets of the body being cleared. They are reset before anything new
    // is built, since unlock() tests the field and the error label for null and would otherwise
    // reach for the old ones.
    teamViews_.clear();
    unlockField_ = nullptr;
    unlockErrorLabel_ = nullptr;
    teamShape_ = teamShape();
    QWidget* host = teamBox_->parentWidget();
    QPointer<VaultPane> self(this);
    if (teamShape_ == 0) {
        auto* create = new DashedButton(VxIcons::lock_shield(), tr2(this, "Create shared vault…", "Crear vault compartido…"),
                                        [self] {
                                            // This button takes a plain callback, not one that
                                            // returns a task, so the coroutine is started through
                                            // spawn().
                                            if (self) spawn(self->create(), "create the team vault");
                                        },
                                        host);
        create->setObjectName(QStringLiteral("teamCreate"));
        teamBox_->addWidget(create);
        return;
    }
    if (teamShape_ == 1) {
        teamBox_->addWidget(lockedCard(host));
        return;
    }
    // There is no early return here: an open vault without secrets shows this note and still gets
    // the add button below it.
    if (teamRows_.empty()) {
        auto* empty = vaultNote(tr2(this, "No shared secrets yet", "Sin secretos compartidos todavía"), host);
        empty->setObjectName(QStringLiteral("teamEmpty"));
        teamBox_->addWidget(empty);
    }
    // The views are stored in the order of teamRows_, so a position in one list is the same
    // position in the other.
    for (const SecretRow& row : teamRows_) {
        auto* view = new SecretRowView(*this, Section::team, row, host);
        teamViews_.push_back(view);
        teamBox_->addWidget(view);
    }
    auto* add = new DashedButton(VxIcons::add(), tr2(this, "Add secret", "Agregar secreto"),
                                 [self] {
                                     if (self) self->addRow(Section::team);
                                 },
                                 host);
    add->setObjectName(QStringLiteral("teamAdd"));
    teamBox_->addWidget(add);
    teamBox_->addWidget(vaultNote(tr2(this, "If a key exists in both, the local one wins",
                                      "Si una clave existe en ambos, gana la local"),
                                  host, std::nullopt, 11.5));
}

// Builds the card from what the pane remembers: unlockText_, unlockError_ and remember_. A card
// that is rebuilt halfway through typing therefore comes back with the same text, message and
// tick.
QWidget* VaultPane::lockedCard(QWidget* parent) {
    auto* card = new DsFramedBox(10, parent);
    card->setObjectName(QStringLiteral("teamLockedCard"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(8);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    auto* icon = new QLabel(card);
    icon->setPixmap(glyphPixmap(VxIcons::lock_fill(), 14, Vx::of(card).textMuted, card->devicePixelRatioF()));
    title->addWidget(icon);
    title->addWidget(vaultNote(tr2(this, "Protected with the team password", "Protegido con la contraseña del equipo"),
                               card, Vx::of(card).text, 12.5),
                     1);
    col->addLayout(title);
    unlockField_ = new QLineEdit(unlockText_, card);
    unlockField_->setObjectName(QStringLiteral("teamUnlockField"));
    unlockField_->setEchoMode(QLineEdit::Password);
    unlockField_->setPlaceholderText(tr2(this, "Password", "Contraseña"));
    unlockField_->setFont(monoStyle(card, std::nullopt, 12.5).font);
    QPointer<VaultPane> self(this);
    // textEdited fires for the user's typing and not for changes made by code. Clearing the field
    // in unlock() does not pass through here, which is why unlock() empties unlockText_ by itself.
    connect(unlockField_, &QLineEdit::textEdited, this, [this](const QString& text) { unlockText_ = text; });
    col->addWidget(unlockField_);
    unlockErrorLabel_ = new QLabel(unlockError_.value_or(QString()), card);
    unlockErrorLabel_->setObjectName(QStringLiteral("teamUnlockError"));
    unlockErrorLabel_->setFont(uiFont(11.5));
    QPalette pal = unlockErrorLabel_->palette();
    // The error colour comes from the current theme; the fixed red is used only when there is
    // none.
    pal.setColor(QPalette::WindowText, currentTheme() ? currentTheme()->scheme.error : QColor(0xEF4444));
    unlockErrorLabel_->setPalette(pal);
    unlockErrorLabel_->setVisible(unlockError_.has_value());
    col->addWidget(unlockErrorLabel_);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* remember = new DsCheckbox(remember_, [self](bool on) {
        if (self) self->setRemember(on);
    });
    remember->setObjectName(QStringLiteral("teamRemember"));
    row->addWidget(remember);
    auto* rememberLabel = new QLabel(tr2(this, "Remember on this device", "Recordar en este equipo"), card);
    rememberLabel->setFont(uiFont(12));
    rememberLabel->setCursor(Qt::PointingHandCursor);
    rememberLabel->installEventFilter(this);
    rememberLabel->setObjectName(QStringLiteral("teamRememberLabel"));
    row->addWidget(rememberLabel);
    row->addStretch(1);
    auto* unlock = new DsButton(tr2(this, "Unlock", "Desbloquear"),
                                [self]() -> QCoro::Task<void> {
                                    if (!self) return []() -> QCoro::Task<void> { co_return; }();
                                    return self->unlock();
                                },
                                {.icon = VxIcons::lock_shield(), .height = 30});
    unlock->setObjectName(QStringLiteral("teamUnlock"));
    row->addWidget(unlock);
    col->addLayout(row);
    QPointer<DsButton> unlockRef(unlock);
    connect(unlockField_, &QLineEdit::returnPressed, this, [unlockRef] {
        // Enter goes through the button's tap() instead of calling unlock() directly, so key and
        // click start the attempt by the same route.
        if (unlockRef) unlockRef->tap();
    });
    return card;
}

// Stores the choice and brings the box in line with it. The box is looked up by object name, and
// when no locked card is on screen only the stored value changes.
void VaultPane::setRemember(bool remember) {
    remember_ = remember;
    if (auto* box = findChild<DsCheckbox*>(QStringLiteral("teamRemember"))) box->setValue(remember);
}

// Tries the typed password. The state pointer is copied out beforehand and the pane is tested
// after the wait; if it is gone, the vault may still have been opened and only the pane's own
// fields are left alone.
QCoro::Task<void> VaultPane::unlock() {
    QPointer<VaultPane> self(this);
    AppState* state = &state_;
    // The field is the first source; the remembered text stands in when no card is on screen.
    const std::string password = (unlockField_ ? unlockField_->text() : unlockText_).toStdString();
    QCoro::Task<std::optional<std::string>> opening = state->unlockTeamVault(password, remember_);
    const std::optional<std::string> code = co_await std::move(opening);
    if (!self) co_return;
    if (!code) {
        // No code means the vault opened, so the password is removed both from the pane's memory
        // and from the field, and the old message goes with it.
        unlockText_.clear();
        unlockError_.reset();
        if (unlockField_) unlockField_->clear();
        if (unlockErrorLabel_) unlockErrorLabel_->hide();
        co_return;
    }
    // The message is kept in unlockError_ as well as shown, so a rebuilt card displays it too. The
    // typed password stays, so that the user can correct it.
    unlockError_ = teamVaultCodeText(this, *code);
    if (unlockErrorLabel_) {
        unlockErrorLabel_->setText(*unlockError_);
        unlockErrorLabel_->show();
    }
}

// Writes pending edits at once and answers whether it is fine to go on: true when there was
// nothing to write or the write worked, false when it failed. lockNow() and menuChoice() stop on
// false.
QCoro::Task<bool> VaultPane::flushTeam() {
    if (!teamDirty_) co_return true;
    QPointer<VaultPane> self(this);
    AppState* state = &state_;
    // The waiting save is cancelled because this call does its work. The flag is lowered before
    // the wait, not after it, so an edit that raises it while the write is running is still seen
    // as pending when the write ends.
    teamSaver_.cancel();
    teamDirty_ = false;
    // The row list becomes a map, which holds a key once, so rows that share a key end up as a
    // single entry in what is written.
    const std::map<std::string, std::string> rows = secretRowsMap(teamRows_);
    knownTeam_ = VarMap(rows.begin(), rows.end());
    QCoro::Task<Status> saving = state->saveTeamVault(knownTeam_);
    const Status st = co_await std::move(saving);
    if (!self) co_return st.ok();
    if (!st) {
        // The flag goes back up after a failure, so the next flush tries the write again instead
        // of answering true with nothing saved.
        teamDirty_ = true;
        toast(this, tr2(this, "Could not write team_vault.json: ", "No se pudo escribir team_vault.json: ") +
                        QString::fromStdString(st.error()));
    }
    co_return st.ok();
}

QCoro::Task<void> VaultPane::lockNow() {
    QPointer<VaultPane> self(this);
    AppState* state = &state_;
    // Edits made just before Lock are written first, so locking loses none of them.
    QCoro::Task<bool> flushing = flushTeam();
    const bool flushed = co_await std::move(flushing);
    // After a failed write the vault stays open and the edits stay in the rows. Past this point
    // only `state` is used, so the lock still goes ahead if the pane was closed during the write.
    if (!flushed) co_return;
    state->lockTeamVault();
}

QCoro::Task<void> VaultPane::create() {
    QPointer<VaultPane> self(this);
    AppState* state = &state_;
    // The flag is shared because the dialog's callback writes it inside another coroutine, while
    // this one reads it after the dialog has closed.
    auto existed = std::make_shared<bool>(false);
    QPointer<QWidget> view(this);
    // The first argument goes unused, as the dialog is opened without asking for a current
    // password. The lambda is not a coroutine itself: it hands its captures on as arguments, and
    // createTeamAccept() keeps its own copies across the wait.
    TeamPasswordAccept accept = [state, view, existed](std::string, std::string fresh) {
        return createTeamAccept(state, view, existed, std::move(fresh));
    };
    const QString title = tr2(this, "Team shared vault", "Vault compartido del equipo");
    const QString text = tr2(this,
                             "Secrets will travel encrypted inside the repository (team_vault.json). Anyone with the "
                             "password can open them: share it over a secure channel, not through the repo.",
                             "Los secretos viajarán cifrados en el repositorio (team_vault.json). Cualquiera con la "
                             "contraseña puede abrirlos: compártela por un canal seguro, no por el repo.");
    QCoro::Task<bool> asking = showTeamPasswordDialog(this, title, text, false, std::move(accept));
    // The dialog's answer is not used: it closes through `accept` both for a new vault and for one
    // that already existed. The flag is what decides on the toast.
    co_await std::move(asking);
    if (!self || !*existed) co_return;
    toast(this, tr2(this, "This workspace already has a shared vault (team_vault.json): unlock it with the team password",
                    "Este workspace ya tiene un vault compartido (team_vault.json): ábrelo con la contraseña del equipo"));
}

QCoro::Task<void> VaultPane::menuChoice(QString value) {
    QPointer<VaultPane> self(this);
    AppState* state = &state_;
    if (value == QStringLiteral("olvidar")) {
        QCoro::Task<void> forgetting = state->forgetTeamVaultPassword();
        co_await std::move(forgetting);
        if (self) toast(this, tr2(this, "Password forgotten on this device", "Contraseña olvidada en este equipo"));
        co_return;
    }
    if (value != QStringLiteral("password")) co_return;
    // Pending edits are written before the password changes, because the change starts the rows
    // anew and syncTeamRows() drops whatever was not saved. If the write fails, the dialog is not
    // opened.
    QCoro::Task<bool> flushing = flushTeam();
    const bool flushed = co_await std::move(flushing);
    if (!self || !flushed) co_return;
    QPointer<QWidget> view(this);
    TeamPasswordAccept accept = [state, view](std::string current, std::string fresh) {
        return changeTeamAccept(state, view, std::move(current), std::move(fresh));
    };
    QCoro::Task<bool> asking =
        showTeamPasswordDialog(this, tr2(this, "Change password…", "Cambiar contraseña…"), QString(), true, std::move(accept));
    const bool changed = co_await std::move(asking);
    // Cancelling the dialog answers false and shows nothing.
    if (changed && self) toast(this, tr2(this, "Vault password changed", "Contraseña del vault cambiada"));
}

}  // namespace tolvex
