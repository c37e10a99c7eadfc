/*
 * Lets the user edit the workspace's global variables on private copies and hands the edited list
 * to the app state when the dialog ends with Save. The body owns the copies, and each row holds a
 * reference to one of them and writes changes straight into it. Key edits, secret flips, additions
 * and removals then go through the body's redraw(), which matches rows to copies again and lets
 * the kept rows follow their variable. showGlobals() drives the whole: it checks for a workspace,
 * shows the dialog, collects the copies as it finishes, then saves.
 */
#include "ui/dialogs/globals_dialog.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "state/app_state.h"
#include "ui/app_scope.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/json/mono_style.h"
#include "ui/panes/variables_hub_parts.h"
#include "ui/request/var_text_field.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/kv_editor.h"
#include "ui/widgets/row_views.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

constexpr int kGlobalsLockSize = 12;

// The pixmap is drawn once, with the parent's text colour and pixel ratio at this moment. The
// label takes ownership of the opacity effect.
QWidget* globalsLockMark(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QStringLiteral("globalsLock"));
    l->setPixmap(glyphPixmap(VxIcons::lock_fill(), kGlobalsLockSize, Vx::of(parent).textMuted,
                             parent->devicePixelRatioF()));
    l->setFixedSize(kGlobalsLockSize, kGlobalsLockSize);
    auto* effect = new QGraphicsOpacityEffect(l);
    effect->setOpacity(0.7);
    l->setGraphicsEffect(effect);
    return l;
}

}  // namespace

// ---- one row ----

GlobalsDialogRow::GlobalsDialogRow(EnvVar& variable, GlobalsDialogBody& body, QWidget* parent)
    : QWidget(parent), variable_(variable), body_(body) {
    setObjectName(QStringLiteral("globalsRow"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 3, 0, 3);
    h->setSpacing(6);
    key_ = new QLineEdit(QString::fromStdString(variable_.key), this);
    key_->setObjectName(QStringLiteral("globalsKey"));
    key_->setPlaceholderText(tr2(parent, "key", "clave"));
    key_->setFont(monoStyle(parent, std::nullopt, 12).font);
    // The warning depends on the key, so each keystroke redraws. follow() does not write to the
    // key field, so the cursor stays where the user is typing.
    connect(key_, &QLineEdit::textChanged, this, [this](const QString& t) {
        variable_.key = t.toStdString();
        body_.redraw();
    });
    h->addWidget(key_, 2);
    lock_ = globalsLockMark(this);
    h->addWidget(lock_);
    // Holds the value field's place between lock and warning, so that buildValue() can swap the
    // field without touching the row's own layout.
    valueSlot_ = new QWidget(this);
    auto* slot = new QHBoxLayout(valueSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    h->addWidget(valueSlot_, 3);
    warn_ = new CredentialWarnButton([this] { setSecret(true); }, this);
    h->addWidget(warn_);
    secretBox_ = new DsCheckbox(variable_.secret, [this](bool on) { setSecret(on); }, 16, false, this);
    secretBox_->setObjectName(QStringLiteral("globalsSecret"));
    secretBox_->setToolTip(tr2(parent, "Secret", "Secreto"));
    h->addWidget(secretBox_);
    DsIconButton::Options o;
    o.iconSize = 18;
    o.boxSize = 28;
    // The copy's address identifies it, so rows with empty or duplicate keys are still told apart.
    remove_ = new DsIconButton(VxIcons::xmark(), [this] { body_.remove(&variable_); }, o, this);
    remove_->setObjectName(QStringLiteral("globalsRemove"));
    h->addWidget(remove_);
    // Must run before follow(): for a variable that is not secret, follow() sees no change of flag
    // and would leave the row without a value field.
    buildValue();
    follow();
}

// Replaces the value field, since obscuring is chosen when the field is constructed. The text is
// read back from the copy, which holds what was typed so far, so flipping the flag loses nothing.
void GlobalsDialogRow::buildValue() {
    if (value_) {
        valueSlot_->layout()->removeWidget(value_);
        discardWidget(value_);
    }
    valueSecret_ = variable_.secret;
    VarTextField::Inputs in;
    in.text = QString::fromStdString(variable_.value);
    in.hint = tr2(this, "value", "valor");
    in.obscure = variable_.secret;
    in.onTextChange = [this](const QString& t) { variable_.value = t.toStdString(); };
    value_ = new VarTextField(std::move(in), valueSlot_);
    value_->setObjectName(QStringLiteral("globalsValue"));
    value_->setMonoFont(12);
    valueSlot_->layout()->addWidget(value_);
}

// Shared by the checkbox and the warning button. It changes only the copy; the widgets catch up
// when redraw() calls follow().
void GlobalsDialogRow::setSecret(bool secret) {
    variable_.secret = secret;
    body_.redraw();
}

void GlobalsDialogRow::follow() {
    if (valueSecret_ != variable_.secret) buildValue();
    lock_->setVisible(variable_.secret);
    warn_->follow(variable_.key, variable_.value, variable_.secret);
    secretBox_->setValue(variable_.secret);
}

// ---- body ----

GlobalsDialogBody::GlobalsDialogBody(AppState& state, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("globalsDialogBody"));
    // Each copy has its own heap allocation because rows keep references to it: the vector may
    // grow or shrink without moving the variables themselves.
    for (const EnvVar& v : state.globals()) vars_.push_back(std::make_unique<EnvVar>(v.clone()));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* note = new QLabel(tr2(this, "Global workspace variables (versioned).",
                                "Variables globales del workspace (se versionan)."), this);
    note->setFont(uiFont(12));
    col->addWidget(note);
    QVBoxLayout* innerCol = nullptr;
    col->addWidget(hubScroll(this, innerCol), 1);
    // A layout of its own above the stretch, so a row's index here equals its index in rows_.
    list_ = new QVBoxLayout;
    list_->setSpacing(0);
    innerCol->addLayout(list_);
    innerCol->addStretch(1);
    auto* add = new DsButton(tr2(this, "Add variable", "Agregar variable"), [this] { addVariable(); },
                             {.variant = DsButtonVariant::ghost, .icon = VxIcons::add(), .height = 30});
    add->setObjectName(QStringLiteral("globalsAdd"));
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch(1);
    col->addLayout(addRow);
    setFixedHeight(dialogH(parent, 420));
    redraw();
}

std::vector<EnvVar> GlobalsDialogBody::vars() const {
    std::vector<EnvVar> out;
    for (const auto& v : vars_) out.push_back(v->clone());
    return out;
}

void GlobalsDialogBody::addVariable() {
    vars_.push_back(std::make_unique<EnvVar>(EnvVar{"", "", true, false}));
    redraw();
}

// The copy is freed first, so until redraw() discards it the matching row refers to a variable
// that is gone. redraw() compares that row's address and does not read through it.
void GlobalsDialogBody::remove(const EnvVar* variable) {
    std::erase_if(vars_, [variable](const auto& v) { return v.get() == variable; });
    redraw();
}

// Takes each matched row out of rows_, so what remains there is stale. With rows A, B, C and
// copies A, C, D, rows A and C are kept, D gets a new row and B is left over to be discarded.
void GlobalsDialogBody::redraw() {
    std::vector<GlobalsDialogRow*> next;
    for (const auto& v : vars_) {
        auto same = std::find_if(rows_.begin(), rows_.end(), [&](GlobalsDialogRow* r) { return r->variable() == v.get(); });
        GlobalsDialogRow* row = same != rows_.end() ? *same : nullptr;
        if (row) {
            rows_.erase(same);
            row->follow();
        } else {
            row = new GlobalsDialogRow(*v, *this, this);
        }
        next.push_back(row);
    }
    // Rows left over belong to removed copies.
    for (GlobalsDialogRow* gone : rows_) {
        list_->removeWidget(gone);
        discardWidget(gone);
    }
    rows_ = std::move(next);
    // Puts every row back at its copy's position. A row created while the dialog is already
    // visible starts hidden, hence the show().
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        list_->removeWidget(rows_[static_cast<size_t>(i)]);
        list_->insertWidget(i, rows_[static_cast<size_t>(i)]);
        rows_[static_cast<size_t>(i)]->show();
    }
}

