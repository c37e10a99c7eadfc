/*
 * Edits one environment in place: its name, tag and variables, with a delayed save after typing.
 * The pane holds the environment's id and looks it up in the application state for each operation,
 * and a row knows its variable by index. An edit goes from a field's callback into the state's
 * environment and then to touch, which marks the pane dirty, records the values as shown and
 * starts the saver that ends in saveNow. Changes from elsewhere arrive through the environment
 * state's signal and rebuild the rows when the values differ from those recorded. Tagging and
 * deleting run as coroutines that hold the pane weakly, because it may close while they wait.
 */
#include "ui/panes/env_editor_pane.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "models/environment.h"
#include "state/app_state.h"
#include "state/work_tab.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/json/mono_style.h"
#include "ui/panes/env_kind_picker.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_text_field.h"
#include "ui/theme/env_kind_colour.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/kv_editor.h"
#include "ui/widgets/popover.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// The title row and the variable rows share these widths, and both split the rest 4 to 6 between
// key and value with 8 between them, which keeps the columns aligned. At a width of 678, the fixed
// parts take 34 + 8 + 26 + 70 + 40 = 178, leaving 200 for the key and 300 for the value. Change a
// column in both places.
constexpr int kEnvEnableCol = 34;
constexpr int kEnvWarnCol = 26;
constexpr int kEnvSecretCol = 70;
constexpr int kEnvRemoveCol = 40;
constexpr int kEnvTitleRow = 32;
constexpr int kEnvRowHeight = 36;
constexpr double kEnvDimmed = 0.45;
constexpr QRgb kEnvDeleteRed = 0xFFEF4444;

