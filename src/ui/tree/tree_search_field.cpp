/*
 * Runs the search box above the tree: it turns typing into a delayed change of the workspace's
 * tree query and opens the first hit on Enter. Each edit restarts a timer, and whichever comes
 * first, the timer, Enter or the clear button, writes the query to the state. The state's change
 * signal comes back to refresh the two inner buttons and to take the focus. The text itself is
 * read from the state only at construction.
 */
#include "ui/tree/tree_search_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>

#include <exception>

#include "state/app_state.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/tree/tree_rows.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

namespace {
// Side of each square button inside the field; margins and placement are both computed from it.
constexpr int kButtonBox = 24;
}

TreeSearchField::TreeSearchField(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("treeSearchField"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 6);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("treeSearch"));
    field_->setFixedHeight(kHeight);
    // The theme's input padding is meant for taller fields: here it would leave the text less
    // height than a line and cut the placeholder at its baseline. The text centres itself.
    field_->setStyleSheet(QStringLiteral("QLineEdit { padding-top: 0px; padding-bottom: 0px; }"));
    field_->setFont(uiFont(13));
    field_->setPlaceholderText(tr2(this, "Search   (Ctrl+F)", "Buscar   (Ctrl+F)"));
    field_->addAction(glyphIcon(VxIcons::search(), 16, outlineOf(this)), QLineEdit::LeadingPosition);
    // The buttons are children of the line edit and in no layout, so its resize events have to be
    // watched to keep them at the right edge.
    field_->installEventFilter(this);
    row->addWidget(field_);

    clear_ = new DsIconButton(VxIcons::xmark(), [this] { clear(); },
                              {.tooltip = {}, .iconSize = 13, .boxSize = kButtonBox}, field_);
    clear_->setObjectName(QStringLiteral("treeSearchClear"));
    deep_ = new DsIconButton(VxIcons::doc_text_search(), [this] { state_.workspaceState().setDeepSearch(!state_.workspaceState().deepSearch()); },
                             {.tooltip = {}, .iconSize = 14, .boxSize = kButtonBox}, field_);
    deep_->setObjectName(QStringLiteral("treeSearchDeep"));
    // Keeps typed text out from under the buttons: 2 * 24 + 4 = 52 pixels on the right.
    field_->setTextMargins(0, 0, 2 * kButtonBox + 4, 0);

    // Attaching: the field shows the filter in force, and only Ctrl+F presses from now on focus it.
    syncing_ = true;
    // syncing_ stops this setText from being taken for typing, which would start the timer and
    // write the same filter back.
    field_->setText(QString::fromStdString(state_.workspaceState().treeQuery()));
    syncing_ = false;
    lastFocus_ = state_.workspaceState().focusTreeSearch();

    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!syncing_) onChanged(text);
    });
    // The flush has to come first, because openFirstMatch searches with the query held by the
    // state, not with the field's text.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        flushQuery();
        openFirstMatch();
    });
    connect(&state_.workspaceState(), &Observable::changed, this, &TreeSearchField::onStateChanged);
    // Comes last because it uses both buttons, and gives them their first visibility, tooltip and
    // position.
    refreshButtons();
}

TreeSearchField::~TreeSearchField() = default;

void TreeSearchField::onChanged(const QString& text) {
    // Drops the wait begun by the previous edit. With "a" typed and "ab" 100 ms later, only "ab"
    // reaches the state, 250 ms after the first key.
    timer_.reset();
    // The guarded pointer turns null when the widget is destroyed, so a late callback does
    // nothing.
    QPointer<TreeSearchField> self(this);
    timer_ = Clock::instance().singleShot(kQuietMs, [self, text = text.toStdString()] {
        if (self) self->state_.workspaceState().setTreeQuery(text);
    });
    refreshButtons();
}

void TreeSearchField::flushQuery() {
    timer_.reset();
    const std::string text = field_->text().toStdString();
    // An unchanged text is not set again, which spares the state a needless update.
    if (text != state_.workspaceState().treeQuery()) state_.workspaceState().setTreeQuery(text);
}

void TreeSearchField::openFirstMatch() {
    const std::vector<Collection>& all = state_.collections();
    const std::optional<TreeHit> hit = firstMatchingRequest(all, state_.workspaceState(), state_.workspaceState().treeQuery());
    if (!hit) return;
    // The hit carries only ids, so both the collection and the item are looked up again, and
    // either one missing ends the call quietly.
    Collection* c = state_.collectionById(hit->collectionId);
    const Item* item = c ? c->findItem(hit->itemId) : nullptr;
    if (!item) return;
    state_.openRequest(*c, *item);
}

void TreeSearchField::clear() {
    // A pending timer still holds the old text and would bring the filter back after it was
    // cleared.
    timer_.reset();
    syncing_ = true;
    field_->clear();
    syncing_ = false;
    // Set directly because syncing_ has muted the textChanged handler, so the tree is unfiltered
    // without the quiet time.
    state_.workspaceState().setTreeQuery("");
    refreshButtons();
}

void TreeSearchField::onStateChanged() {
    refreshButtons();
    const int tick = state_.workspaceState().focusTreeSearch();
    // The state signals many kinds of change; only a tick that differs from the last one seen is a
    // new request for focus. Without this test any change would pull the focus here and select the
    // text.
    if (tick == lastFocus_) return;
    lastFocus_ = tick;
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

void TreeSearchField::refreshButtons() {
    clear_->setVisible(!field_->text().isEmpty());
    const bool deep = state_.workspaceState().deepSearch();
    // Works on a copy of the current options, so icon and box size stay as they were built.
    auto o = deep_->options();
    o.active = deep;
    o.tooltip = deep ? tr2(this, "Deep search ACTIVE (headers, body, scripts)",
                           "Búsqueda profunda ACTIVA (headers, body, scripts)")
                     : tr2(this, "Also search headers, body, and scripts", "Buscar también en headers, body y scripts");
    deep_->setOptions(o);
    deep_->setToolTip(o.tooltip);
    placeButtons();
}

void TreeSearchField::placeButtons() {
    // At height 30 the buttons start at y = 3. In a field 200 wide, `right` is 197, the deep
    // toggle starts at 173 and the clear button at 149.
    const int y = (field_->height() - kButtonBox) / 2;
    const int right = field_->width() - 3;
    deep_->setGeometry(right - kButtonBox, y, kButtonBox, kButtonBox);
    clear_->setGeometry(right - 2 * kButtonBox, y, kButtonBox, kButtonBox);
}

bool TreeSearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::Resize) placeButtons();
    // The event is only observed: it goes on to the base class, so the line edit still handles its
    // own resize.
    return QWidget::eventFilter(watched, event);
}

}  // namespace tolvex
