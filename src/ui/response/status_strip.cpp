/*
 * Sums up an HTTP result in one row (status, time, size, security chip) next to buttons for its
 * saved examples and the panel's place, and lists those examples in a dialog. The left part is
 * built once; the buttons are rebuilt when the number of examples, the panel's place or the
 * compact state changes. Examples live in the request item inside the app state and are looked up
 * by id for each use. Saving and deleting change that list first, then write the collection, and
 * undo the change if the write fails. The dialog's list calls the strip to delete and is told by
 * it to rebuild.
 */
#include "ui/response/status_strip.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "core/log.h"
#include "core/spawn.h"
#include "state/app_state.h"
#include "state/request_tab.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/json/mono_style.h"
#include "core/text_util.h"
#include "ui/response/body_logic.h"
#include "ui/response/panel_logic.h"
#include "ui/response/panel_widgets.h"
#include "ui/response/security_badge.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_menu.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/json_view.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// One line in a fixed font and colour, cut with an ellipsis when it does not fit.
class ElidedText : public QWidget {
public:
    // The ignored width policy lets the row squeeze this text below its size hint, down to 24
    // pixels, so the metrics and buttons beside it keep their width on a narrow strip.
    ElidedText(QString text, QFont font, QColor color, QWidget* parent = nullptr)
        : QWidget(parent), text_(std::move(text)), font_(std::move(font)), color_(std::move(color)) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(24);
        setFixedHeight(QFontMetricsF(font_).height() + 2);
    }
    QSize sizeHint() const override {
        return {static_cast<int>(QFontMetricsF(font_).horizontalAdvance(text_)) + 2, height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font_);
        p.setPen(color_);
        drawElided(p, QRectF(rect()), text_);
    }

private:
    QString text_;
    QFont font_;
    QColor color_;
};

// A 14-pixel icon and a monospace text, both muted.
QWidget* metricView(QWidget* owner, const Glyph& icon, const QString& text, const QString& name) {
    auto* w = new QWidget;
    w->setObjectName(name);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    h->addWidget(new GlyphLabel(icon, 14, mutedColor()));
    auto* label = new PanelText(text, monoStyle(owner, std::nullopt, 12).font, mutedColor());
    label->setObjectName(name + QStringLiteral("Text"));
    h->addWidget(label);
    return w;
}

// The examples button with its count badge in the top-right corner (the badge takes no clicks).
class CountedIconButton : public DsIconButton {
public:
    // The count is fixed for the life of the button; a new count needs a new button, which
    // rebuildActions makes.
    CountedIconButton(Glyph icon, DsAction action, Options options, int count, QWidget* parent = nullptr)
        : DsIconButton(std::move(icon), std::move(action), std::move(options), parent), count_(count) {}

protected:
    void paintEvent(QPaintEvent* e) override {
        DsIconButton::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont f = uiFont(8.5, 700);
        const QString text = QString::number(count_);
        // At least as wide as it is high, so a short number gets a circle: a digit 5 wide needs 11
        // and gets 13, while a text 12 wide gets 18. The badge grows to the left, as its right
        // edge is tied to the button's.
        const double w = std::max(13.0, QFontMetricsF(f).horizontalAdvance(text) + 6);
        const QRectF r(width() - w, 0, w, 13);
        p.setPen(Qt::NoPen);
        p.setBrush(accentOf(this));
        p.drawRoundedRect(r, 6.5, 6.5);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, text);
    }

private:
    int count_;
};

// For example "404 Not Found". An empty reason phrase leaves a space at the end, which saveExample
// trims when this text is accepted as the name.
QString statusReasonText(const HttpResult& r) {
    return QString::number(r.statusCode) + QLatin1Char(' ') + QString::fromStdString(r.reasonPhrase);
}

}  // namespace

