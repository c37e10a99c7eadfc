// The editable columns of the Variables panel: the active collection's variables and the
// workspace globals.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/log.h"
#include "core/spawn.h"
#include "state/app_state.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/json/mono_style.h"
#include "ui/panes/variables_hub.h"
#include "ui/panes/variables_hub_parts.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_text_field.h"
#include "ui/shell/shell_chrome.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/app_logo.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/row_views.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// Colours of the dot that opens an editable row: amber marks a secret variable, green any other.
constexpr QRgb kHubRowGreen = 0xFF22C55E;
constexpr QRgb kHubRowAmber = 0xFFF59E0B;
// Session rows are a little lower than the 34 pixels of an editable row, since they hold no fields
// or buttons.
constexpr int kHubSessionRowHeight = 30;

// The outcome of writing the globals column's list.
enum class GlobalsWrite { written, keptTheirs, failed };

// Compares the stored globals with the list the caller started from, and asks only when the two
// differ. With base a=1 and mine a=2, a state still at a=1 is overwritten without a question,
// while a state now at a=3 brings up the dialog first. The arguments are taken by value because
// the coroutine can stay suspended on that dialog after its caller has gone. The three outcomes
// let GlobalsColumn tell a refusal, which drops the edit, from a failure, which keeps it pending.
QCoro::Task<GlobalsWrite> writeGlobalsOver(QPointer<QWidget> context, AppState* state, std::vector<EnvVar> base,
                                           std::vector<EnvVar> mine) {
    // The lists are compared whole, so an added, removed or reordered entry counts as a change
    // just as an edited value does.
    if (state->globals() != base) {
        // Someone else (a script, a value card, an agent) wrote the globals after this list was read.
        if (!context) {
            // Without a widget to ask from, the newer globals win and the edit is dropped, leaving
            // only this log line.
            qCWarning(lcStorage, "globals edit not written: they changed meanwhile and nobody could be asked");
            co_return GlobalsWrite::keptTheirs;
        }
        const QString message =
            tr2(context, "The global variables changed elsewhere (a script, a value card or an agent) while you were "
                         "editing them. Replace them with your version?",
                "Las variables globales cambiaron en otro lugar (un script, una tarjeta de valor o un agente) mientras "
                "las editabas. ¿Reemplazarlas con tu versión?");
        const QString title = tr2(context, "Global variables changed", "Las variables globales cambiaron");
        const QString label = tr2(context, "Replace", "Reemplazar");
        QCoro::Task<bool> asking = confirmDialog(context, message, title, label);
        // The context may be destroyed while the question is open. From here on it is used only
        // through hubToastError(), which checks it.
        const bool overwrite = co_await std::move(asking);
        // A refusal writes nothing; the caller decides what happens to its own copy of the list.
        if (!overwrite) co_return GlobalsWrite::keptTheirs;
    }
    if (Status st = state->saveGlobals(std::move(mine)); !st) {
        hubToastError(context, st.error());
        co_return GlobalsWrite::failed;
    }
    co_return GlobalsWrite::written;
}

// Session variables are read-only here, so they get the plain HubVarLine, without a lock, instead
// of a HubVarRow.
QWidget* hubSessionRow(const std::string& name, const std::string& value, QWidget* parent) {
    auto* row = new HubVarLine(accentOf(parent), QString::fromStdString(name), QString::fromStdString(value), false,
                               kHubSessionRowHeight, parent);
    row->setObjectName(QStringLiteral("hubSessionRow"));
    return row;
}

// Shared by both editable columns. Each rebuild makes a new button, so a pointer to it must not be
// kept across one.
DashedButton* hubAddButton(QWidget* parent, std::function<void()> onTap) {
    auto* add = new DashedButton(VxIcons::add(), tr2(parent, "Add variable", "Agregar variable"), std::move(onTap), parent);
    add->setObjectName(QStringLiteral("hubAddVariable"));
    add->setFixedHeight(34);
    return add;
}

}  // namespace

// The log line is written even when the context has gone, so that a write failing while a column
// closes still leaves a trace. Only the toast needs a living widget.
void hubToastError(QPointer<QWidget> context, const std::string& error) {
    qCWarning(lcStorage, "variables not saved: %s", error.c_str());
    if (context) toast(context, QString::fromStdString(error));
}