// Can be called repeatedly: setGraphicsEffect takes ownership of the new effect and deletes the
// one before it, and a null effect restores full opacity.
void envDim(QWidget* w, bool dimmed) {
    if (!w) return;
    if (!dimmed) {
        w->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(kEnvDimmed);
    w->setGraphicsEffect(effect);
}

// The tag button: the layers icon in the tag's colour with a small chevron.
class EnvTagButton : public QWidget {
public:
    EnvTagButton(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("envTagButton"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(40, 30);
    }
    // refreshHeader sets this and then calls update(); the assignment alone repaints nothing.
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintGlyph(p, QRectF(4, 5, 20, 20), VxIcons::layers_alt(), colour);
        paintGlyph(p, QRectF(26, 11, 9, 9), VxIcons::chevron_down(), Vx::of(this).textMuted);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The "Active" pill, in the tag's colour.
class EnvActivePill : public QWidget {
public:
    explicit EnvActivePill(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("envActivePill"));
        text_ = tr2(parent, "Active", "Activo");
        setFixedHeight(26);
        // Measured with the same font that paintEvent uses, plus 12 on each side of the text.
        setFixedWidth(QFontMetrics(uiFont(12, 600)).horizontalAdvance(text_) + 24);
    }
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = colour;
        // The fill is a 14% tint of the tag's colour while the text keeps it in full. A radius of
        // half the height, 13 of 26, makes the ends round.
        fill.setAlphaF(0.14);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setPen(colour);
        p.setFont(uiFont(12, 600));
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

// Opens the tag picker below the tag button. The environment is read before the wait only; what
// the popover needs is copied into its builder, and the pane is held weakly.
QCoro::Task<void> envTagFlow(QPointer<EnvEditorPane> pane) {
    if (!pane || !pane->environment()) co_return;
    const Environment& env = *pane->environment();
    // An explicit kind wins, then the effective one; with neither, the picker starts at "none".
    const std::string current = env.kind ? *env.kind : AppState::effectiveEnvKind(env).value_or("none");
    QWidget* anchor = pane->tagButton();
    const QString label = tr2(pane, "Tag", "Etiqueta");
    PopoverBuilder builder = [pane, current, label](PopoverClose close) -> QWidget* {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("envTagPopover"));
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(12, 10, 12, 12);
        col->setSpacing(8);
        col->addWidget(new DsLabel(label, 11, 600, [](const QWidget* w) { return Vx::of(w).textMuted; }, box));
        // The tag is set here, before the popover closes, so the flow has no use for the popover's
        // result.
        col->addWidget(new EnvKindPicker(current, [pane, close](const std::string& value) {
            if (pane) pane->setTag(value);
            close(QString::fromStdString(value));
        }, box));
        return box;
    };
    QCoro::Task<QVariant> shown = showAnchoredPopover(anchor, std::move(builder), 232);
    co_await std::move(shown);
}

// Asks, deletes and then offers Undo in a toast. The state comes as a pointer of its own because
// the flow goes on using it when the pane may already be gone.
QCoro::Task<void> envDeleteFlow(QPointer<EnvEditorPane> pane, AppState* state) {
    if (!pane || !pane->environment()) co_return;
    const Environment& env = *pane->environment();
    const QString name = QString::fromStdString(env.name);
    const QString count = QString::number(env.values.size());
    const QString message = tr2(pane, "Delete \"%1\" and its %2 variable(s)?", "¿Eliminar \"%1\" y sus %2 variable(s)?")
                                .arg(name, count);
    const QString title = tr2(pane, "Delete environment", "Eliminar ambiente");
    DestructiveOptions options;
    options.holdSeconds = 2;
    QCoro::Task<bool> asking = confirmDestructive(pane, message, title, options);
    const bool confirmed = co_await std::move(asking);
    // The pane or the environment may have disappeared while the question was open. The
    // environment is looked up again, as the reference taken before the wait may no longer hold.
    if (!confirmed || !pane || !pane->environment()) co_return;
    // The toast outlives the pane: deleting closes the environment's tab.
    QPointer<QWidget> host = pane->window();
    // These texts are prepared before the deletion, since translating them needs the pane.
    const QString deleted = tr2(pane, "Environment \"%1\" deleted", "Ambiente \"%1\" eliminado").arg(name);
    const QString undoLabel = tr2(pane, "Undo", "Deshacer");
    const QString failed = tr2(pane, "Could not delete the environment: ", "No se pudo eliminar el ambiente: ");
    const QString notRestored = tr2(pane, "Could not restore the environment: ", "No se pudo restaurar el ambiente: ");
    Result<UndoAction> undo = state->deleteEnvironment(*pane->environment());
    if (!host) co_return;
    if (!undo) {
        toast(host, failed + QString::fromStdString(undo.error()));
        co_return;
    }
    UndoAction action = std::move(*undo);
    // The toast keeps its own copy of the undo action. The action runs even if the window has
    // gone; the window is needed just to report a failure.
    toast(host, deleted, undoLabel, [host, action, notRestored] {
        if (Status st = action(); !st && host) toast(host, notRestored + QString::fromStdString(st.error()));
    });
}

}  // namespace

// ---- EnvEditorPane ----

EnvEditorPane::EnvEditorPane(AppState& state, std::shared_ptr<EnvTab> tab, QWidget* parent)
    : QWidget(parent), state_(state), tab_(std::move(tab)), environmentId_(tab_->environmentId),
      saver_(kSaveDelayMs, [this] { saveNow(); }) {
    // The tab must not be null: its environment id is read while the members are initialised.
    setObjectName(QStringLiteral("envEditorPane"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 14);
    col->setSpacing(12);

    // Header row.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    tagButton_ = new EnvTagButton([this] { editTag(); }, this);
    tagButton_->setToolTip(tr2(this, "Tag", "Etiqueta"));
    header->addWidget(tagButton_);
    const Environment* env = environment();
    name_ = new QLineEdit(env ? QString::fromStdString(env->name) : QString(), this);
    name_->setObjectName(QStringLiteral("envName"));
    name_->setFrame(false);
    name_->setFont(uiFont(16, 700));
    name_->setPlaceholderText(tr2(this, "Environment name", "Nombre del ambiente"));
    name_->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; }"));
    // textEdited reports the user's typing and not setText, so filling the field from code doesn't
    // make the pane dirty. No row depends on the name, hence touch(false).
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (Environment* e = environment()) {
            e->name = text.toStdString();
            touch(false);
        }
    });
    header->addWidget(name_, 1);
    activePill_ = new EnvActivePill(this);
    header->addWidget(activePill_);
    useButton_ = new DsButton(tr2(this, "Use this environment", "Usar este ambiente"),
                              [this] {
                                  if (Environment* e = environment()) state_.selectEnvironment(e);
                              },
                              {.variant = DsButtonVariant::secondary, .icon = VxIcons::checkmark(), .height = 30});
    useButton_->setObjectName(QStringLiteral("envUse"));
    header->addWidget(useButton_);
    auto* remove = new DsIconButton(VxIcons::trash(), [this] { askDelete(); },
                                    {.tooltip = tr2(this, "Delete environment", "Eliminar ambiente"),
                                     .color = QColor::fromRgba(kEnvDeleteRed)});
    remove->setObjectName(QStringLiteral("envDelete"));
    header->addWidget(remove);
    col->addLayout(header);

    // The variables table.
    auto* table = new DsFramedBox(8, this);
    auto* tableCol = new QVBoxLayout(table);
    tableCol->setContentsMargins(1, 1, 1, 1);
    tableCol->setSpacing(0);
    auto* titles = new QWidget(table);
    titles->setFixedHeight(kEnvTitleRow);
    auto* titleRow = new QHBoxLayout(titles);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    const auto title = [titles](const QString& text) {
        auto* l = new DsLabel(text.toUpper(), 10.5, 600, [](const QWidget* w) { return Vx::of(w).textMuted; }, titles);
        // With an ignored width hint, the stretch factors alone divide the space, so a long title
        // can't push the columns out of line with the rows.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return l;
    };
    titleRow->addWidget(dsFixedColumn(nullptr, kEnvEnableCol, titles));
    titleRow->addWidget(title(QStringLiteral("Variable")), 4);
    titleRow->addSpacing(8);
    titleRow->addWidget(title(tr2(this, "Value", "Valor")), 6);
    titleRow->addWidget(dsFixedColumn(nullptr, kEnvWarnCol, titles));
    auto* secretTitle = title(tr2(this, "Secret", "Secreto"));
    secretTitle->setAlignment(Qt::AlignCenter);
    // This title leaves the stretching of the others and takes the fixed width of the checkbox
    // column below it.
    secretTitle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    secretTitle->setFixedWidth(kEnvSecretCol);
    titleRow->addWidget(secretTitle);
    titleRow->addWidget(dsFixedColumn(nullptr, kEnvRemoveCol, titles));
    tableCol->addWidget(titles);
    tableCol->addWidget(new DsDivider(table));

    scroll_ = new QScrollArea(table);
    scroll_->setObjectName(QStringLiteral("envScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    auto* innerCol = new QVBoxLayout(inner);
    innerCol->setContentsMargins(0, 0, 0, 6);
    innerCol->setSpacing(0);
    // The rows have a container of their own, so buildRows can append to it while the Add button
    // stays below the last row.
    auto* rowsHost = new QWidget(inner);
    rowsBox_ = new QVBoxLayout(rowsHost);
    rowsBox_->setContentsMargins(0, 0, 0, 0);
    rowsBox_->setSpacing(0);
    innerCol->addWidget(rowsHost);
    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(8, 6, 8, 0);
    auto* add = new DsButton(tr2(this, "Add variable", "Agregar variable"), [this] { addVariable(); },
                             {.variant = DsButtonVariant::ghost, .icon = VxIcons::add(), .height = 30});
    add->setObjectName(QStringLiteral("envAddVariable"));
    addRow->addWidget(add);
    addRow->addStretch(1);
    innerCol->addLayout(addRow);
    innerCol->addStretch(1);
    scroll_->setWidget(inner);
    transparentScroll(scroll_);
    tableCol->addWidget(scroll_, 1);
    col->addWidget(table, 1);

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(6);
    footer->addWidget(glyphLabel(VxIcons::lock(), 12, Vx::of(this).textMuted, this));
    auto* note = new QLabel(tr2(this,
                                "Variables marked as secret stay on your machine: they go empty in the team repo. "
                                "Changes save automatically.",
                                "Las variables marcadas como secreto se quedan en tu máquina: en el repo del equipo van "
                                "vacías. Los cambios se guardan solos."),
                            this);
    note->setObjectName(QStringLiteral("envFooter"));
    note->setWordWrap(true);
    note->setFont(uiFont(11.5));
    QPalette pal = note->palette();
    pal.setColor(QPalette::WindowText, Vx::of(this).textMuted);
    note->setPalette(pal);
    footer->addWidget(note, 1);
    col->addLayout(footer);

    buildRows();
    refreshHeader();
    // Edits made here have already put their values in shown_, so the signal doesn't replace the
    // field being typed in. Differing values came from elsewhere and need new rows. The header is
    // refreshed either way, because the selected environment may have changed.
    connect(&state_.envState(), &Observable::changed, this, [this] {
        const Environment* env = environment();
        if (env && env->values != shown_) buildRows();
        refreshHeader();
    });
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { followScroll(); });
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        // The stored position comes back once the rows have their height.
        QScrollBar* bar = scroll_->verticalScrollBar();
        // Going to the end for a new row takes precedence over restoring the stored position.
        if (scrollToEnd_) bar->setValue(bar->maximum());
        else if (restoringScroll_) bar->setValue(static_cast<int>(tab_->scrollOffset));
    });
    // Restoring ends once the event loop has come round; from then on followScroll records
    // positions.
    QTimer::singleShot(0, this, [this] { restoringScroll_ = false; });
    connect(tab_.get(), &Observable::changed, this, [this] {
        if (tab_->addVar) takeAddRequest();
    });
    // Covers a request made before the pane existed; the connection above covers later ones.
    if (tab_->addVar) takeAddRequest();
}