StatusStrip::StatusStrip(AppState& state, std::shared_ptr<RequestTab> tab, std::shared_ptr<const HttpResult> result,
                         std::function<DateTime()> now, QWidget* parent)
    : QWidget(parent), state_(state), tab_(std::move(tab)), result_(std::move(result)) {
    setObjectName(QStringLiteral("statusStrip"));
    setFixedHeight(kHeight);
    // The method stays empty when the tab holds no prepared request.
    const std::string method = tab_->prepared ? tab_->prepared->method : std::string();
    const StatusLine line = statusLine(*result_, method, spanishIn(this));
    status_ = line.text;
    statusColor_ = line.color;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(12);
    QFont statusFont = monoStyle(this, std::nullopt, 13).font;
    statusFont.setWeight(QFont::Bold);
    auto* status = new ElidedText(status_, statusFont, statusColor_);
    status->setObjectName(QStringLiteral("statusText"));
    row->addWidget(status, 1);
    row->addWidget(metricView(this, VxIcons::timer(), timeText(), QStringLiteral("timeMetric")));
    row->addWidget(metricView(this, VxIcons::gauge(), sizeText(), QStringLiteral("sizeMetric")));
    // A failed request gets no security chip, just as it gets no action to save an example.
    if (!result_->error) {
        badge_ = new SecurityBadge(result_, std::move(now));
        row->addWidget(badge_);
    }
    actions_ = new QWidget;
    actionsRow_ = new QHBoxLayout(actions_);
    actionsRow_->setContentsMargins(0, 0, 0, 0);
    actionsRow_->setSpacing(2);
    row->addWidget(actions_);
    connect(&state_.layout(), &Observable::changed, this, &StatusStrip::refresh);
    // Opens the guard in rebuildActions, which needs actionsRow_ to exist and returns without
    // effect until here.
    built_ = true;
    rebuildActions();
}

QString StatusStrip::timeText() const { return QString::number(result_->elapsedMs) + QStringLiteral(" ms"); }

QString StatusStrip::sizeText() const { return humanSize(static_cast<std::int64_t>(result_->bodyBytes().size())); }

// Null when the request is no longer in its collection. The pointer leads into the state's own
// data, so use it at once and ask again later instead of keeping it.
std::vector<Json>* StatusStrip::examples() const {
    auto found = state_.findRequest(tab_->collectionId, tab_->itemId);
    return found ? &found->item->responsesRaw : nullptr;
}

// Zero both for a request that is gone and for one without examples; code that must tell them
// apart asks examples().
int StatusStrip::examplesCount() const {
    const auto* list = examples();
    return list ? static_cast<int>(list->size()) : 0;
}

// Repeats the conditions of rebuildActions and openMoreMenu, so a change to one belongs in all
// three. The compact form offers both places; the wide form gives only the place the swap button
// would move to, such as "abajo" while the response is on the right.
QStringList StatusStrip::actionValues() const {
    QStringList out;
    if (!result_->error) out << QStringLiteral("example");
    if (examplesCount() > 0) out << QStringLiteral("examples");
    if (compact_) {
        out << QStringLiteral("abajo") << QStringLiteral("derecha");
    } else {
        out << (state_.zonaDe(Panel::response) == Zona::derecha ? QStringLiteral("abajo") : QStringLiteral("derecha"));
    }
    return out;
}

void StatusStrip::refresh() {
    // Tabs notify on every edit of the request; only a change the actions show rebuilds them.
    const int count = examplesCount();
    const bool right = state_.zonaDe(Panel::response) == Zona::derecha;
    // With 2 examples shown and the panel on the right, an edit that leaves both as they are ends
    // here.
    if (count == shownCount_ && right == shownRight_) return;
    rebuildActions();
    // An open dialog is brought up to date as well. The pointer is empty once its list has been
    // destroyed.
    if (examplesList_) static_cast<ExamplesList*>(examplesList_.data())->rebuild();
}

void StatusStrip::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Only crossing the limit rebuilds the buttons; resizing on one side of it leaves them alone.
    if ((e->size().width() < kCompactBelow) != compact_) rebuildActions();
}

// The strip draws nothing itself, so what lies behind it shows between its children.
void StatusStrip::paintEvent(QPaintEvent*) {}