// Reduces the outcome to a yes or no for callers outside the columns: a refusal and a failed write
// both answer false. The failure has already been reported by then, so the caller need not show it
// again.
QCoro::Task<bool> saveGlobalsOver(QPointer<QWidget> context, AppState* state, std::vector<EnvVar> base,
                                  std::vector<EnvVar> mine) {
    QCoro::Task<GlobalsWrite> writing = writeGlobalsOver(std::move(context), state, std::move(base), std::move(mine));
    const GlobalsWrite w = co_await std::move(writing);
    co_return w == GlobalsWrite::written;
}

// ---- one editable row ----

HubVarRow::HubVarRow(Inputs in, QWidget* parent) : QWidget(parent) {
    // The row holds no model of its own. It shows the inputs it was built with and passes edits to
    // the callbacks, so a change of secret state needs a new row.
    setObjectName(QStringLiteral("hubVarRow"));
    setFixedHeight(34);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(4, 0, 2, 0);
    h->setSpacing(8);
    h->addWidget(new Dot(QColor::fromRgba(in.secret ? kHubRowAmber : kHubRowGreen), false, this));
    const Vx vx = Vx::of(parent);
    key_ = new QLineEdit(in.key, this);
    key_->setObjectName(QStringLiteral("hubVarKey"));
    key_->setFrame(false);
    key_->setPlaceholderText(tr2(parent, "key", "clave"));
    QFont f = monoStyle(parent, std::nullopt, 12).font;
    f.setWeight(QFont::Medium);
    key_->setFont(f);
    key_->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 0px; }"));
    // The fixed key width lines up the value fields of all rows; the value takes the remaining
    // width through its stretch factor.
    key_->setFixedWidth(96);
    h->addWidget(key_);
    VarTextField::Inputs vin;
    vin.text = in.value;
    vin.hint = tr2(parent, "value", "valor");
    vin.collectionId = in.collectionId;
    // A secret value is obscured from the moment the field is created. Turning that off goes
    // through the toggle and a rebuilt row.
    vin.obscure = in.secret;
    vin.onTextChange = in.onValue;
    value_ = new VarTextField(std::move(vin), this);
    value_->setObjectName(QStringLiteral("hubVarValue"));
    value_->setMonoFont(12);
    if (value_->edit()) value_->edit()->setTextColour(vx.textMuted);
    h->addWidget(value_, 1);
    // Collection rows leave this off, so secretToggle() answers null for them.
    if (in.withSecretToggle) {
        DsIconButton::Options o;
        o.boxSize = 22;
        o.iconSize = 13;
        o.tooltip = tr2(parent, "Secret", "Secreto");
        o.color = in.secret ? QColor::fromRgba(kHubRowAmber) : vx.textFaint;
        secret_ = new DsIconButton(in.secret ? VxIcons::lock_fill() : VxIcons::eye(), in.onToggleSecret, o, this);
        secret_->setObjectName(QStringLiteral("hubVarSecret"));
        h->addWidget(secret_);
    }
    DsIconButton::Options ro;
    ro.boxSize = 22;
    ro.iconSize = 12;
    ro.color = vx.textFaint;
    remove_ = new DsIconButton(VxIcons::xmark(), in.onRemove, ro, this);
    remove_->setObjectName(QStringLiteral("hubVarRemove"));
    h->addWidget(remove_);
    // The textEdited signal comes from typing and not from setText(), so filling the field from
    // code never marks the column dirty. The callback is copied into the lambda because the inputs
    // end with the constructor.
    connect(key_, &QLineEdit::textEdited, this, [onKey = in.onKey](const QString& t) { onKey(t); });
}

// ---- collection column ----

CollectionScope::CollectionScope(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), saver_(kSaveDelayMs, [this] { saveNow(); }) {
    // The edited collection is fixed before the first rebuild, which looks it up by id. With no
    // active collection the id stays empty and the hint is drawn instead.
    setObjectName(QStringLiteral("collectionScope"));
    box_ = new QVBoxLayout(this);
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(8);
    if (Collection* c = state_.activeCollection()) collectionId_ = c->id;
    // Switching tabs may change which collection is active; follow() works out whether it did.
    connect(&state_.tabsState(), &Observable::changed, this, [this] { follow(); });
    // A finished send may have changed the session variables scripts set.
    connect(&state_, &Observable::changed, this, [this] { follow(); });
    rebuild();
}

// The timer is stopped first so that it cannot fire into a column being destroyed, then a pending
// edit is written directly.
CollectionScope::~CollectionScope() {
    saver_.cancel();
    if (dirty_ && !collectionId_.empty()) saveNow();
}