QCoro::Task<void> showGlobals(QWidget* context) {
    AppState* state = &AppScope::read(context);
    if (!state->activeWorkspacePath()) {
        toast(context, tr2(context, "First open or connect a workspace", "Primero abre o conecta un workspace"));
        co_return;
    }
    QPointer<QWidget> ctx(context);
    auto* body = new GlobalsDialogBody(*state, context);
    // The buttons are built before the dialog that will contain them, so they share a holder that
    // is filled in once it exists.
    auto holder = std::make_shared<QPointer<DsDialog>>();
    auto* cancel = new DsButton(tr2(context, "Cancel", "Cancelar"), [holder] { if (*holder) (*holder)->finish(); },
                                {.variant = DsButtonVariant::secondary});
    cancel->setObjectName(QStringLiteral("globalsCancel"));
    auto* save = new DsButton(tr2(context, "Save", "Guardar"), [holder] { if (*holder) (*holder)->finish(true); },
                              {.variant = DsButtonVariant::primary});
    save->setObjectName(QStringLiteral("globalsSave"));
    auto* dialog = new DsDialog(QStringLiteral("Globals"), body, {cancel, save},
                                DsDialog::Options{.icon = VxIcons::globe(), .maxWidth = 640});
    dialog->setObjectName(QStringLiteral("globalsDialog"));
    *holder = dialog;
    QPointer<GlobalsDialogBody> guard(body);
    // The copies are taken before the dialog closes: the body goes with it.
    std::vector<EnvVar> edited;
    // Connected before the dialog is shown. The list lives in this coroutine's frame, which stays
    // suspended meanwhile. It is filled on Cancel too, but then goes unused.
    QObject::connect(dialog, &DsDialog::finished, dialog, [guard, &edited](const QVariant&) {
        if (guard) edited = guard->vars();
    });
    QCoro::Task<QVariant> showing = execDialog(context, dialog);
    const QVariant result = co_await std::move(showing);
    // Cancel finishes without a value, which arrives as an invalid result; Save passes true.
    if (!result.isValid() || !result.toBool()) co_return;
    // The dialog has finished by now, so a failure can only be told in a toast, and only if the
    // context widget outlived the wait.
    if (Status st = state->saveGlobals(std::move(edited)); !st) {
        if (ctx) toast(ctx, QString::fromStdString(st.error()));
        co_return;
    }
    if (ctx) toast(ctx, tr2(ctx, "Globals saved", "Globals guardados"));
}

}  // namespace tolvex