void StatusStrip::rebuildActions() {
    if (!built_) return;
    // During a resize event width() already gives the new width, so this agrees with the test in
    // resizeEvent.
    compact_ = width() < kCompactBelow;
    // A rebuild may come from a press of one of these very buttons.
    while (QLayoutItem* item = actionsRow_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The deletion is put off because the button's own handler may still be running;
            // hiding it keeps it from showing beside its replacement.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item, which has to be deleted here. That does not delete
        // the widget.
        delete item;
    }
    // The old swap button is on its way out. In compact form the pointer stays null, as the menu
    // takes over its job.
    swap_ = nullptr;
    // Remembers what the buttons stand for, which refresh compares against. Both values are set
    // before the compact return, so the comparison holds in either form.
    shownCount_ = examplesCount();
    shownRight_ = state_.zonaDe(Panel::response) == Zona::derecha;
    if (compact_) {
        DsIconButton::Options more;
        more.tooltip = tr2(this, "More", "Más");
        auto* button = new DsIconButton(VxIcons::ellipsis_vertical(), [this]() -> QCoro::Task<void> {
            co_await openMoreMenu();
        }, more);
        button->setObjectName(QStringLiteral("moreButton"));
        actionsRow_->addWidget(button);
        return;
    }
    if (!result_->error) {
        DsIconButton::Options o;
        o.tooltip = tr2(this, "Save as example", "Guardar como ejemplo");
        auto* save = new DsIconButton(VxIcons::bookmark(), [this]() -> QCoro::Task<void> { co_await saveExample(); }, o);
        save->setObjectName(QStringLiteral("saveExample"));
        actionsRow_->addWidget(save);
    }
    if (const int count = examplesCount(); count > 0) {
        DsIconButton::Options o;
        o.tooltip = tr2(this, "Saved examples", "Ejemplos guardados");
        auto* list = new CountedIconButton(VxIcons::book(), [this] { showExamples(); }, o, count);
        list->setObjectName(QStringLiteral("showExamples"));
        actionsRow_->addWidget(list);
    }
    // Icon and tooltip show where a press will move the panel, not where it is now.
    const bool right = state_.zonaDe(Panel::response) == Zona::derecha;
    DsIconButton::Options o;
    o.tooltip = right ? tr2(this, "Response below", "Respuesta abajo")
                      : tr2(this, "Response on the right", "Respuesta a la derecha");
    swap_ = new DsIconButton(right ? VxIcons::square_split_1x2() : VxIcons::square_split_2x1(), [this] { layoutSwap(); }, o);
    swap_->setObjectName(QStringLiteral("layoutSwap"));
    actionsRow_->addWidget(swap_);
}

void StatusStrip::layoutSwap() {
    state_.moverPanel(state_.zonaDe(Panel::response) == Zona::derecha ? Zona::abajo : Zona::derecha);
}

// Builds the menu from the state at the time of the press, then waits for a choice. The divider is
// added only when an example entry stands above it.
QCoro::Task<void> StatusStrip::openMoreMenu() {
    QPointer<StatusStrip> self(this);
    std::vector<DsMenuItem> items;
    if (!result_->error)
        items.push_back(dsMenuItem(tr2(this, "Save as example", "Guardar como ejemplo"), QStringLiteral("example"),
                                   {.icon = VxIcons::bookmark()}));
    if (examplesCount() > 0)
        items.push_back(dsMenuItem(tr2(this, "Saved examples", "Ejemplos guardados"), QStringLiteral("examples"),
                                   {.icon = VxIcons::book()}));
    if (!items.empty()) items.push_back(dsMenuDivider());
    items.push_back(dsMenuItem(tr2(this, "Response below", "Respuesta abajo"), QStringLiteral("abajo"),
                               {.icon = VxIcons::square_split_1x2()}));
    items.push_back(dsMenuItem(tr2(this, "Response on the right", "Respuesta a la derecha"), QStringLiteral("derecha"),
                               {.icon = VxIcons::square_split_2x1()}));
    QWidget* anchor = actions_;
    const auto chosen = co_await showDsMenu(anchor, std::move(items), {.minWidth = 210, .maxWidth = 280});
    // The strip may have been destroyed while the menu was open, so members are reached only after
    // this check. A menu closed without a choice ends here too.
    if (!self || !chosen) co_return;
    self->runMenuValue(chosen->toString());
}

// Takes the same values that actionValues lists; an unknown one does nothing. Saving waits for a
// name, so it is spawned as a task of its own.
void StatusStrip::runMenuValue(const QString& value) {
    if (value == QLatin1String("example")) spawn(saveExample(), "save response example");
    else if (value == QLatin1String("examples")) showExamples();
    else if (value == QLatin1String("abajo")) state_.moverPanel(Zona::abajo);
    else if (value == QLatin1String("derecha")) state_.moverPanel(Zona::derecha);
}

