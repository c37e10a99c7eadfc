/*
 * Shows a request's two scripts and its documentation, and writes edits back through the tab.
 * Script text goes into the request at each change, while documentation is typed into a draft on
 * the tab and reaches the request only on save. Each page remembers the text it last showed
 * (`seen_`, `shownDescription_`), and `sync()` rebuilds only when the request differs from it, so
 * a page's own edits do not reset its view. What must outlive a page, the chosen script and an
 * unsaved draft, is kept on the tab.
 */
#include "ui/request/script_doc_pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/text_util.h"
#include "state/app_state.h"
#include "state/request_tab.h"
#include "ui/json/mono_style.h"
#include "ui/request/tag_chips.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/code_pane.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/markdown_view.h"
#include "ui/widgets/row_views.h"

namespace tolvex {

namespace {

constexpr int kSegmentsWidth = 264;
constexpr double kSegmentsHeight = 28;

}  // namespace

// ---- ScriptsPage ----

ScriptsPage::ScriptsPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent)
    : RequestPage(state, std::move(tab), parent) {
    setObjectName(QStringLiteral("scriptsPage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* tools = new QWidget(this);
    auto* row = new QHBoxLayout(tools);
    row->setContentsMargins(10, 6, 10, 6);
    auto* seg = new DsSegmented<int>({{0, QStringLiteral("Pre-request"), {}}, {1, QStringLiteral("Post-response"), {}}},
                                     tab_->scriptSection, [this](const int& v) { chooseScript(v); }, kSegmentsHeight,
                                     tools);
    seg->setFixedWidth(kSegmentsWidth);
    seg->setObjectName(QStringLiteral("scriptSegments"));
    segments_ = seg;
    row->addWidget(segments_);
    row->addStretch(1);
    col->addWidget(tools);
    col->addWidget(new DsDivider(this));
    // Keeps the pane's place in the column, so `buildPane()` can swap the pane without touching
    // the tools above it.
    paneHost_ = new QWidget(this);
    paneHost_->setLayout(new QVBoxLayout);
    paneHost_->layout()->setContentsMargins(0, 0, 0, 0);
    col->addWidget(paneHost_, 1);
    buildPane();
}

// The section is stored first, since `sync()` reads it back from the tab to decide which script to
// show. If `refresh()` already led to a sync, the second one finds nothing changed and keeps the
// pane.
void ScriptsPage::chooseScript(int which) {
    // What is shown is not an edit of the request.
    tab_->scriptSection = which;
    static_cast<DsSegmented<int>*>(segments_)->setValue(which);
    tab_->refresh();
    sync();
}

// Replaces the pane instead of changing its text, because the hint, the object name and the field
// written to all depend on the section. The first call comes from the constructor, with `pane_`
// still null.
void ScriptsPage::buildPane() {
    discardWidget(pane_);
    shownPre_ = tab_->scriptSection == 0;
    // Captured by the callback below, so a pane keeps writing to the script it was built for,
    // whatever section the tab holds later.
    std::string RequestData::*field = shownPre_ ? &RequestData::preRequest : &RequestData::test;
    seen_ = tab_->request.*field;
    QPointer<ScriptsPage> self(this);
    CodePaneInputs in;
    in.text = QString::fromStdString(seen_);
    in.language = "javascript";
    in.hint = shownPre_ ? QStringLiteral("// pre-request: vx.environment.set(\"x\", ...)")
                        : QStringLiteral("// tests: vx.test(\"ok\", () => vx.response.to.have.status(200));");
    in.onTextChange = [self, field](const QString& text) {
        if (!self) return;
        // Recorded before `markDirty()`: a sync set off by that call then finds the request equal
        // to `seen_` and does not replace the pane during typing.
        self->seen_ = text.toStdString();
        self->tab_->request.*field = self->seen_;
        self->tab_->markDirty();
    };
    in.suggest = varSuggestFor(state_, tab_);
    in.lineNumbers = true;
    in.services = codePaneServicesFor(this, state_, tab_);
    pane_ = new CodePane(std::move(in), paneHost_);
    pane_->setObjectName(shownPre_ ? QStringLiteral("preRequestPane") : QStringLiteral("testPane"));
    paneHost_->layout()->addWidget(pane_);
}

// Rebuilds when the section or the text differs from what the pane holds. With `seen_` at "a", a
// restored request holding "b" gives a new pane, while "a" again leaves the pane alone. A section
// other than 0 counts as post-response.
void ScriptsPage::sync() {
    static_cast<DsSegmented<int>*>(segments_)->setValue(tab_->scriptSection);
    const bool pre = tab_->scriptSection == 0;
    const std::string& shown = pre ? tab_->request.preRequest : tab_->request.test;
    if (pre != shownPre_ || shown != seen_) buildPane();
}

// ---- DocsPage ----

DocsPage::DocsPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent)
    : RequestPage(state, std::move(tab), parent) {
    setObjectName(QStringLiteral("docsPage"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName(QStringLiteral("docsEditor"));
    edit_->hide();
    connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
        // An unsaved edit lives in the tab, so it outlives this page.
        if (look_ == Look::editing) tab_->docsDraft = edit_->toPlainText().toStdString();
    });
    std::weak_ptr<RequestTab> weak = tab_;
    tags_ = new TagChipsRow([this] { return itemTags(); },
                            [weak] {
                                if (auto t = weak.lock()) t->markDirty();
                            },
                            this);
    // A draft left by an earlier page reopens the editor. `look_` is still `empty` when the text
    // is set, so the handler above does not write the draft while it is being read.
    if (tab_->docsDraft) {
        edit_->setPlainText(QString::fromStdString(*tab_->docsDraft));
        look_ = Look::editing;
    } else {
        look_ = isBlank(tab_->request.description) ? Look::empty : Look::viewing;
    }
    rebuild();
}

// The tags belong to the item stored in the collection, not to the tab's copy of the request. Use
// the pointer at once and do not keep it, since a change to the collection can move or remove the
// item. Null when the collection or the item is not found.
std::vector<std::string>* DocsPage::itemTags() const {
    Collection* c = state_.collectionById(tab_->collectionId);
    Item* item = c ? c->findItem(tab_->itemId) : nullptr;
    return item ? &item->tags : nullptr;
}

// From the other two looks, the text is set before `look_` becomes `editing`, so the handler stays
// silent and the draft is set here. It thus exists before the first keystroke, and a page made
// anew still opens in the editor. Focus comes last because `rebuild()` hides the field and shows
// it again.
void DocsPage::startEdit() {
    edit_->setPlainText(QString::fromStdString(tab_->request.description));
    tab_->docsDraft = tab_->request.description;
    look_ = Look::editing;
    rebuild();
    edit_->setFocus(Qt::OtherFocusReason);
}

// The look follows the new description, so saving only spaces gives the empty look although the
// text is stored. `rebuild()` runs before `markDirty()` so that `shownDescription_` is current if
// that call leads to a sync.
void DocsPage::save() {
    tab_->request.description = edit_->toPlainText().toStdString();  // as typed, not trimmed
    tab_->docsDraft.reset();
    look_ = isBlank(tab_->request.description) ? Look::empty : Look::viewing;
    rebuild();
    tab_->markDirty();
}

void DocsPage::cancel() {
    edit_->setPlainText(QString::fromStdString(tab_->request.description));
    // Must follow `setPlainText()`: `look_` is still `editing` there, so a text change writes the
    // draft again, and a leftover draft would reopen the editor on the next page.
    tab_->docsDraft.reset();
    look_ = isBlank(tab_->request.description) ? Look::empty : Look::viewing;
    rebuild();
}

// Tags are refreshed in every look. A description changed elsewhere is not shown during editing,
// so the typed text stays. In the other looks an unchanged description leaves the views, and their
// scroll position, as they are.
void DocsPage::sync() {
    tags_->refresh();
    if (look_ == Look::editing) return;
    if (tab_->request.description == shownDescription_) return;
    look_ = isBlank(tab_->request.description) ? Look::empty : Look::viewing;
    rebuild();
}

void DocsPage::rebuild() {
    // The field and the tags outlive the views around them.
    for (QWidget* kept : {static_cast<QWidget*>(edit_), static_cast<QWidget*>(tags_)}) {
        kept->hide();
        kept->setParent(this);
    }
    // Runs after the two kept widgets are back under the page, as the boxes that held them are
    // cleared away here.
    clearLayout(column_, {edit_, tags_});
    shownDescription_ = tab_->request.description;
    const Vx vx = Vx::of(this);
    const auto tagsBox = [this] {
        auto* host = new QWidget(this);
        auto* l = new QVBoxLayout(host);
        l->setContentsMargins(16, 8, 16, 8);
        tags_->setParent(host);
        l->addWidget(tags_);
        // `setParent()` hides a widget, so it has to be shown again.
        tags_->show();
        return host;
    };

    // This look has no header, so neither title nor Edit button; the two stretches centre the rest
    // in the space below the tags.
    if (look_ == Look::empty) {
        edit_->hide();
        column_->addWidget(tagsBox());
        column_->addStretch(1);
        QColor faint = vx.textMuted;
        faint.setAlphaF(faint.alphaF() * 0.5);
        auto* icon = new QLabel(this);
        icon->setPixmap(glyphPixmap(VxIcons::doc_text(), 40, faint, devicePixelRatioF()));
        icon->setFixedSize(40, 40);
        column_->addWidget(icon, 0, Qt::AlignHCenter);
        column_->addSpacing(10);
        QWidget* empty = pageNote(tr2(this, "No documentation yet", "Sin documentación todavía"), 13, this);
        empty->setObjectName(QStringLiteral("docsEmptyText"));
        column_->addWidget(empty, 0, Qt::AlignHCenter);
        column_->addSpacing(12);
        auto* write = new DsButton(tr2(this, "Write documentation", "Escribir documentación"), [this] { startEdit(); },
                                   {.variant = DsButtonVariant::secondary, .icon = VxIcons::pencil(), .height = 34},
                                   this);
        write->setObjectName(QStringLiteral("docsWrite"));
        column_->addWidget(write, 0, Qt::AlignHCenter);
        column_->addStretch(1);
        return;
    }

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 12, 0);
    row->setSpacing(8);
    auto* title = new DsLabel(QString::fromStdString(tab_->title()), 15, 700,
                              [](const QWidget* w) { return Vx::of(w).text; }, header);
    title->setObjectName(QStringLiteral("docsTitle"));
    row->addWidget(title, 1);
    if (look_ == Look::editing) {
        auto* cancelButton = new DsButton(tr2(this, "Cancel", "Cancelar"), [this] { cancel(); },
                                          {.variant = DsButtonVariant::secondary, .height = 34}, header);
        cancelButton->setObjectName(QStringLiteral("docsCancel"));
        auto* saveButton = new DsButton(tr2(this, "Save", "Guardar"), [this] { save(); },
                                        {.variant = DsButtonVariant::primary, .icon = VxIcons::checkmark(), .height = 34},
                                        header);
        saveButton->setObjectName(QStringLiteral("docsSave"));
        row->addWidget(cancelButton);
        row->addWidget(saveButton);
    } else {
        auto* editButton = new DsButton(tr2(this, "Edit", "Editar"), [this] { startEdit(); },
                                        {.variant = DsButtonVariant::ghost, .icon = VxIcons::pencil(), .height = 30},
                                        header);
        editButton->setObjectName(QStringLiteral("docsEdit"));
        row->addWidget(editButton);
    }
    column_->addWidget(header);
    column_->addWidget(tagsBox());
    column_->addWidget(new DsDivider(this));

    if (look_ == Look::editing) {
        auto* body = new QWidget(this);
        auto* box = new QVBoxLayout(body);
        box->setContentsMargins(12, 12, 12, 12);
        edit_->setParent(body);
        edit_->setPlaceholderText(tr2(this, "# Title\n\nSupports **markdown**: lists, `code`, links…",
                                      "# Título\n\nSoporta **markdown**: listas, `código`, enlaces…"));
        edit_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; padding: 6px; }")
                                 .arg(outlineOf(this).name()));
        // After the style sheet, which would otherwise put the interface font back.
        edit_->setFont(monoStyle(this, std::nullopt, 13).font);
        box->addWidget(edit_);
        edit_->show();
        column_->addWidget(body, 1);
        return;
    }
    edit_->hide();
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("docsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* holder = new QWidget(scroll);
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(20, 16, 20, 24);
    // Trimmed for display only; the request keeps the text as typed.
    auto* view = new MarkdownView(QString::fromStdString(trimmed(tab_->request.description)), holder);
    view->setObjectName(QStringLiteral("docsMarkdown"));
    box->addWidget(view);
    box->addStretch(1);
    scroll->setWidget(holder);
    transparentScroll(scroll);
    column_->addWidget(scroll, 1);
}

}  // namespace tolvex