EnvEditorPane::~EnvEditorPane() {
    // Cancelled first, so the delayed save can't run for a pane being destroyed. If the
    // environment is no longer in the state, the lookup below gives null and nothing is written.
    saver_.cancel();
    if (dirty_) {
        dirty_ = false;
        // A pane that goes with an edit pending writes it now, so closing loses no keystroke.
        if (Environment* env = environment()) (void)state_.saveEnvironment(*env);
    }
}

// Returns a pointer into the state's own list, or null once the environment is gone. Look it up
// again after anything that can change the list instead of keeping the pointer.
Environment* EnvEditorPane::environment() const {
    for (Environment& env : state_.environments())
        if (env.id == environmentId_) return &env;
    return nullptr;
}

// Call this after changing the environment. Structural means that other widgets depend on the
// change: the number of rows, a row's dimming, its secret field or its warning mark. Typing a
// value or the name passes false and leaves the rows alone.
void EnvEditorPane::touch(bool structural) {
    dirty_ = true;
    // Recorded before the save is requested, so a change signal finds equal values and keeps the
    // rows.
    if (const Environment* env = environment()) shown_ = env->values;
    if (structural) refresh();
    saver_.poke();
}

void EnvEditorPane::saveNow() {
    if (!dirty_) return;
    // Cleared before the write and set again if it fails, so the next edit or the destructor tries
    // once more. A failure by itself starts no new timer.
    dirty_ = false;
    Environment* env = environment();
    if (!env) return;
    if (Status st = state_.saveEnvironment(*env); !st) {
        dirty_ = true;
        toast(this, tr2(this, "Could not save the environment: ", "No se pudo guardar el ambiente: ") +
                        QString::fromStdString(st.error()));
    }
}