// Runs on every notice from the tabs and the state, so it must do nothing when nothing relevant
// changed: a needless rebuild would take the focus away from a field being typed in.
void CollectionScope::follow() {
    Collection* c = state_.activeCollection();
    const std::string id = c ? c->id : std::string();
    if (id == collectionId_) {
        // The same collection is redrawn only when its session variables differ from those drawn
        // last. The variables being edited play no part in this comparison.
        if (c && state_.colVarsSesionDe(*c) != shownSession_) rebuild();
        return;
    }
    // This must come before the id changes, because saveNow() looks up the collection to write
    // through collectionId_.
    if (dirty_) saveNow();
    collectionId_ = id;
    rebuild();
}

// Marks the edit and restarts the wait. Edits at 0, 300 and 700 ms therefore lead to one write at
// about 1500 ms.
void CollectionScope::touch() {
    dirty_ = true;
    saver_.poke();
}

// Writes the Collection held by the state, which the edit methods have already changed in place.
// Reached from the timer, from follow() and from the destructor; cancelling the timer first keeps
// one edit from being written twice.
void CollectionScope::saveNow() {
    saver_.cancel();
    if (!dirty_) return;
    Collection* c = state_.collectionById(collectionId_);
    if (!c) return;
    // Lowered before the write so that a follow() set off by the write itself finds nothing
    // pending and does not start a second one.
    dirty_ = false;
    if (Status st = state_.saveCollection(*c); !st) {
        // The edit counts as pending again, but the timer is not restarted: the next edit, a
        // change of collection or the destructor makes the next attempt.
        dirty_ = true;
        hubToastError(QPointer<QWidget>(window()), st.error());
    }
}

// Appends an empty variable to the collection itself, then redraws from it, so the last row is the
// new one and its key field can take the focus.
void CollectionScope::addVariable() {
    Collection* c = state_.collectionById(collectionId_);
    if (!c) return;
    c->variables.push_back(KeyValue{});
    rebuild();
    touch();
    if (!rows_.empty()) rows_.back()->keyField()->setFocus(Qt::OtherFocusReason);
}

// Every row's callbacks hold its index, so removal has to rebuild the list. After removing row 1
// of three, the row that was 2 must report as 1, or its edits would miss their variable.
void CollectionScope::removeVariable(int index) {
    Collection* c = state_.collectionById(collectionId_);
    if (!c || index < 0 || index >= static_cast<int>(c->variables.size())) return;
    c->variables.erase(c->variables.begin() + index);
    rebuild();
    touch();
}

// No rebuild here: the field already shows the typed text, and replacing the row would interrupt
// the typing. The key is stored as typed, so empty and repeated keys are kept.
void CollectionScope::setKey(int index, const std::string& key) {
    Collection* c = state_.collectionById(collectionId_);
    if (!c || index < 0 || index >= static_cast<int>(c->variables.size())) return;
    c->variables[static_cast<size_t>(index)].key = key;
    touch();
}

// Follows the same path as setKey(), again without a rebuild.
void CollectionScope::setValue(int index, const std::string& value) {
    Collection* c = state_.collectionById(collectionId_);
    if (!c || index < 0 || index >= static_cast<int>(c->variables.size())) return;
    c->variables[static_cast<size_t>(index)].value = value;
    touch();
}