QCoro::Task<void> StatusStrip::saveExample() {
    QPointer<StatusStrip> self(this);
    // Checked before the prompt, so nobody types a name for a response that can't be kept. The
    // limit counts UTF-16 units of the body text, not bytes.
    if (utf16Length(result_->bodyText) > static_cast<size_t>(kExampleMaxChars)) {
        toast(this, tr2(this, "The response is over 1 MB; that's too large to save as an example in the repo.",
                        "La respuesta pesa más de 1 MB; es demasiado para guardarla como ejemplo en el repo."));
        co_return;
    }
    const auto name = co_await promptText(this, tr2(this, "Example name", "Nombre del ejemplo"), QString(),
                                          statusReasonText(*result_));
    // The prompt may outlive the strip, and a cancelled prompt gives no name. A name of blanks
    // only is dropped below without a message.
    if (!self || !name) co_return;
    const QString clean = name->trimmed();
    if (clean.isEmpty()) co_return;
    self->appendExample(clean.toStdString());
}

// Returns true only when the collection was written. The record has to be in the live list before
// the save, because the whole collection is what gets saved.
bool StatusStrip::appendExample(const std::string& name) {
    auto found = state_.findRequest(tab_->collectionId, tab_->itemId);
    if (!found) {
        toast(this, tr2(this, "The request is no longer in its collection", "La request ya no está en su colección"));
        return false;
    }
    std::vector<Json>& list = found->item->responsesRaw;
    list.push_back(exampleRecord(*result_, name));
    if (Status st = state_.saveCollection(*found->collection); !st) {
        // Not written: the model keeps what is on disk, and the user hears why.
        list.pop_back();
        toast(this, tr2(this, "Couldn't save the example: ", "No se pudo guardar el ejemplo: ") +
                        QString::fromStdString(st.error()));
        return false;
    }
    // The strip may be destroyed in the course of the tab's refresh, so it is touched afterwards
    // only if it still exists. The example is saved either way.
    QPointer<StatusStrip> self(this);
    tab_->refresh();
    if (self) {
        toast(this, tr2(this, "Example saved to the collection", "Ejemplo guardado en la colección"));
        // Updates the count badge at once, and does nothing if a notification has already done so.
        refresh();
    }
    return true;
}

// The index comes from a row built earlier, so it is checked against the list as it is now; a
// request that is gone or an index out of range is ignored.
void StatusStrip::deleteExample(int index) {
    auto found = state_.findRequest(tab_->collectionId, tab_->itemId);
    if (!found) return;
    std::vector<Json>& list = found->item->responsesRaw;
    if (index < 0 || index >= static_cast<int>(list.size())) return;
    // A copy, because the erase destroys the original and a failed save must put it back in the
    // same place: deleting B from A, B, C leaves A, C, and a failure restores A, B, C.
    const Json removed = list[static_cast<size_t>(index)];
    list.erase(list.begin() + index);
    // The row goes before the save is tried. If the save fails, the second rebuild brings it back.
    if (examplesList_) static_cast<ExamplesList*>(examplesList_.data())->rebuild();
    if (Status st = state_.saveCollection(*found->collection); !st) {
        list.insert(list.begin() + index, removed);
        if (examplesList_) static_cast<ExamplesList*>(examplesList_.data())->rebuild();
        toast(this, tr2(this, "Couldn't delete the example: ", "No se pudo eliminar el ejemplo: ") +
                        QString::fromStdString(st.error()));
        return;
    }
    tab_->refresh();
}

// Gives the list a fixed height and turns off the dialog's own scrolling, since the list brings a
// scroll area with it.
DsDialog* StatusStrip::showExamples() {
    const int h = dialogH(this, 800);
    auto* list = new ExamplesList(this, h);
    examplesList_ = list;
    // The button has to exist before the dialog that takes it, so its handler gets a shared holder
    // that is filled afterwards. The guarded pointer inside turns a press after the dialog's end
    // into nothing.
    auto holder = std::make_shared<QPointer<DsDialog>>();
    auto* close = new DsButton(tr2(this, "Close", "Cerrar"), [holder] { if (*holder) (*holder)->finish(); },
                               {.variant = DsButtonVariant::secondary, .height = 34});
    close->setObjectName(QStringLiteral("closeButton"));
    auto* dialog = new DsDialog(tr2(this, "Examples · ", "Ejemplos · ") + QString::fromStdString(tab_->title()), list,
                                {close}, {.maxWidth = 700, .scrollable = false});
    dialog->setObjectName(QStringLiteral("examplesDialog"));
    *holder = dialog;
    showDialog(this, dialog);
    return dialog;
}

// --- ExamplesList ---