void EnvEditorPane::addVariable() {
    Environment* env = environment();
    if (!env) return;
    env->values.push_back(EnvVar{"", "", true, false});
    // This creates the new row, so it has to come before focusNewRow, which takes the last one.
    touch(true);
    focusNewRow();
}

// Rows hold indices, so those after the removed one would point one too far. The changed count
// makes refresh rebuild them: removing index 1 of a, b, c leaves two rows, with c now at index 1.
void EnvEditorPane::removeVariable(int index) {
    Environment* env = environment();
    if (!env || index < 0 || index >= static_cast<int>(env->values.size())) return;
    env->values.erase(env->values.begin() + index);
    touch(true);
}

void EnvEditorPane::editTag() { spawn(envTagFlow(QPointer<EnvEditorPane>(this)), "environment tag"); }

// Saves at once instead of through the saver, because a choice is a single step, unlike typing.
// The header takes the new colour before the write, whatever its result.
void EnvEditorPane::setTag(const std::string& kind) {
    Environment* env = environment();
    if (!env) return;
    env->kind = kind;
    refresh();
    if (Status st = state_.saveEnvironment(*env); !st)
        toast(this, tr2(this, "Could not save the environment: ", "No se pudo guardar el ambiente: ") +
                        QString::fromStdString(st.error()));
}