// Draws the column anew from the state. The row lists and add_ are emptied together with the
// layout, since they point to widgets that were in it.
void CollectionScope::rebuild() {
    clearLayout(box_);
    rows_.clear();
    sessionRows_.clear();
    shownSession_.clear();
    add_ = nullptr;
    const Vx vx = Vx::of(this);
    Collection* c = state_.collectionById(collectionId_);
    // Without a collection there is nothing to add to, so add_ stays null and the column ends with
    // the hint.
    if (!c) {
        box_->addWidget(hubBadgeHeader(QStringLiteral("COLL"),
                                       tr2(this, "Lower priority than the environment", "Menor prioridad que el ambiente"),
                                       this));
        box_->addStretch(1);
        auto* hint = hubText(tr2(this, "Open a request to view and edit\nits collection variables.",
                                 "Abre una request para ver y editar\nlas variables de su colección."),
                             vx.textFaint, 12.5, this);
        hint->setObjectName(QStringLiteral("collectionScopeHint"));
        hint->setAlignment(Qt::AlignCenter);
        box_->addWidget(hint);
        box_->addStretch(1);
        return;
    }
    box_->addWidget(hubBadgeHeader(QStringLiteral("COLL"), QString::fromStdString(c->name), this));
    QVBoxLayout* list = nullptr;
    box_->addWidget(hubScroll(this, list), 1);
    for (int i = 0; i < static_cast<int>(c->variables.size()); ++i) {
        const KeyValue& v = c->variables[static_cast<size_t>(i)];
        HubVarRow::Inputs in;
        in.key = QString::fromStdString(v.key);
        in.value = QString::fromStdString(v.value);
        in.collectionId = collectionId_;
        // The index is captured by value and holds only until the list changes in length, which is
        // why adding and removing both rebuild.
        in.onKey = [this, i](const QString& t) { setKey(i, t.toStdString()); };
        in.onValue = [this, i](const QString& t) { setValue(i, t.toStdString()); };
        in.onRemove = [this, i] { removeVariable(i); };
        auto* row = new HubVarRow(std::move(in), this);
        rows_.push_back(row);
        list->addWidget(row);
    }
    const TextMap session = state_.colVarsSesionDe(*c);
    // Recorded even when empty, so that follow() notices the first session variable to appear as
    // well as the last one to go.
    shownSession_ = session;
    if (!session.empty()) {
        list->addSpacing(6);
        list->addWidget(hubDivider(this));
        list->addSpacing(6);
        auto* heading = hubText(tr2(this, "SESSION (scripts) · in memory, not versioned",
                                    "SESIÓN (scripts) · en memoria, no se versiona"),
                                vx.textFaint, 10.5, this, 600);
        heading->setObjectName(QStringLiteral("hubSessionHeading"));
        list->addWidget(heading);
        for (const auto& [name, value] : session) {
            QWidget* row = hubSessionRow(name, value, this);
            sessionRows_.push_back(row);
            list->addWidget(row);
        }
    }
    list->addStretch(1);
    box_->addWidget(hubDivider(this));
    add_ = hubAddButton(this, [this] { addVariable(); });
    box_->addWidget(add_);
}

// ---- globals column ----

GlobalsColumn::GlobalsColumn(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), saver_(kSaveDelayMs, [this] { spawn(saveNow(), "save the globals"); }) {
    // The column starts with two equal copies of the globals: working_ takes the edits, while
    // known_ stays behind as the base for noticing changes made elsewhere.
    setObjectName(QStringLiteral("globalsColumn"));
    box_ = new QVBoxLayout(this);
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(8);
    working_ = state_.globals();
    known_ = working_;
    connect(&state_.envState(), &Observable::changed, this, [this] { onGlobalsChanged(); });
    rebuild();
}

GlobalsColumn::~GlobalsColumn() {
    saver_.cancel();
    // With a write under way, saveNow() works on its own copies and checks that the column still
    // exists before touching it again, so the destructor starts no second write.
    if (!dirty_ || asking_) return;
    // Nobody else changed the globals, so no question is needed and the write can finish inside
    // the destructor.
    if (state_.globals() == known_) {
        if (Status st = state_.saveGlobals(working_); !st) hubToastError(QPointer<QWidget>(window()), st.error());
        return;
    }
    // Newer globals are there: the question outlives the column.
    spawn([](QPointer<QWidget> context, AppState* state, std::vector<EnvVar> base,
             std::vector<EnvVar> mine) -> QCoro::Task<void> {
        // The lambda captures nothing: a coroutine keeps its parameters, but captures would end
        // with the temporary lambda at the first suspension. The context passed in is the
        // surrounding window, or null when the column is its own window, as that widget is just
        // being destroyed.
        QCoro::Task<GlobalsWrite> writing = writeGlobalsOver(context, state, std::move(base), std::move(mine));
        co_await std::move(writing);
    }(QPointer<QWidget>(window() != this ? window() : nullptr), &state_, known_, working_),
          "save the globals after the panel closed");
}

void GlobalsColumn::onGlobalsChanged() {
    // While this column writes, the notice is its own write.
    if (asking_ || state_.globals() == known_) return;
    // A pending edit keeps its list; its save asks before replacing the newer globals.
    if (dirty_) return;
    // Nothing is pending, so the newer globals replace both copies and the rows are drawn from
    // them.
    working_ = state_.globals();
    known_ = working_;
    rebuild();
}

// A structural change alters the number of rows or the look of one and needs new widgets. Typing
// does not, and passes false so that the field keeps its focus.
void GlobalsColumn::touch(bool structural) {
    dirty_ = true;
    if (structural) rebuild();
    saver_.poke();
}

