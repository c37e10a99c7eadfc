/*
 * Shows one flow's tab as a header, a bar of findings and a body that is a canvas, a row list or
 * an empty state. Clicks and keys go to the controller; its rebuild signal and the changes of the
 * workspace, run and tab states all lead to rebuild(), which refreshes the three parts from the
 * current flow. The build methods create the widgets once, in the constructor, and the refresh
 * methods then set their texts, visibility and actions, so the widgets must exist before the
 * signals are connected. FlowDialogPort gives the controller its prompts, menus, toasts and
 * clipboard, with the pane as their owner.
 */
#include "ui/flows/flow_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "l10n/l10n.h"
#include "state/app_state.h"
#include "state/flow_history.h"
#include "state/flow_run_state.h"
#include "state/tabs_state.h"
#include "state/work_tab.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/flows/flow_canvas.h"
#include "ui/flows/flow_list_view.h"
#include "ui/flows/flow_run_dialog.h"
#include "ui/flows/flow_shared.h"
#include "ui/icons/vx_icons.h"
#include "ui/response/panel_widgets.h"
#include "ui/shell/shell_services.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_metrics.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/searchable_menu.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// Errors take the red and other findings the amber, in the bar as a whole and in its lines; the
// leading FF is full opacity.
constexpr QRgb kFlowPaneRed = 0xFFEF4444;
constexpr QRgb kFlowPaneAmber = 0xFFF59E0B;

// A strip with a bottom hairline, optionally filled: the header and the problems bar.
class FlowPaneStrip : public QWidget {
public:
    using QWidget::QWidget;
    // Unset, only the hairline is painted. It is a plain member, so whoever changes it must also
    // call update().
    std::optional<QColor> fill;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (fill) p.fillRect(rect(), *fill);
        // Drawn after the fill, which covers the whole rectangle and would otherwise hide the
        // line.
        p.fillRect(QRectF(0, height() - 1, width(), 1), Vx::of(this).border);
    }
};