void EnvEditorPane::askDelete() {
    spawn(envDeleteFlow(QPointer<EnvEditorPane>(this), &state_), "delete environment");
}

// With an unchanged count the rows are updated in place, which keeps focus and cursor. That
// doesn't reload key or value texts, so it suits edits whose text came from the fields; replaced
// values need buildRows.
void EnvEditorPane::refresh() {
    const Environment* env = environment();
    const size_t count = env ? env->values.size() : 0;
    if (rows_.size() != count) buildRows();
    else
        for (EnvVarRow* row : rows_) row->refresh();
    refreshHeader();
}

// Discards all rows and makes one for each variable, in order, so that row i edits variable i.
// Without an environment the table ends up empty.
void EnvEditorPane::buildRows() {
    for (EnvVarRow* row : rows_) {
        rowsBox_->removeWidget(row);
        row->hide();
        // A row's own remove button can lead here, so the row must outlive the current handler.
        row->deleteLater();
    }
    rows_.clear();
    const Environment* env = environment();
    shown_ = env ? env->values : std::vector<EnvVar>{};
    const int count = env ? static_cast<int>(env->values.size()) : 0;
    for (int i = 0; i < count; ++i) {
        auto* row = new EnvVarRow(*this, i, rowsBox_->parentWidget());
        rows_.push_back(row);
        rowsBox_->addWidget(row);
    }
}

void EnvEditorPane::refreshHeader() {
    const Environment* env = environment();
    if (!env) return;
    const std::optional<std::string> kind = AppState::effectiveEnvKind(*env);
    // Without an effective kind, the header uses the theme's primary colour.
    const QColor colour = kind ? envKindColour(kind, this) : primaryOf(this);
    // The cast holds because the constructor creates tagButton_ with this type; the same goes for
    // the pill below.
    static_cast<EnvTagButton*>(tagButton_)->colour = colour;
    tagButton_->update();
    const bool active = state_.envState().selectedId == env->id;
    static_cast<EnvActivePill*>(activePill_)->colour = colour;
    // The pill and the button exclude each other: the selected environment shows the pill, another
    // one the button.
    activePill_->setVisible(active);
    activePill_->update();
    useButton_->setVisible(!active);
}

// Clears the request first, so another change signal from the tab doesn't add a second variable.
// The work waits for the next turn of the event loop.
void EnvEditorPane::takeAddRequest() {
    tab_->addVar = false;
    QPointer<EnvEditorPane> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->environment()) return;
        self->environment()->values.push_back(EnvVar{"", "", true, false});
        // The count has grown, so this builds the new row; touch(false) then just marks and saves
        // without refreshing again.
        self->refresh();
        self->touch(false);
        self->focusNewRow();
    });
}

