/*
 * Edits the assertion rules of a request in place, one row widget for each rule. A row holds no
 * copy of its rule but finds it by index in the tab's request, so the rule list and the row list
 * must grow and shrink together. An edit in a row writes the rule and then calls changed(), which
 * renews the snapshot in shown_ and marks the tab dirty. sync() compares the request with that
 * snapshot and rebuilds the rows only when they differ, so the user's own typing does not replace
 * the field being typed in.
 */
#include "ui/request/asserts_page.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "services/assertions.h"
#include "state/request_tab.h"
#include "ui/json/mono_style.h"
#include "ui/request/var_text_field.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_inputs.h"

namespace tolvex {

namespace {
constexpr int kEnableColumn = 34;
constexpr int kOpMenuWidth = 130;
constexpr double kOpMenuHeight = 28;
}  // namespace

// The list is built on the first call and lives as long as the program, so the returned reference
// can be kept.
const std::vector<std::string>& assertOps() {
    static const std::vector<std::string> ops{"equals", "notEquals", "contains", "notContains", "exists",
                                              "notExists", "gt", "lt", "matches"};
    return ops;
}

// Changes only what is displayed. A stored op of "between" is not found in the list and shows as
// "equals", while the rule keeps "between" until the user picks another.
std::string shownAssertOp(const std::string& stored) {
    const auto& ops = assertOps();
    return std::find(ops.begin(), ops.end(), stored) != ops.end() ? stored : std::string("equals");
}

// ---- AssertsPage ----

AssertsPage::AssertsPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent)
    : RequestPage(state, std::move(tab), parent) {
    setObjectName(QStringLiteral("assertsPage"));
    QVBoxLayout* col = scrollingColumn(this);
    col->addWidget(pageNote(tr2(this,
                                "Automatic validations when the response arrives — no code required. What to check: "
                                "\"status\", \"time\" (ms), \"body\", \"header:Content-Type\", or a JSON path like "
                                "data.items[0].id",
                                "Validaciones automáticas al recibir la respuesta — sin escribir código. Qué revisar: "
                                "\"status\", \"time\" (ms), \"body\", \"header:Content-Type\" o una ruta del JSON como "
                                "data.items[0].id"),
                           12, this));
    col->addSpacing(8);
    auto* rowsHost = new QWidget(this);
    auto* rowsBox = new QVBoxLayout(rowsHost);
    rowsBox->setContentsMargins(0, 0, 0, 0);
    rowsBox->setSpacing(0);
    rows_ = RowViews<AssertRow>(rowsBox);
    col->addWidget(rowsHost);
    col->addSpacing(6);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    add_ = new DsButton(tr2(this, "Add assertion", "Agregar assertion"),
                        [this] { addRule(AssertRule{"", "equals", ""}); },
                        {.variant = DsButtonVariant::ghost, .icon = VxIcons::add(), .height = 30}, this);
    add_->setObjectName(QStringLiteral("addAssertion"));
    status_ = new DsButton(tr2(this, "status equals 200", "status es igual a 200"),
                           [this] { addRule(AssertRule{"status", "equals", "200"}); },
                           {.variant = DsButtonVariant::ghost, .icon = VxIcons::bolt(), .height = 30}, this);
    status_->setObjectName(QStringLiteral("statusEquals200"));
    buttons->addWidget(add_);
    buttons->addWidget(status_);
    buttons->addStretch(1);
    col->addLayout(buttons);
    col->addStretch(1);
    // This comes last because rebuild() appends to rows_ and sets the visibility of status_, so
    // both must already exist.
    rebuild();
}

void AssertsPage::rebuild() {
    rows_.clear();
    for (int i = 0; i < static_cast<int>(tab_->request.asserts.size()); ++i) appendRowView(i);
    shown_ = tab_->request.asserts;
    // The ready-made status rule is offered only while the list is empty; changed() applies the
    // same test after an addition or a removal.
    status_->setVisible(rows_.empty());
}

void AssertsPage::appendRowView(int index) { rows_.append(new AssertRow(*this, index, this)); }

void AssertsPage::sync() {
    if (tab_->request.asserts != shown_) rebuild();
}

// Must follow an edit made through the page or its rows. Without the new snapshot, the next sync()
// would take the edit for an outside change and rebuild every row.
void AssertsPage::changed() {
    shown_ = tab_->request.asserts;
    status_->setVisible(rows_.empty());
    tab_->markDirty();
}

void AssertsPage::addRule(AssertRule rule) {
    tab_->request.asserts.push_back(std::move(rule));
    // The rule goes into the list before its row is made, because the row's constructor already
    // reads it by index. With two rules present, the third is stored first and its row then gets
    // index 3 - 1 = 2.
    appendRowView(static_cast<int>(tab_->request.asserts.size()) - 1);
    changed();
}

void AssertsPage::removeRule(int index) {
    auto& list = tab_->request.asserts;
    // An index outside the list is ignored.
    if (index < 0 || index >= static_cast<int>(list.size())) return;
    list.erase(list.begin() + index);
    // The view goes in the same step as the rule. With rules 0 to 3, erasing 1 turns rules 2 and 3
    // into 1 and 2, and the remaining rows have to match that numbering.
    rows_.remove(index);
    changed();
}

