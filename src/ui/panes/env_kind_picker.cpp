/*
 * Draws a row of tag chips and runs the dialog that creates an environment. A click on a chip
 * passes through the picker to the owner's callback, and the chips change their look only when the
 * owner hands the value back with setSelected. The dialog is such an owner: it keeps the chosen
 * tag beside the picker and returns it together with the typed name. The flow at the end turns
 * that answer into a saved environment and an open tab, or stops if there is no answer.
 */
#include "ui/panes/env_kind_picker.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/log.h"
#include "core/text_util.h"
#include "models/environment.h"
#include "state/app_state.h"
#include "ui/icons/vx_icons.h"
#include "ui/theme/env_kind_colour.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

constexpr int kKindChipGap = 8;
constexpr double kKindChipHeight = 28;
constexpr double kKindChipDot = 10;
constexpr double kKindChipText = 12.5;

QLabel* kindDialogLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(uiFont(12, 600));
    return l;
}

}  // namespace

// Built on first use and kept for the life of the program, so callers may hold on to the
// reference. The first text of each entry is the stored kind that envKindChipColour compares; the
// other two are display texts.
const std::vector<EnvKindChoice>& envKindChoices() {
    static const std::vector<EnvKindChoice> choices = {
        {"none", "No tag", "Sin etiqueta"},
        {"dev", "Development", "Desarrollo"},
        {"qa", "QA / Staging", "QA / Staging"},
        {"prod", "Production", "Producción"},
    };
    return choices;
}

// The comparison is exact, so "Prod" gets the muted colour just as "none" does. The widget is read
// only for that fallback; the three tag colours are constants.
QColor envKindChipColour(const std::string& value, const QWidget* view) {
    if (value == "dev") return QColor::fromRgba(kEnvDevColour);
    if (value == "qa") return QColor::fromRgba(kEnvQaColour);
    if (value == "prod") return QColor::fromRgba(kEnvProdColour);
    return Vx::of(view).textMuted;
}

// ---- EnvKindChip ----

EnvKindChip::EnvKindChip(const EnvKindChoice& choice, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), value_(choice.value), label_(tr2(parent, choice.en, choice.es)), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("envKindChip-") + QString::fromStdString(value_));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label_);
}

// The picker calls this on each of its chips at every change, so the early return limits the
// repaint to the chips whose state flips.
void EnvKindChip::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    updateGeometry();
    update();
}

// The label is measured at weight 600 even while the chip is drawn at 400, so selecting a chip
// doesn't widen it and shift its neighbours. With a 50 px label and a 10 px dot the width is 10 +
// 10 + 6 + 50 + 12 = 88.
QSize EnvKindChip::sizeHint() const {
    const QFontMetricsF fm(uiFont(kKindChipText, 600));
    const double w = 10 + UiScale::px(kKindChipDot) + 6 + fm.horizontalAdvance(label_) + 12;
    return {static_cast<int>(std::ceil(w)), static_cast<int>(UiScale::px(kKindChipHeight))};
}

void EnvKindChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Vx& vx = Vx::of(this);
    const QColor colour = envKindChipColour(value_, this);
    // The half-pixel inset puts the 1 px outline on pixel centres, so it stays sharp and inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = colour;
    fill.setAlphaF(0.14);
    p.setPen(QPen(selected_ ? colour : vx.border, 1));
    p.setBrush(selected_ ? QBrush(fill) : Qt::NoBrush);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const double dot = UiScale::px(kKindChipDot);
    const QRectF dotBox(10, (height() - dot) / 2, dot, dot);
    paintGlyph(p, dotBox, value_ == "none" ? VxIcons::circle() : VxIcons::circle_fill(), colour);
    p.setFont(uiFont(kKindChipText, selected_ ? 600 : 400));
    p.setPen(selected_ ? vx.text : vx.textMuted);
    p.drawText(QRectF(dotBox.right() + 6, 0, width() - dotBox.right() - 6, height()), Qt::AlignLeft | Qt::AlignVCenter,
               label_);
}

// Acts on release and only with the pointer still over the chip, so a press can be abandoned by
// dragging away.
void EnvKindChip::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
}

// ---- EnvKindPicker ----