// Works in three steps: focus now; on the next turn, scroll to the end and focus again if it was
// lost; on the turn after that, stop following the end.
void EnvEditorPane::focusNewRow() {
    // The new row's key takes the keyboard at once, so the first keystrokes name the variable.
    if (!rows_.empty()) rows_.back()->keyField()->setFocus(Qt::OtherFocusReason);
    QPointer<EnvEditorPane> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        // The list's height settles over the next layout passes: follow its end until then.
        self->scrollToEnd_ = true;
        // Applies the pending layout now, so the scroll bar's maximum is read after the new row
        // has been placed.
        if (QLayout* l = self->scroll_->widget()->layout()) l->activate();
        QScrollBar* bar = self->scroll_->verticalScrollBar();
        bar->setValue(bar->maximum());
        if (!self->rows_.empty() && !self->rows_.back()->keyField()->hasFocus())
            self->rows_.back()->keyField()->setFocus(Qt::OtherFocusReason);
        // Following ends here, or later range changes would pull the reader back to the end.
        QTimer::singleShot(0, self, [self] {
            if (self) self->scrollToEnd_ = false;
        });
    });
}

void EnvEditorPane::followScroll() {
    // While restoring, the bar may still stand at 0 for want of row heights; recording that would
    // overwrite the position to be restored.
    if (restoringScroll_) return;
    tab_->scrollOffset = scroll_->verticalScrollBar()->value();
}

// ---- EnvVarRow ----