// ---- AssertRow ----

AssertRow::AssertRow(AssertsPage& page, int index, QWidget* parent) : QWidget(parent), page_(page), index_(index) {
    setObjectName(QStringLiteral("assertRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);

    auto* enableSlot = new QWidget(this);
    enableSlot->setFixedWidth(kEnableColumn);
    auto* enableBox = new QHBoxLayout(enableSlot);
    enableBox->setContentsMargins(0, 0, 0, 0);
    // The rule stores `disabled`, the opposite of what the box shows, so the value is negated here
    // and again in setEnabledRule().
    auto* box = new DsCheckbox(!rule().disabled, [this](bool on) { setEnabledRule(on); }, 16, false, enableSlot);
    enableBox->addWidget(box, 0, Qt::AlignCenter);
    enable_ = box;
    row->addWidget(enableSlot);

    target_ = new QLineEdit(QString::fromStdString(rule().target), this);
    target_->setObjectName(QStringLiteral("assertTarget"));
    target_->setFrame(false);
    target_->setFont(monoStyle(this, std::nullopt, 13).font);
    target_->setPlaceholderText(QStringLiteral("status · data.id · header:X"));
    target_->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 0px; }"));
    // The width hint is ignored so a long text does not widen the row. This field and the value
    // slot both have stretch 4 and so share the free width equally.
    target_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(target_, &QLineEdit::textEdited, this, [this](const QString& t) {
        rule().target = t.toStdString();
        page_.changed();
    });
    row->addWidget(target_, 4);

    std::vector<DsDropdownItem<std::string>> ops;
    const bool spanish = L10nScope::of(this)->isEs();
    for (const std::string& op : assertOps())
        ops.push_back({op, QString::fromStdString(assertOpWords(op, spanish)), {}});
    auto* menu = new DsDropdown<std::string>(shownAssertOp(rule().op), ops,
                                             [this](const std::string& op) { chooseOp(op); }, kOpMenuHeight, false, this);
    menu->setFixedWidth(kOpMenuWidth);
    menu->setObjectName(QStringLiteral("assertOp"));
    op_ = menu;
    row->addWidget(op_);

    // The slot stays in the row even when the op takes no value, so the columns line up from one
    // row to the next.
    valueSlot_ = new QWidget(this);
    auto* valueBox = new QHBoxLayout(valueSlot_);
    valueBox->setContentsMargins(0, 0, 0, 0);
    valueSlot_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(valueSlot_, 4);

    auto* del = new DsIconButton(VxIcons::xmark(), [this] { remove(); },
                                 DsIconButton::Options{.iconSize = 16, .boxSize = 28}, this);
    del->setObjectName(QStringLiteral("assertDelete"));
    row->addWidget(del);
    buildValue();
}

// Looks the rule up anew on each call; at() throws if the index is outside the list. The reference
// must not be kept across an added or removed rule, since the vector may move its elements.
AssertRule& AssertRow::rule() const { return page_.tab_->request.asserts.at(static_cast<size_t>(index_)); }

void AssertRow::buildValue() {
    clearLayout(valueSlot_->layout());
    // The old field was just cleared from the slot, so the pointer is reset before the early
    // return below can leave it behind.
    value_ = nullptr;
    // The stored value is kept while an op that takes none is chosen.
    if (!assertOpNeedsValue(rule().op)) return;
    auto* field = new VarTextField(VarTextField::Inputs{.text = QString::fromStdString(rule().value),
                                                        .onTextChange =
                                                            [this](const QString& t) {
                                                                rule().value = t.toStdString();
                                                                page_.changed();
                                                            },
                                                        .hint = tr2(this, "expected value", "valor esperado")},
                                   valueSlot_);
    field->setObjectName(QStringLiteral("assertValue"));
    valueSlot_->layout()->addWidget(field);
    value_ = field;
}

// Writes the rule and sets the box as well, so a call from code leaves the row looking the same as
// a click does.
void AssertRow::setEnabledRule(bool enabled) {
    rule().disabled = !enabled;
    static_cast<DsCheckbox*>(enable_)->setValue(enabled);
    page_.changed();
}

void AssertRow::chooseOp(const std::string& op) {
    rule().op = op;
    static_cast<DsDropdown<std::string>*>(op_)->setValue(shownAssertOp(op));
    // Runs after the op is stored, because buildValue() reads the op from the rule to decide
    // whether a value field is needed.
    buildValue();
    page_.changed();
}

// The index is read at the moment of the click, so a row that setIndex() has moved still removes
// its own rule.
void AssertRow::remove() { page_.removeRule(index_); }

void AssertRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor rule = Vx::of(this).border;
    // Halves the opacity of the border colour, then draws it half a unit high along the bottom
    // edge: in a row 40 high the line runs from 39.5 to 40.
    rule.setAlphaF(rule.alphaF() * 0.5);
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), rule);
}

}  // namespace tolvex