EnvKindPicker::EnvKindPicker(std::string selected, std::function<void(const std::string&)> onChange, QWidget* parent)
    : QWidget(parent), selected_(std::move(selected)), onChange_(std::move(onChange)) {
    setObjectName(QStringLiteral("envKindPicker"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto* row = new WrapRow(kKindChipGap, this, Qt::AlignLeft);
    for (const EnvKindChoice& choice : envKindChoices()) {
        const std::string value = choice.value;
        auto* chip = new EnvKindChip(choice, [this, value] { choose(value); }, row);
        chips_.push_back(chip);
        row->addWidget(chip);
    }
    col->addWidget(row);
    setSelected(selected_);
}

// Selection goes by equality, so a value that no chip carries leaves the whole row unselected.
void EnvKindPicker::setSelected(const std::string& value) {
    selected_ = value;
    for (EnvKindChip* chip : chips_) chip->setSelected(chip->value() == value);
}

EnvKindChip* EnvKindPicker::chip(const std::string& value) const {
    for (EnvKindChip* chip : chips_)
        if (chip->value() == value) return chip;
    return nullptr;
}

void EnvKindPicker::choose(const std::string& value) {
    if (onChange_) onChange_(value);
}

// ---- the new-environment dialog ----

QCoro::Task<std::optional<NewEnvironmentAnswer>> showNewEnvironmentDialog(QWidget* context) {
    if (!context) co_return std::nullopt;
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(kindDialogLabel(tr2(context, "Name", "Nombre"), body));
    auto* name = new QLineEdit(body);
    name->setObjectName(QStringLiteral("newEnvName"));
    name->setPlaceholderText(QStringLiteral("dev / qa / prod…"));
    name->setFont(uiFont(13));
    col->addWidget(name);
    col->addSpacing(4);
    col->addWidget(kindDialogLabel(tr2(context, "Tag", "Etiqueta"), body));

    // The chosen tag lives here, with the dialog; the picker only shows it.
    auto chosen = std::make_shared<std::string>("none");
    // The callbacks below capture these two pointers by reference because they are filled in only
    // later. The coroutine frame keeps both alive while the dialog is awaited.
    DsDialog* dialog = nullptr;
    EnvKindPicker* picker = nullptr;
    picker = new EnvKindPicker(*chosen, [&dialog, &picker, chosen, context](const std::string& value) {
        *chosen = value;
        picker->setSelected(value);
        // The picker is built before the dialog, so the pointer is still null until the dialog is
        // constructed further down.
        if (dialog) {
            dialog->setIconColor(value == "none" ? std::nullopt
                                                 : std::optional<QColor>(envKindChipColour(value, context)));
        }
    }, body);
    col->addWidget(picker);

    // A blank name leaves the dialog open. Otherwise the answer is a list with the tag first and
    // the name second, the order in which it is read after the await: "prod" with a typed " Live "
    // gives ["prod", "Live"].
    const auto submit = [&dialog, name, chosen] {
        const std::string typed = trimmed(name->text().toStdString());
        if (typed.empty()) return;
        dialog->finish(QVariantList{QString::fromStdString(*chosen), QString::fromStdString(typed)});
    };
    auto* cancel = new DsButton(tr2(context, "Cancel", "Cancelar"), [&dialog] { dialog->finish(); },
                                {.variant = DsButtonVariant::secondary});
    cancel->setObjectName(QStringLiteral("newEnvCancel"));
    auto* save = new DsButton(tr2(context, "Save", "Guardar"), submit);
    save->setObjectName(QStringLiteral("newEnvSave"));
    dialog = new DsDialog(tr2(context, "New environment", "Nuevo ambiente"), body, {cancel, save},
                          DsDialog::Options{.icon = VxIcons::layers_alt(), .maxWidth = 440});
    dialog->setObjectName(QStringLiteral("newEnvironmentDialog"));
    // Enter in the name field takes the same path as Save, including the check for a blank name.
    QObject::connect(name, &QLineEdit::returnPressed, dialog, submit);
    // The zero timer waits for the event loop, so focus is set after execDialog has been called
    // and not while the field is still being assembled. With the field as context, the timer is
    // dropped if the field is destroyed first.
    QTimer::singleShot(0, name, [name] { name->setFocus(Qt::OtherFocusReason); });
    const QVariant result = co_await execDialog(context, dialog);
    const QVariantList answer = result.toList();
    // Only submit finishes with two entries. Any result that isn't a list converts to an empty
    // one, so cancelling ends here.
    if (answer.size() != 2) co_return std::nullopt;
    co_return NewEnvironmentAnswer{answer[0].toString().toStdString(), answer[1].toString().toStdString()};
}

QCoro::Task<void> newEnvironmentFlow(QPointer<QWidget> context, AppState* state) {
    if (!context || !state) co_return;
    // The context may be destroyed while the dialog is open, which is why it is tested again after
    // the await. `state` is a plain pointer and must outlive the wait.
    QCoro::Task<std::optional<NewEnvironmentAnswer>> asking = showNewEnvironmentDialog(context);
    const std::optional<NewEnvironmentAnswer> answer = co_await std::move(asking);
    if (!answer || !context) co_return;
    Environment env;
    env.name = answer->name;
    env.kind = answer->kind;
    if (Status st = state->saveEnvironment(env); !st) {
        qCWarning(lcStorage, "environment not saved: %s", st.error().c_str());
        toast(context, QString::fromStdString(st.error()));
        co_return;
    }
    // The tab is opened from the stored record, found by its id, and not from the local copy. If
    // the list doesn't hold that id, no tab opens.
    for (const auto& e : state->environments())
        if (e.id == env.id) {
            state->openEnvTab(e);
            break;
        }
}

}  // namespace tolvex