// A finding's line: acts on a click, shows a click cursor and is underlined while hovered.
class FlowPaneTapLine : public QLabel {
public:
    FlowPaneTapLine(const QString& text, std::function<void()> onTap, QWidget* parent)
        : QLabel(text, parent), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void enterEvent(QEnterEvent*) override { setUnderline(true); }
    void leaveEvent(QEvent*) override { setUnderline(false); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Acts on release and only inside the label, so pressing and then dragging away cancels
        // the click. The callback can lead to a rebuild that discards this very label, so nothing
        // here may need the label to stay in its layout afterwards.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }

private:
    void setUnderline(bool on) {
        QFont f = font();
        f.setUnderline(on);
        setFont(f);
    }
    std::function<void()> onTap_;
};

// The whole first line of the problems bar flips it open or closed.
class FlowPaneTapRow : public QWidget {
public:
    FlowPaneTapRow(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // A plain QWidget ignores a press, which would then go on to its parent; accepting it keeps
    // the click with this row.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

// One line cut with an ellipsis when it does not fit.
class FlowPaneElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Cuts the text at paint time for the current width, so text() still returns the whole title
    // and a wider pane shows more of it without a new setText. The font and palette set on the
    // label are applied by hand because QLabel's own painting is skipped.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

QLabel* flowPaneLabel(const QString& text, double size, int weight, QColor color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(uiFont(size, weight));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// Empties a host's layout: its widgets go later (one of them may be handling the click that
// asked for this), its spacers at once.
void clearLayout(QWidget* host) {
    // The host must already have a layout. Both hosts cleared here, the head row and the findings
    // list, get theirs in buildProblems.
    QLayout* layout = host->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Clicking a finding runs elegirAviso, then rebuild, then this loop, while that line's
            // mouseReleaseEvent is still on the stack; an immediate delete would destroy the
            // object being executed. Hiding it first keeps it from showing beside its replacement.
            w->deleteLater();
        }
        // takeAt passes the item to the caller. Deleting a widget's item leaves the widget alone,
        // while a spacer is its own item and goes here.
        delete item;
    }
}

}  // namespace

// The shortcuts are only text at the end of each label and bind no key; key presses reach the pane
// through eventFilter.
std::map<std::string, std::string> etiquetasMenuFlujo(const L10n& l10n) {
    return {{"copiar", l10n.pick(std::string("Copy step"), std::string("Copiar paso")) + "   Ctrl+C"},
            {"duplicar", l10n.pick(std::string("Duplicate step"), std::string("Duplicar paso")) + "   Ctrl+D"},
            {"pegar", l10n.pick(std::string("Paste"), std::string("Pegar")) + "   Ctrl+V"},
            {"quitar", l10n.pick(std::string("Remove step"), std::string("Quitar paso")) + "   Backspace"}};
}

FlowDialogPort::FlowDialogPort(QWidget* owner, AppState& state) : owner_(owner), state_(state) {}

// The texts come by value because a coroutine can outlive the caller's temporaries while the
// dialog is open. An owner that is already gone yields nullopt without asking.
QCoro::Task<std::optional<QString>> FlowDialogPort::prompt(QString title, QString hint, QString initial) {
    QPointer<QWidget> owner = owner_;
    if (!owner) co_return std::nullopt;
    co_return co_await promptText(owner, title, hint, initial);
}

QCoro::Task<std::optional<std::string>> FlowDialogPort::menu(QWidget* anchor, QString header,
                                                             std::vector<FlowMenuOption> options, double width) {
    QPointer<QWidget> owner = owner_;
    if (!owner) co_return std::nullopt;
    std::vector<MenuOption<std::string>> shown;
    for (auto& o : options) shown.push_back({o.value, o.label, o.detail, o.leading, o.selected});
    // With no anchor the menu opens at the owner itself.
    QWidget* at = anchor ? anchor : owner.data();
    const QString hint;
    co_return co_await showSearchableMenu<std::string>(at, std::move(shown), hint, header, width);
}

// A missing owner counts as not confirmed. Note that confirmDialog takes the message before the
// title, the reverse of this method's parameters.
QCoro::Task<bool> FlowDialogPort::confirm(QString title, QString message) {
    QPointer<QWidget> owner = owner_;
    if (!owner) co_return false;
    const QString yes = tr2(owner, "Yes", "Sí");
    co_return co_await confirmDialog(owner, message, title, yes);
}

QCoro::Task<std::optional<RequestElegida>> FlowDialogPort::pickRequest(QWidget* anchor) {
    QPointer<QWidget> owner = owner_;
    if (!owner) co_return std::nullopt;
    QWidget* at = anchor ? anchor : owner.data();
    co_return co_await elegirRequest(at, state_);
}

// Takes its own copies of the flow and the remembered values, so edits to the workspace while the
// dialog is open do not change what it was given.
QCoro::Task<std::optional<FlowVars>> FlowDialogPort::runParameters(Flow flow, FlowVars remembered) {
    QPointer<QWidget> owner = owner_;
    if (!owner) co_return std::nullopt;
    co_return co_await pedirParametros(owner, std::move(flow), state_, std::move(remembered));
}

void FlowDialogPort::toast(const QString& text) {
    // The qualified name is needed: inside this class a bare toast would find this method and not
    // the free function.
    if (owner_) tolvex::toast(owner_, text);
}

void FlowDialogPort::setClipboard(const QString& text) { QGuiApplication::clipboard()->setText(text); }

QString FlowDialogPort::clipboard() { return QGuiApplication::clipboard()->text(); }

FlowPane::FlowPane(AppState& state, std::shared_ptr<FlowTab> tab, QWidget* parent)
    : QWidget(parent), state_(state), tab_(std::move(tab)), port_(std::make_unique<FlowDialogPort>(this, state)) {
    // The port is created in the initializer list because the controller is given a reference to
    // it here.
    controller_ = new FlowPaneController(state, tab_->flowId, *port_, this);
    controller_->onGuardado = [this] {
        state_.tabsState().promover(tab_);
        tab_->refresh();
    };
    // Lets the pane itself hold the focus by Tab or click, so key events arrive within it even
    // when none of its children is focused.
    setFocusPolicy(Qt::StrongFocus);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    buildHeader(col);
    buildProblems(col);
    buildBody(col);
    // Connected after the three build calls, since rebuild touches widgets from each of them.
    connect(controller_, &FlowPaneController::rebuild, this, &FlowPane::rebuild);
    connect(&state.workspaceState(), &Observable::changed, this, &FlowPane::rebuild);
    connect(&state.flowRunState(), &Observable::changed, this, &FlowPane::rebuild);
    connect(&state.tabsState(), &Observable::changed, this, &FlowPane::rebuild);
    // Installed on the application to see keys bound for the pane's children as well, before they
    // do; eventFilter narrows this down to the pane's own widgets.
    qApp->installEventFilter(this);
    rebuild();
}

// Removed while the pane is still whole, so events sent during its teardown do not come to this
// filter.
FlowPane::~FlowPane() { qApp->removeEventFilter(this); }

const std::string& FlowPane::flowId() const { return tab_->flowId; }

void FlowPane::buildHeader(QVBoxLayout* col) {
    header_ = new FlowPaneStrip(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(14, 8, 12, 8);
    row->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new FlowPaneElidedLabel(header_);
    title_->setFont(uiFont(14, 700));
    QPalette titlePal = title_->palette();
    titlePal.setColor(QPalette::WindowText, Vx::of(this).text);
    title_->setPalette(titlePal);
    // Ignored makes a long name no reason to widen the pane: the title takes what the buttons
    // leave and is cut to fit.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    subtitle_ = flowPaneLabel({}, 12, 400, Vx::of(this).textFaint, header_);
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    subtitle_->setWordWrap(true);
    // Room for two wrapped lines: with a line spacing of 16 the limit is 34 pixels, so a long
    // description cannot push the body down.
    subtitle_->setMaximumHeight(subtitle_->fontMetrics().lineSpacing() * 2 + 2);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    row->addLayout(titles, 1);

    DsIconButton::Options undoOpts;
    undoOpts.tooltip = tr2(this, "Undo", "Deshacer") + QStringLiteral("  Ctrl+Z");
    // This action and the one for redo last only until the first refreshHeader, which sets or
    // clears them by the history's state.
    undo_ = new DsIconButton(VxIcons::arrow_uturn_left(), [this] { controller_->deshacer(); }, undoOpts, header_);
    DsIconButton::Options redoOpts;
    redoOpts.tooltip = tr2(this, "Redo", "Rehacer") + QStringLiteral("  Ctrl+Shift+Z");
    redo_ = new DsIconButton(VxIcons::arrow_uturn_right(), [this] { controller_->deshacer(true); }, redoOpts, header_);
    row->addWidget(undo_);
    row->addWidget(redo_);

    switch_ = new DsSegmented<Modo>({{Modo::canvas, tr2(this, "Canvas", "Lienzo"), std::nullopt},
                                      {Modo::lista, tr2(this, "List", "Lista"), std::nullopt}},
                                     modo_, [this](const Modo& m) { setModo(m); }, 28, header_);
    row->addWidget(switch_);

    DsButton::Options cancelOpts;
    cancelOpts.variant = DsButtonVariant::secondary;
    cancelOpts.icon = VxIcons::stop_fill();
    cancelOpts.height = 30;
    cancel_ = new DsButton(tr2(this, "Cancel", "Cancelar"), [this] { controller_->cancelar(); }, cancelOpts, header_);
    DsIconButton::Options paramsOpts;
    paramsOpts.tooltip = tr2(this, "Run passing input variables", "Ejecutar pasándole variables de entrada");
    params_ = new DsIconButton(VxIcons::slider_horizontal_3(),
                               [this] { spawn(controller_->correr(true), "flow run with parameters"); }, paramsOpts, header_);
    DsButton::Options runOpts;
    runOpts.icon = VxIcons::play_fill();
    runOpts.height = 30;
    run_ = new DsButton(tr2(this, "Run", "Ejecutar"), [this] { spawn(controller_->correr(), "flow run"); }, runOpts, header_);
    row->addWidget(cancel_);
    row->addWidget(params_);
    row->addWidget(run_);
    col->addWidget(header_);
}

// Builds only the empty frame: refreshProblems fills the head row and the list anew on each
// rebuild.
void FlowPane::buildProblems(QVBoxLayout* col) {
    problems_ = new FlowPaneStrip(this);
    auto* box = new QVBoxLayout(problems_);
    box->setContentsMargins(14, 6, 14, 7);
    box->setSpacing(4);
    problemsHead_ = new FlowPaneTapRow([this] { toggleProblems(); }, problems_);
    // Constructing a layout with a widget installs it there, which is why the pointer is not kept
    // and layout() finds it on the next lines.
    new QHBoxLayout(problemsHead_);
    problemsHead_->layout()->setContentsMargins(0, 0, 0, 0);
    problemsHead_->layout()->setSpacing(6);
    problemsList_ = new QWidget(problems_);
    auto* list = new QVBoxLayout(problemsList_);
    list->setContentsMargins(24, 0, 0, 0);
    list->setSpacing(3);
    box->addWidget(problemsHead_);
    box->addWidget(problemsList_);
    col->addWidget(problems_);
}

// Canvas, list and empty state sit in the same column, each with stretch 1. refreshBody leaves
// just one of them visible, and that one fills the space below the bars.
void FlowPane::buildBody(QVBoxLayout* col) {
    toolbar_ = new QWidget(this);
    auto* bar = new QHBoxLayout(toolbar_);
    bar->setContentsMargins(10, 6, 10, 6);
    bar->setSpacing(4);
    // The add-step buttons wrap onto more lines rather than cut their texts; the row takes the
    // width the data toggle and "Auto-arrange" leave.
    auto* addRow = new WrapRow(VxMetrics::toolRowGap, toolbar_, Qt::AlignLeft);
    addButtons_ = makeAddButtons(addRow);
    for (DsButton* b : addButtons_) addRow->addWidget(b);
    bar->addWidget(addRow, 1);
    DsIconButton::Options dataOpts;
    dataOpts.tooltip = tr2(this, "Data: what each step saves and who uses it", "Datos: qué guarda cada paso y quién lo usa");
    dataToggle_ = new DsIconButton(VxIcons::link(), [this] {
        mostrarDatos_ = !mostrarDatos_;
        rebuild();
    }, dataOpts, toolbar_);
    // Aligned to the top so that it stays level with the first line of add-step buttons when they
    // wrap.
    bar->addWidget(dataToggle_, 0, Qt::AlignTop);
    DsButton::Options arrangeOpts;
    arrangeOpts.variant = DsButtonVariant::ghost;
    arrangeOpts.height = 28;
    arrangeOpts.icon = VxIcons::arrow_2_squarepath();
    // Has no action yet, because that depends on whether the flow is running; refreshBody sets it.
    arrange_ = new DsButton(tr2(this, "Auto-arrange", "Reorganizar"), nullptr, arrangeOpts, toolbar_);
    bar->addWidget(arrange_, 0, Qt::AlignTop);
    col->addWidget(toolbar_);

    canvas_ = new FlowCanvas(state_, this);
    col->addWidget(canvas_, 1);
    list_ = new FlowListView(state_, *controller_, this);
    list_->setVisible(false);
    // In the list the add-step buttons follow the last row.
    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(4, 8, 4, 0);
    auto* listAddRow = new WrapRow(VxMetrics::toolRowGap, footer, Qt::AlignLeft);
    // A second set is needed because a widget can sit in only one parent. Both come from
    // makeAddButtons, so one index means the same button in either.
    listAddButtons_ = makeAddButtons(listAddRow);
    for (DsButton* b : listAddButtons_) listAddRow->addWidget(b);
    footerRow->addWidget(listAddRow, 1);
    list_->setFooter(footer);
    col->addWidget(list_, 1);

    empty_ = new QWidget(this);
    auto* emptyCol = new QVBoxLayout(empty_);
    emptyCol->setSpacing(12);
    emptyCol->addStretch(1);
    emptyCol->addWidget(new GlyphLabel(VxIcons::flujos(), 28, [](const QWidget* w) { return Vx::of(w).textFaint; }, empty_), 0,
                        Qt::AlignHCenter);
    auto* text = flowPaneLabel(tr2(this, "This flow has no steps yet. Add the first request and chain from there.",
                                   "Este flujo aún no tiene pasos. Añade la primera request y encadena desde ahí."),
                               12.5, 400, Vx::of(this).textMuted, empty_);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    emptyCol->addWidget(text);
    DsButton::Options add;
    add.icon = VxIcons::add();
    // Stays enabled while the flow runs, like the first add-step button's action.
    emptyAdd_ = new DsButton(tr2(this, "Add step", "Añadir paso"), nullptr, add, empty_);
    // Set after construction because the lambda needs the button as the anchor. The QPointer turns
    // null if the button is destroyed before the click's work uses it.
    emptyAdd_->setAction([this, b = QPointer<DsButton>(emptyAdd_)]() -> QCoro::Task<void> {
        return controller_->anadirPaso(b);
    });
    emptyCol->addWidget(emptyAdd_, 0, Qt::AlignHCenter);
    emptyCol->addStretch(1);
    col->addWidget(empty_, 1);
}

// The order is a contract: refreshBody pairs button i with actions[i], for example index 3 is the
// loop. A button added, removed or moved here needs the same change there, or actions get
// mismatched or read past their end.
std::vector<DsButton*> FlowPane::makeAddButtons(QWidget* parent) {
    DsButton::Options ghost;
    ghost.variant = DsButtonVariant::ghost;
    ghost.height = 28;
    DsButton::Options ghostAdd = ghost;
    ghostAdd.icon = VxIcons::add();
    return {
        new DsButton(tr2(this, "Add step", "Añadir paso"), nullptr, ghostAdd, parent),
        new DsButton(tr2(this, "Add condition", "Añadir condición"), nullptr, ghost, parent),
        new DsButton(tr2(this, "Add switch", "Añadir selección"), nullptr, ghost, parent),
        new DsButton(tr2(this, "Loop", "Bucle"), nullptr, ghost, parent),
        new DsButton(tr2(this, "Wait", "Espera"), nullptr, ghost, parent),
        new DsButton(tr2(this, "Calculation", "Cálculo"), nullptr, ghost, parent),
        new DsButton(tr2(this, "Call another flow", "Llamar a otro flujo"), nullptr, ghost, parent),
        new DsButton(tr2(this, "Add ending", "Añadir final"), nullptr, ghost, parent),
    };
}

// Runs on each change signal and after the pane's own toggles. Each part asks the controller for
// the flow again, so no Flow pointer is kept from one rebuild to the next.
void FlowPane::rebuild() {
    refreshHeader();
    refreshProblems();
    refreshBody();
}

void FlowPane::refreshHeader() {
    const Flow* flow = controller_->flow();
    // Without a flow the header keeps its last texts and buttons.
    if (!flow) return;
    const bool es = L10nScope::of(this)->isEs();
    title_->setText(QString::fromStdString(flow->name));
    subtitle_->setText(flow->description.empty() ? textoPasos(flow->steps.size(), es)
                                                 : QString::fromStdString(flow->description));
    const bool running = controller_->bloqueado();
    const int w = width();
    const FlowHistory& history = state_.flowHistory();
    // A narrow pane gives up undo and redo, and the parameters button, at their width limits. Run
    // and Cancel ignore the width: exactly one of them is shown, depending on the running state.
    undo_->setVisible(w >= kUndoWidth);
    redo_->setVisible(w >= kUndoWidth);
    const bool canUndo = !running && history.puedeDeshacer(flowId());
    const bool canRedo = !running && history.puedeRehacer(flowId());
    // A button without an action is drawn faint.
    undo_->setEnabled(canUndo);
    redo_->setEnabled(canRedo);
    undo_->setAction(canUndo ? DsAction([this] { controller_->deshacer(); }) : DsAction());
    redo_->setAction(canRedo ? DsAction([this] { controller_->deshacer(true); }) : DsAction());
    cancel_->setVisible(running);
    params_->setVisible(!running && w >= kParamsWidth);
    run_->setVisible(!running);
}

void FlowPane::refreshProblems() {
    const Flow* flow = controller_->flow();
    const auto l10n = L10nScope::of(this);
    // A missing flow counts as having no findings, so the bar is hidden below.
    const std::vector<FlowAviso> avisos = flow ? revisarConTextos(*flow, state_, *l10n) : std::vector<FlowAviso>{};
    clearLayout(problemsHead_);
    clearLayout(problemsList_);
    // The label it pointed to has just been scheduled for deletion, so the pointer must not
    // survive an early return.
    problemsCount_ = nullptr;
    if (avisos.empty()) {
        problems_->hide();
        return;
    }
    // A single error turns the whole bar red: with one error and three warnings the head is red,
    // while the warnings' own lines stay amber.
    const bool error = std::any_of(avisos.begin(), avisos.end(), [](const FlowAviso& a) { return a.gravedad == FlowGravedad::error; });
    const QColor color = QColor::fromRgba(error ? kFlowPaneRed : kFlowPaneAmber);
    QColor fill = color;
    // Only the copy is made faint; the glyphs and the count keep the opaque colour.
    fill.setAlphaF(0.08);
    // The cast holds because buildProblems creates this widget as a FlowPaneStrip.
    static_cast<FlowPaneStrip*>(problems_)->fill = fill;
    auto* head = static_cast<QHBoxLayout*>(problemsHead_->layout());
    const auto colorFn = [color](const QWidget*) { return color; };
    head->addWidget(new GlyphLabel(problemasAbiertos_ ? VxIcons::chevron_down() : VxIcons::chevron_right(), 12, colorFn,
                                   problemsHead_));
    head->addWidget(new GlyphLabel(VxIcons::exclamationmark_triangle(), 13, colorFn, problemsHead_));
    const QString count = avisos.size() == 1 ? tr2(this, "1 problem in the flow", "1 problema en el flujo")
                                             : QString::number(avisos.size()) +
                                                   tr2(this, " problems in the flow", " problemas en el flujo");
    auto* countLine = new QLabel(count, problemsHead_);
    countLine->setFont(uiFont(12, 600));
    QPalette pal = countLine->palette();
    pal.setColor(QPalette::WindowText, color);
    countLine->setPalette(pal);
    problemsCount_ = countLine;
    head->addWidget(countLine);
    head->addStretch(1);
    problemsList_->setVisible(problemasAbiertos_);
    if (problemasAbiertos_) {
        for (const FlowAviso& a : avisos) {
            // Copied because the findings are local to this call, while the click comes after it
            // has returned.
            const std::string stepId = a.pasoId;
            auto* line = new FlowPaneTapLine(QString::fromStdString(a.mensaje), [this, stepId] { elegirAviso(stepId); },
                                             problemsList_);
            line->setFont(uiFont(12));
            QPalette lp = line->palette();
            lp.setColor(QPalette::WindowText,
                        QColor::fromRgba(a.gravedad == FlowGravedad::error ? kFlowPaneRed : kFlowPaneAmber));
            line->setPalette(lp);
            line->setWordWrap(true);
            problemsList_->layout()->addWidget(line);
        }
    }
    problems_->show();
    // Asks for a repaint, as a bar that was already visible would not otherwise notice a new fill.
    problems_->update();
}

void FlowPane::refreshBody() {
    const Flow* flow = controller_->flow();
    // A missing flow and a flow without steps look the same: only the empty state is shown.
    const bool hasSteps = flow && !flow->steps.empty();
    empty_->setVisible(!hasSteps);
    // The list has no toolbar: no data toggle, no auto-arrange, its add-step buttons after the rows.
    toolbar_->setVisible(hasSteps && modo_ == Modo::canvas);
    canvas_->setVisible(hasSteps && modo_ == Modo::canvas);
    list_->setVisible(hasSteps && modo_ == Modo::lista);
    if (!flow) return;
    const bool running = controller_->bloqueado();
    // The rows are rebuilt only while the list is showing; setModo ends in rebuild, so switching
    // to it brings them up to date.
    if (hasSteps && modo_ == Modo::lista) list_->rebuild(*flow, running);
    FlowPaneController* c = controller_;
    // While the flow runs the add-step buttons and "Auto-arrange" have no action.
    const std::vector<std::function<DsAction(DsButton*)>> actions = {
        [c](DsButton* b) { return DsAction([c, b = QPointer<DsButton>(b)] { return c->anadirPaso(b); }); },
        [c](DsButton*) { return DsAction([c] { return c->anadirDecision(FlowStepKind::condicion); }); },
        [c](DsButton*) { return DsAction([c] { return c->anadirDecision(FlowStepKind::seleccion); }); },
        [c](DsButton*) { return DsAction([c] { return c->anadirBucle(); }); },
        [c](DsButton*) { return DsAction([c] { return c->anadirEspera(); }); },
        [c](DsButton*) { return DsAction([c] { return c->anadirCalculo(); }); },
        [c](DsButton* b) { return DsAction([c, b = QPointer<DsButton>(b)] { return c->anadirSubflujo(b); }); },
        [c](DsButton*) { return DsAction([c] { return c->anadirFinal(); }); },
    };
    // Each factory is given the button it will serve, so the menus for a step or a subflow can
    // open at the button pressed, in the toolbar or in the list's footer.
    for (const std::vector<DsButton*>* set : {&addButtons_, &listAddButtons_})
        for (size_t i = 0; i < set->size(); ++i) (*set)[i]->setAction(running ? DsAction() : actions[i]((*set)[i]));
    // Starts from the current options so that the tooltip survives and only the active state
    // changes.
    DsIconButton::Options dataOpts = dataToggle_->options();
    dataOpts.active = mostrarDatos_;
    dataToggle_->setOptions(dataOpts);
    // One step whose x or y tests true is enough to offer the rearranging.
    const bool placed = std::any_of(flow->steps.begin(), flow->steps.end(), [](const FlowStep& s) { return s.x || s.y; });
    arrange_->setVisible(placed);
    arrange_->setAction(running ? DsAction() : DsAction([c] { c->reorganizar(); }));
    // The canvas is hidden without steps, so it can keep its old inputs.
    if (!hasSteps) return;

    FlowRunState& run = state_.flowRunState();
    FlowCanvasInputs in;
    in.flow = *flow;
    in.corridas = run.pasosDe(flowId());
    in.corriendo = controller_->pasoCorriendo();
    in.seleccionado = run.seleccionDe(flowId());
    in.mostrarDatos = mostrarDatos_;
    in.etiquetasMenu = etiquetasMenuFlujo(*L10nScope::of(this));
    AppState* st = &state_;
    in.onSeleccionar = [this, c, st](const FlowStep& s) {
        // Takes the focus first, so that the shortcuts pressed after a click on a step are seen as
        // the pane's.
        tomarFoco();
        c->seleccionar(s.id);
        st->abrirPanel(Panel::inspectorFlujo);
    };
    in.onFondo = [this, c] {
        tomarFoco();
        c->navegar(0);
    };
    in.onAbrirRequest = [c](const FlowStep& s) { c->abrirRequest(s); };
    // copiar takes no step, so the clicked one goes through conSeleccion with the copy as its
    // callback; duplicating and pasting below do the same.
    in.onCopiar = [c](const FlowStep& s) { c->conSeleccion(s, [c] { c->copiar(); }); };
    // During a run the six editing callbacks stay empty, while selecting, opening a request and
    // copying still work.
    if (!running) {
        in.onMover = [c](const FlowStep& s, QPointF p) { c->moverA(s, p); };
        in.onQuitar = [c](const FlowStep& s) {
            // Looks the index up at the time of the click, since steps may have moved after these
            // inputs were made; a step that is gone gives a negative index and is ignored.
            if (const int i = c->indiceDe(s.id); i >= 0) c->quitar(i);
        };
        in.onColor = [c](const FlowStep& s, const std::string& name) { c->colorear(s, name); };
        in.onSoltarCampo = [c](const FlowStep& s, const CampoArrastrado& f) { c->soltarCampo(s, f); };
        in.onDuplicar = [c](const FlowStep& s) { c->conSeleccion(s, [c] { c->duplicar(); }); };
        in.onPegar = [c](const FlowStep& s) { c->conSeleccion(s, [c] { c->pegar(); }); };
    }
    canvas_->setInputs(std::move(in));
}

void FlowPane::toggleProblems() {
    // Kept in the pane because the lines are remade on each rebuild, which then builds them only
    // if this is open.
    problemasAbiertos_ = !problemasAbiertos_;
    rebuild();
}

// The id refers to the copy held by the clicked line. It stays valid through the rebuilds this
// sets off because clearLayout defers that line's deletion.
void FlowPane::elegirAviso(const std::string& stepId) {
    tomarFoco();
    controller_->seleccionar(stepId);
    state_.abrirPanel(Panel::inspectorFlujo);
    rebuild();
}

void FlowPane::setModo(Modo modo) {
    modo_ = modo;
    // Writes the mode back to the switch, so it agrees with the body whoever called this.
    static_cast<DsSegmented<Modo>*>(switch_)->setValue(modo_);
    rebuild();
}

void FlowPane::tomarFoco() {
    // hasFocus is true for the pane alone, so focus held by one of its buttons is also taken over.
    if (!hasFocus()) setFocus(Qt::OtherFocusReason);
}

// Qt sends ShortcutOverride before it matches shortcuts. Accepting it there claims the key, which
// then arrives as a KeyPress; only that second event runs the action, so one press acts once.
bool FlowPane::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    if (!watched->isWidgetType() || !isVisible()) return false;
    auto* w = static_cast<QWidget*>(watched);
    // isAncestorOf stops at window borders, so typing in a dialog opened from the pane is not
    // taken for a pane shortcut.
    if (w != this && !isAncestorOf(w)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const std::optional<FlowKeyAction> action = flowKeyAction(key->key(), key->modifiers());
    // Keys with no flow action go on to the focused widget untouched.
    if (!action) return false;
    key->accept();
    if (type == QEvent::KeyPress) controller_->ejecutar(*action);
    return true;
}

void FlowPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Of the three parts only the header chooses its contents by width, so a full rebuild on each
    // resize step is not needed.
    refreshHeader();
}

void FlowPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Makes the shortcuts work as soon as the tab appears, without a click first.
    tomarFoco();
}

}  // namespace tolvex