ExamplesList::ExamplesList(StatusStrip* strip, int bodyHeight, QWidget* parent)
    : QWidget(parent), strip_(strip), bodyHeight_(bodyHeight) {
    setObjectName(QStringLiteral("examplesList"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    setFixedHeight(bodyHeight_);
    rebuild();
}

// Reads the examples anew and makes one folding section for each. Sections are new widgets, so
// which ones were open is not carried over.
void ExamplesList::rebuild() {
    if (content_) {
        // The press that asked for this rebuild may come from inside the old content.
        content_->hide();
        // A hidden widget takes no room in a layout, so the old content need not be removed from
        // it first.
        content_->deleteLater();
    }
    sections_ = 0;
    // A strip that is gone, a request that is gone and an empty list all end in the same hint.
    const std::vector<Json>* examples = strip_ ? strip_->examples() : nullptr;
    if (!examples || examples->empty()) {
        content_ = centredHint(tr2(this, "No saved examples", "Sin ejemplos guardados"), QStringLiteral("examplesHint"));
        layout()->addWidget(content_);
        return;
    }
    QVBoxLayout* col = nullptr;
    auto* area = scrollingColumn(&col, {0, 0, 0, 0}, 4);
    // Ties the height limit of a body to the dialog: 800 gives 640, 300 would give 140 and is
    // raised to 200, and 1200 would give 1040 and is lowered to 900.
    const int boxMax = std::clamp(bodyHeight_ - 160, 200, 900);
    for (size_t i = 0; i < examples->size(); ++i) {
        const Json& ex = (*examples)[i];
        // Examples are raw JSON and may have any shape, so each field is tested before use. A
        // missing name gets the fallback title, and one that is not a string is shown as compact
        // JSON.
        const Json* name = ex.is_object() && ex.contains("name") ? &ex["name"] : nullptr;
        QString title = tr2(this, "(no name)", "(sin nombre)");
        if (name) title = QString::fromStdString(name->is_string() ? name->get<std::string>() : compactJson(*name));
        const Json code = ex.is_object() && ex.contains("code") ? ex["code"] : Json();
        // Only an integer sets the colour. A code of 404 is shown in the colour for 404; the
        // string "404" shows the same text in the colour for 0.
        const long long codeValue = code.is_number_integer() ? code.get<long long>() : 0;
        QString codeText;
        if (!code.is_null()) codeText = QString::fromStdString(code.is_string() ? code.get<std::string>() : compactJson(code));
        auto* trailing = new QWidget;
        auto* tl = new QHBoxLayout(trailing);
        tl->setContentsMargins(0, 0, 0, 0);
        tl->setSpacing(6);
        auto* codeLabel = new PanelText(codeText, uiFont(12, 700), fixedColor(httpStatusColor(codeValue)));
        codeLabel->setObjectName(QStringLiteral("exampleCode"));
        tl->addWidget(codeLabel);
        DsIconButton::Options o;
        o.tooltip = tr2(this, "Delete example", "Eliminar ejemplo");
        QPointer<StatusStrip> strip = strip_;
        // The position is stored by value and holds until the list changes. After row 1 is
        // deleted, the former row 2 is row 1, so the rows must be rebuilt to get fresh numbers.
        const int index = static_cast<int>(i);
        auto* trash = new DsIconButton(VxIcons::trash(), [strip, index] { if (strip) strip->deleteExample(index); }, o);
        trash->setObjectName(QStringLiteral("deleteExample"));
        tl->addWidget(trash);

        // A missing body counts as empty text. A string is used as it is and anything else becomes
        // compact JSON; both then go through the same formatting, so JSON kept inside a string is
        // laid out too.
        const Json body = ex.is_object() && ex.contains("body") ? ex["body"] : Json("");
        const std::string bodyText = body.is_string() ? body.get<std::string>() : compactJson(body);
        auto* view = new JsonView(QString::fromStdString(tryPrettyJsonString(bodyText)));
        view->setObjectName(QStringLiteral("exampleBody"));
        view->setMaximumHeight(boxMax);
        auto* section = new DsExpandable(title, {view}, {.trailing = trailing});
        section->setObjectName(QStringLiteral("exampleSection"));
        col->addWidget(section);
        ++sections_;
    }
    // Takes up the height left over, so that few or folded sections stay at the top.
    col->addStretch(1);
    content_ = area;
    layout()->addWidget(content_);
}

}  // namespace tolvex