// Takes a snapshot, hands it to writeGlobalsOver() and settles the column by the outcome. Only one
// such write runs at a time: asking_ turns away a second call while the first waits for an answer.
QCoro::Task<void> GlobalsColumn::saveNow() {
    saver_.cancel();
    if (!dirty_ || asking_) co_return;
    QPointer<GlobalsColumn> self(this);
    AppState* state = &state_;
    std::vector<EnvVar> mine = working_;
    // Lowered before the wait, so that if it is up again afterwards, an edit was made in the
    // meantime that the snapshot lacks.
    dirty_ = false;
    asking_ = true;
    QPointer<QWidget> context(this);
    std::vector<EnvVar> base = known_;
    // The snapshot is passed as a copy because it is needed again below as the new known_.
    QCoro::Task<GlobalsWrite> writing = writeGlobalsOver(context, state, std::move(base), mine);
    const GlobalsWrite w = co_await std::move(writing);
    // The column may have been closed while the question was open; no member may be touched before
    // this check.
    if (!self) co_return;
    asking_ = false;
    switch (w) {
    case GlobalsWrite::written:
        // The base becomes what was written, not working_, which may have moved on. Any newer edit
        // then gets its own delayed write against that base.
        known_ = std::move(mine);
        if (dirty_) saver_.poke();
        break;
    case GlobalsWrite::keptTheirs:
        // Refusing to replace drops the whole working list, including edits made while the
        // question was open.
        working_ = state->globals();
        known_ = working_;
        dirty_ = false;
        rebuild();
        break;
    // known_ stays as it was, so the next attempt compares against the same base.
    case GlobalsWrite::failed: dirty_ = true; break;
    }
}

// touch(true) rebuilds before the focus is set, so the last row is the one just added.
void GlobalsColumn::addVariable() {
    working_.push_back(EnvVar{"", "", true, false});
    touch(true);
    if (!rows_.empty()) rows_.back()->keyField()->setFocus(Qt::OtherFocusReason);
}

// Goes through a rebuild so that the rows after the removed one get their new indexes.
void GlobalsColumn::removeVariable(int index) {
    if (index < 0 || index >= static_cast<int>(working_.size())) return;
    working_.erase(working_.begin() + index);
    touch(true);
}

void GlobalsColumn::setKey(int index, const std::string& key) {
    if (index < 0 || index >= static_cast<int>(working_.size())) return;
    working_[static_cast<size_t>(index)].key = key;
    touch(false);
}

void GlobalsColumn::setValue(int index, const std::string& value) {
    if (index < 0 || index >= static_cast<int>(working_.size())) return;
    working_[static_cast<size_t>(index)].value = value;
    touch(false);
}

// Structural although the row count stays the same, because the dot, the icon and the obscured
// field are chosen when a row is built.
void GlobalsColumn::toggleSecret(int index) {
    if (index < 0 || index >= static_cast<int>(working_.size())) return;
    working_[static_cast<size_t>(index)].secret = !working_[static_cast<size_t>(index)].secret;
    touch(true);
}

// Draws from working_ rather than from the state, so a rebuild in the middle of an edit keeps
// changes not yet written.
void GlobalsColumn::rebuild() {
    clearLayout(box_);
    rows_.clear();
    box_->addWidget(hubBadgeHeader(QStringLiteral("GLOBAL"),
                                   tr2(this, "Workspace-wide · ~/.globals.json", "A nivel workspace · ~/.globals.json"),
                                   this));
    QVBoxLayout* list = nullptr;
    box_->addWidget(hubScroll(this, list), 1);
    for (int i = 0; i < static_cast<int>(working_.size()); ++i) {
        const EnvVar& v = working_[static_cast<size_t>(i)];
        HubVarRow::Inputs in;
        in.key = QString::fromStdString(v.key);
        in.value = QString::fromStdString(v.value);
        in.secret = v.secret;
        in.withSecretToggle = true;
        in.onKey = [this, i](const QString& t) { setKey(i, t.toStdString()); };
        in.onValue = [this, i](const QString& t) { setValue(i, t.toStdString()); };
        in.onToggleSecret = [this, i] { toggleSecret(i); };
        in.onRemove = [this, i] { removeVariable(i); };
        auto* row = new HubVarRow(std::move(in), this);
        rows_.push_back(row);
        list->addWidget(row);
    }
    list->addStretch(1);
    box_->addWidget(hubDivider(this));
    add_ = hubAddButton(this, [this] { addVariable(); });
    box_->addWidget(add_);
}

}  // namespace tolvex