EnvVarRow::EnvVarRow(EnvEditorPane& pane, int index, QWidget* parent) : QWidget(parent), pane_(pane), index_(index) {
    setObjectName(QStringLiteral("envVarRow"));
    setFixedHeight(kEnvRowHeight);
    // The environment must exist and the index be in range; buildRows ensures both by counting its
    // values. The reference serves the constructor only, so the callbacks look the variable up by
    // index.
    const EnvVar& var = pane_.environment()->values.at(index_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    enable_ = new DsCheckbox(var.enabled, [this](bool on) { setEnabledVar(on); });
    enable_->setObjectName(QStringLiteral("envVarEnabled"));
    row->addWidget(dsFixedColumn(enable_, kEnvEnableCol, this));
    key_ = plainMonoField(QString::fromStdString(var.key), tr2(this, "key", "clave"), this);
    key_->setObjectName(QStringLiteral("envVarKey"));
    key_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    connect(key_, &QLineEdit::textEdited, this, [this](const QString& text) {
        Environment* env = pane_.environment();
        // A discarded row lives on until its deferred deletion. With two variables left, a late
        // edit from old row 2 is ignored here instead of writing past the end.
        if (!env || index_ >= static_cast<int>(env->values.size())) return;
        env->values[index_].key = text.toStdString();
        // The warning mark depends on the key, so the rows are refreshed while typing; the count
        // is unchanged, so this field stays.
        pane_.touch(true);
    });
    row->addWidget(key_, 4);
    row->addSpacing(8);
    valueSlot_ = new QWidget(this);
    valueSlot_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* valueRow = new QHBoxLayout(valueSlot_);
    valueRow->setContentsMargins(0, 0, 0, 0);
    valueRow->setSpacing(6);
    row->addWidget(valueSlot_, 6);
    // Tapping the warning does the same as ticking the Secret box.
    mark_ = new CredentialWarnButton([this] { setSecret(true); });
    row->addWidget(dsFixedColumn(mark_, kEnvWarnCol, this));
    secret_ = new DsCheckbox(var.secret, [this](bool on) { setSecret(on); });
    secret_->setObjectName(QStringLiteral("envVarSecret"));
    row->addWidget(dsFixedColumn(secret_, kEnvSecretCol, this));
    remove_ = new DsIconButton(VxIcons::xmark(), [this] { pane_.removeVariable(index_); },
                               {.tooltip = tr2(this, "Remove variable", "Quitar variable"), .iconSize = 13,
                                .boxSize = 24});
    remove_->setObjectName(QStringLiteral("envVarRemove"));
    row->addWidget(dsFixedColumn(remove_, kEnvRemoveCol, this));
    // Comes before refresh: it records the secret state, so refresh finds it current and doesn't
    // build the field twice.
    buildValue();
    refresh();
}

// Makes the value field anew, since whether it is obscured is given at creation. The old lock and
// field leave the layout first, so the new ones go in as lock, then field.
void EnvVarRow::buildValue() {
    const Environment* env = pane_.environment();
    if (!env || index_ >= static_cast<int>(env->values.size())) return;
    const EnvVar& var = env->values[index_];
    auto* box = static_cast<QHBoxLayout*>(valueSlot_->layout());
    if (lock_) {
        box->removeWidget(lock_);
        delete lock_;
        lock_ = nullptr;
    }
    if (value_) {
        box->removeWidget(value_);
        value_->hide();
        value_->deleteLater();
    }
    // Remembers which kind of field is showing, for refresh to compare with the variable.
    shownSecret_ = var.secret;
    if (var.secret) {
        lock_ = glyphLabel(VxIcons::lock_fill(), 11, Vx::of(this).textMuted, valueSlot_);
        lock_->setObjectName(QStringLiteral("envVarLock"));
        box->addWidget(lock_);
    }
    auto* field = new VarTextField(
        VarTextField::Inputs{.text = QString::fromStdString(var.value),
                             .onTextChange =
                                 [this](const QString& text) {
                                     Environment* e = pane_.environment();
                                     if (!e || index_ >= static_cast<int>(e->values.size())) return;
                                     e->values[index_].value = text.toStdString();
                                     // Not structural: the text is already in the field, so the
                                     // rows can stay as they are.
                                     pane_.touch(false);
                                 },
                             .hint = tr2(this, "value", "valor"),
                             .obscure = var.secret},
        valueSlot_);
    field->setObjectName(QStringLiteral("envVarValue"));
    field->setMonoFont(12);
    value_ = field;
    box->addWidget(field, 1);
    // Tab goes from the key to this row's value, also when the field was made anew.
    QWidget* edit = field->edit() ? static_cast<QWidget*>(field->edit()) : field->masked();
    if (edit) QWidget::setTabOrder(key_, edit);
}

// Brings the checkboxes, warning mark and dimming in line with the variable. The value field is
// replaced only when the secret flag has changed, which keeps the cursor during other edits.
void EnvVarRow::refresh() {
    const Environment* env = pane_.environment();
    if (!env || index_ >= static_cast<int>(env->values.size())) return;
    const EnvVar& var = env->values[index_];
    if (var.secret != shownSecret_) buildValue();
    static_cast<DsCheckbox*>(enable_)->setValue(var.enabled);
    static_cast<DsCheckbox*>(secret_)->setValue(var.secret);
    static_cast<CredentialWarnButton*>(mark_)->follow(var.key, var.value, var.secret);
    // A disabled variable is dimmed but its fields can still be edited.
    envDim(key_, !var.enabled);
    envDim(valueSlot_, !var.enabled);
}

void EnvVarRow::setEnabledVar(bool enabled) {
    Environment* env = pane_.environment();
    if (!env || index_ >= static_cast<int>(env->values.size())) return;
    env->values[index_].enabled = enabled;
    pane_.touch(true);
}

// Changes the flag and leaves the rest to touch: the pane refreshes its rows, and this row sees
// that var.secret differs from shownSecret_ and swaps its value field, with or without the lock.
void EnvVarRow::setSecret(bool secret) {
    Environment* env = pane_.environment();
    if (!env || index_ >= static_cast<int>(env->values.size())) return;
    env->values[index_].secret = secret;
    pane_.touch(true);
}

void EnvVarRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void EnvVarRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void EnvVarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Filled first, so the separator stays visible over the hover colour.
    if (hovered_) p.fillRect(rect(), Vx::of(this).hover);
    p.setPen(QPen(Vx::of(this).border, 1));
    // In a row 36 high the line runs at 35.5, the middle of the last pixel row, so a pen of width
    // 1 stays inside the widget.
    p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

}  // namespace tolvex
