/*
 * Builds the editing view of one request tab: breadcrumbs, URL bar, a row of page pills and a
 * stack of pages, inside a frame that scrolls vertically. A click on a pill sets the index in the
 * shared tab controller; the editor answers by storing it in the tab and switching the stack,
 * while the row repaints. When the tab reports a change, the selected page, URL bar, pills,
 * breadcrumbs and pages are brought up to date in that order. The first page depends on the kind
 * of request and is replaced when that changes. The pills keep no data of their own and are
 * measured and painted from the request each time.
 */
#include "ui/request/request_editor.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "l10n/strings.h"
#include "state/app_state.h"
#include "state/keymap.h"
#include "ui/json/mono_style.h"
#include "ui/request/asserts_page.h"
#include "ui/request/auth_editor.h"
#include "ui/request/body_page.h"
#include "ui/request/grpc_mcp_pages.h"
#include "ui/request/editor_logic.h"
#include "ui/request/params_page.h"
#include "ui/request/script_doc_pages.h"
#include "ui/request/url_bar.h"
#include "ui/request/var_line_edit.h"
#include "ui/shell/shell_services.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

namespace {

// With a top of 4 and a height of 28, a pill sits centred in the 36 high row.
constexpr double kPillTop = 4;
constexpr double kPillHeight = 28;
constexpr double kPillGap = 3;

QString badgeText(int count) { return QString::number(count); }

// The text width plus 5 on either side. The font has to be the one paintEvent() uses for the
// badge, or the number no longer fits its box.
double badgeWidth(const QWidget* w, int count) {
    return QFontMetricsF(monoStyle(w, std::nullopt, 10).font).horizontalAdvance(badgeText(count)) + 10;
}

// The clickable path of the breadcrumbs: folder icon, names with chevrons, the title.
class CrumbPath : public QWidget {
public:
    CrumbPath(QStringList names, QString title, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), names_(std::move(names)), title_(std::move(title)), onClick_(std::move(onClick)) {
        setObjectName(QStringLiteral("breadcrumbPath"));
        // Makes Qt repaint the widget when the pointer enters or leaves, which the hover
        // background in paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setToolTip(tr2(this, "Show in tree", "Mostrar en el árbol"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(26);
    }
    const QStringList& names() const { return names_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Vx vx = Vx::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(vx.hover);
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        // x is the running left edge: 6 of margin, a 15 wide icon and a gap of 6 put the first
        // name at 27. The names take their full width and the title gets what is left.
        double x = 6;
        const double cy = height() / 2.0;
        paintGlyph(p, QRectF(x, cy - 7.5, 15, 15), VxIcons::folder_fill(), vx.textFaint);
        x += 15 + 6;
        const QFont f = uiFont(12);
        const QFontMetricsF fm(f);
        QColor chevron = vx.textFaint;
        chevron.setAlphaF(chevron.alphaF() * 0.6);
        for (const QString& n : names_) {
            p.setFont(f);
            p.setPen(vx.textFaint);
            p.drawText(QRectF(x, 0, fm.horizontalAdvance(n) + 1, height()), Qt::AlignVCenter, n);
            x += fm.horizontalAdvance(n) + 5;
            paintGlyph(p, QRectF(x, cy - 4.5, 9, 9), VxIcons::chevron_right(), chevron);
            x += 9 + 5;
        }
        const QFont tf = uiFont(12, 600);
        p.setFont(tf);
        p.setPen(vx.text);
        // The room left for the title is held at zero or more, since long folder names can push x
        // past the right edge.
        p.drawText(QRectF(x, 0, std::max(0.0, width() - x), height()), Qt::AlignVCenter,
                   QFontMetricsF(tf).elidedText(title_, Qt::ElideRight, std::max(0.0, width() - x)));
    }
    // Acts on release and only inside the widget, so a press can be called off by dragging away.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (rect().contains(e->position().toPoint()) && onClick_) onClick_();
    }

private:
    QStringList names_;
    QString title_;
    std::function<void()> onClick_;
};

}  // namespace

// ---- RequestTabRow ----

RequestTabRow::RequestTabRow(std::shared_ptr<RequestTab> tab, DsTabController* controller, QWidget* parent)
    : QWidget(parent), tab_(std::move(tab)), controller_(controller) {
    setObjectName(QStringLiteral("requestTabRow"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Label, count and dot are read from the request while painting, so a repaint is all that a
    // new selection or an edit needs.
    connect(controller_, &DsTabController::changed, this, [this] { update(); });
    connect(tab_.get(), &RequestTab::edited, this, [this] { update(); });
}

QString RequestTabRow::label(int index) const { return editorTabMark(tab_->request, index).label; }
int RequestTabRow::count(int index) const { return editorTabMark(tab_->request, index).count; }
bool RequestTabRow::dot(int index) const { return editorTabMark(tab_->request, index).dot; }

// The text has 11 of padding on either side; a badge and a dot add a gap of 6 each plus their own
// width. A label 40 wide with a badge 22 wide and a dot gives 40 + 22 + 6 + 22 + 6 + 6 = 102.
double RequestTabRow::pillWidth(int index) const {
    const EditorTabMark m = editorTabMark(tab_->request, index);
    // Measured in the heavier weight of the selected pill even when it is not selected, so that
    // choosing a page does not shift the pills after it.
    double w = QFontMetricsF(uiFont(12, 600)).horizontalAdvance(m.label) + 22;
    if (m.count > 0) w += 6 + badgeWidth(this, m.count);
    if (m.dot) w += 6 + 6;
    return w;
}

// Gives the pills in widget coordinates with the scroll offset already applied, for both painting
// and hit testing. Unscrolled, pills 60 and 80 wide start at 8 and at 8 + 60 + 3 = 71.
std::vector<QRectF> RequestTabRow::pillRects() const {
    std::vector<QRectF> out;
    double x = 8 - scroll_;
    for (int i = 0; i < kEditorPageCount; ++i) {
        const double w = pillWidth(i);
        out.emplace_back(x, kPillTop, w, kPillHeight);
        x += w + kPillGap;
    }
    return out;
}

// The 16 stands for a margin of 8 at both ends. wheelEvent() also uses this width to find how far
// the pills reach beyond the row.
QSize RequestTabRow::sizeHint() const {
    double w = 16;
    for (int i = 0; i < kEditorPageCount; ++i) w += pillWidth(i) + kPillGap;
    return {static_cast<int>(w), 36};
}

void RequestTabRow::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto rects = pillRects();
    const int current = controller_->index();
    for (int i = 0; i < kEditorPageCount; ++i) {
        const QRectF r = rects[i];
        const bool sel = i == current;
        if (sel) {
            p.setPen(Qt::NoPen);
            p.setBrush(vx.surfaceHighest);
            p.drawRoundedRect(r, 7, 7);
        }
        const EditorTabMark m = editorTabMark(tab_->request, i);
        const QFont f = uiFont(12, sel ? 600 : 500);
        const double textW = QFontMetricsF(f).horizontalAdvance(m.label);
        // The offsets from here on, 11 before the text and 6 before badge and dot, mirror the sums
        // in pillWidth() and must change together with them.
        double x = r.left() + 11;
        p.setFont(f);
        p.setPen(sel ? vx.text : vx.textMuted);
        p.drawText(QRectF(x, r.top(), textW + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, m.label);
        x += textW + 6;
        if (m.count > 0) {
            const double bw = badgeWidth(this, m.count);
            const QRectF badge(x, r.center().y() - 8, bw, 16);
            p.setPen(Qt::NoPen);
            p.setBrush(sel ? vx.accentTint : vx.surfaceHigh);
            p.drawRoundedRect(badge, 5, 5);
            p.setFont(monoStyle(this, std::nullopt, 10).font);
            p.setPen(sel ? primaryOf(this) : vx.textFaint);
            p.drawText(badge, Qt::AlignCenter, badgeText(m.count));
            x += bw + 6;
        }
        if (m.dot) {
            p.setPen(Qt::NoPen);
            p.setBrush(primaryOf(this));
            p.drawEllipse(QRectF(x, r.center().y() - 3, 6, 6));
        }
    }
}

// The space between two pills belongs to neither, so a release there leaves the selection alone.
void RequestTabRow::mouseReleaseEvent(QMouseEvent* e) {
    const auto rects = pillRects();
    for (int i = 0; i < kEditorPageCount; ++i)
        if (rects[i].contains(e->position())) controller_->setIndex(i);
}

void RequestTabRow::wheelEvent(QWheelEvent* e) {
    // The pills scroll sideways when they do not fit.
    const double overflow = std::max(0.0, sizeHint().width() - static_cast<double>(width()));
    // A sideways movement wins; without one, an ordinary vertical wheel moves the pills sideways.
    const double delta = e->angleDelta().x() != 0 ? e->angleDelta().x() : e->angleDelta().y();
    // One usual wheel step towards the user is a delta of -120 and moves the pills 30 to the left.
    // The limit is the overflow, so a row whose pills all fit goes back to 0.
    scroll_ = std::clamp(scroll_ - delta / 4.0, 0.0, overflow);
    update();
}

// ---- Breadcrumbs ----

std::function<void(QWidget*, std::shared_ptr<RequestTab>)> Breadcrumbs::showCodegen;
std::function<void(QWidget*, std::shared_ptr<RequestTab>)> Breadcrumbs::saveDraftFlow;

Breadcrumbs::Breadcrumbs(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent)
    : QWidget(parent), state_(state), tab_(std::move(tab)) {
    setObjectName(QStringLiteral("breadcrumbs"));
    setFixedHeight(34);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 1);
    row->setSpacing(6);
    // Folder names, the item's place and its draft state come from the workspace, so a change
    // there builds the line anew.
    connect(&state_.workspaceState(), &Observable::changed, this, &Breadcrumbs::rebuild);
    rebuild();
}

// The cast relies on rebuild() being the place that sets path_, and it always sets a CrumbPath.
QStringList Breadcrumbs::pathNames() const {
    return path_ ? static_cast<CrumbPath*>(path_)->names() : QStringList();
}

bool Breadcrumbs::hasSaveDraftButton() const { return saveDraft_ != nullptr; }

// Throws away the path and the buttons and creates them again from the current state, so nothing
// may hold on to these child widgets across a call.
void Breadcrumbs::rebuild() {
    auto* row = static_cast<QHBoxLayout*>(layout());
    // takeAt() returns null once the row is empty, which ends the loop. It also hands the layout
    // item to the caller, so the item is deleted here, apart from its widget.
    while (QLayoutItem* item = row->takeAt(0)) {
        if (item->widget()) discardWidget(item->widget());
        delete item;
    }
    QStringList names;
    const Collection* collection = state_.findCollection(tab_->collectionId);
    const Item* item = state_.findItem(tab_->collectionId, tab_->itemId);
    // When the collection or the item is not found, the names stay empty and the path shows just
    // the title.
    if (collection && item) {
        std::vector<std::string> path = state_.itemPath(*collection, *item);
        // With no path from itemPath(), one is put together from the collection's name followed by
        // the folders above the item.
        if (path.empty()) {
            path.push_back(collection->name);
            for (const Item* f : WorkspaceState::ancestorFolders(*collection, *item)) path.push_back(f->name);
        }
        for (const std::string& n : path) names << QString::fromStdString(n);
    }
    AppState* s = &state_;
    // The click handler keeps ids and looks the objects up again, because a collection or item
    // pointer taken now may no longer be valid by the time of the click.
    const std::string collectionId = tab_->collectionId, itemId = tab_->itemId;
    path_ = new CrumbPath(names, QString::fromStdString(tab_->title()),
                          [s, collectionId, itemId] {
                              // Runs in any case; revelar() below needs both lookups to succeed,
                              // so for an item that no longer exists the click ends here.
                              s->abrirPanel(Panel::colecciones);
                              const Collection* c = s->findCollection(collectionId);
                              const Item* it = s->findItem(collectionId, itemId);
                              if (c && it) s->workspaceState().revelar(*c, *it);
                          },
                          this);
    row->addWidget(path_, 1);
    // The earlier button was discarded above, and hasSaveDraftButton() reads this pointer, so it
    // is cleared before deciding whether a new button is due.
    saveDraft_ = nullptr;
    // An unset hook means no button. The hook is checked while building, so one that is set later
    // shows up at the next rebuild().
    if (state_.isDraftTab(*tab_) && saveDraftFlow) {
        std::shared_ptr<RequestTab> tab = tab_;
        saveDraft_ = new DsButton(tr2(this, "Save to collection…", "Guardar en colección…"),
                                  [this, tab] { saveDraftFlow(this, tab); },
                                  DsButton::Options{.variant = DsButtonVariant::ghost,
                                                    .icon = VxIcons::guardar_borrador(),
                                                    .height = 30},
                                  this);
        saveDraft_->setObjectName(QStringLiteral("saveDraftButton"));
        row->addWidget(saveDraft_);
    }
    if (showCodegen) {
        // The button's handler holds the tab by shared pointer, so the tab stays alive for as long
        // as the button can be clicked.
        std::shared_ptr<RequestTab> tab = tab_;
        auto* codegen = new DsIconButton(VxIcons::codegen(), [this, tab] { showCodegen(this, tab); },
                                         DsIconButton::Options{.tooltip = tr2(this, "Generate code", "Generar código"),
                                                               .iconSize = 16,
                                                               .boxSize = 26,
                                                               .color = Vx::of(this).textMuted},
                                         this);
        codegen->setObjectName(QStringLiteral("codegenButton"));
        row->addWidget(codegen);
    }
}

// The line lies in the bottom unit of height, which the row's lower margin of 1 keeps free of
// child widgets.
void Breadcrumbs::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), Vx::of(this).border);
}

// ---- RequestEditor ----

RequestEditor::RequestEditor(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent)
    : QWidget(parent), state_(state), tab_(std::move(tab)) {
    setObjectName(QStringLiteral("requestEditor"));
    tabs_ = new DsTabController(kEditorPageCount, this);
    // The stored page is restored before the changed signal is connected below, because the
    // handler uses pages_, which does not exist yet. Clamping turns a stored index outside the
    // page range into a valid one.
    tabs_->setIndex(clampEditorPage(tab_->editorSection));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The frame follows the width of the view, while its minimum height brings up the vertical
    // scroll bar once the window is too low.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll_);

    frame_ = new QWidget;
    frame_->setObjectName(QStringLiteral("requestEditorFrame"));
    frame_->setMinimumHeight(kEditorMinHeight);
    auto* col = new QVBoxLayout(frame_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    crumbs_ = new Breadcrumbs(state_, tab_, frame_);
    col->addWidget(crumbs_);
    auto* barHost = new QWidget(frame_);
    auto* barRow = new QHBoxLayout(barHost);
    barRow->setContentsMargins(kUrlBarMargin, 8, kUrlBarMargin, 6);
    urlBar_ = new UrlBar(state_, tab_, barHost);
    barRow->addWidget(urlBar_);
    col->addWidget(barHost);
    row_ = new RequestTabRow(tab_, tabs_, frame_);
    col->addWidget(row_);
    auto* divider = new QWidget(frame_);
    divider->setFixedHeight(1);
    // Without this the plain widget would not paint its Window colour and the divider would stay
    // invisible.
    divider->setAutoFillBackground(true);
    {
        QPalette p = divider->palette();
        p.setColor(QPalette::Window, Vx::of(this).border);
        divider->setPalette(p);
    }
    col->addWidget(divider);
    pages_ = new QStackedWidget(frame_);
    pages_->setObjectName(QStringLiteral("requestPages"));
    col->addWidget(pages_, 1);
    // The scroll area takes ownership of the frame, which was created without a parent; its layout
    // is complete by now.
    scroll_->setWidget(frame_);

    // Needs urlBar_ and tabs_: the first page may be connected to the URL bar, and the current
    // page is taken from the controller.
    rebuildPages();
    connect(tabs_, &DsTabController::changed, this, [this](int index) {
        tab_->editorSection = index;  // remembered, not saved
        pages_->setCurrentIndex(index);
    });
    connect(tab_.get(), &Observable::changed, this, &RequestEditor::onTabChanged);
    // The query rows and path variables catch up once the URL field is left.
    connect(urlBar_->field(), &VarLineEdit::focusChanged, this, [this](bool in) {
        // Runs when the focus leaves the field. A disposed tab is skipped because its pages have
        // nothing left to follow.
        if (!in && !tab_->disposed()) syncPages();
    });
}

RequestEditor::~RequestEditor() = default;

QWidget* RequestEditor::currentPage() const { return pages_->currentWidget(); }
QWidget* RequestEditor::page(int index) const { return pages_->widget(index); }

// Pages are added in index order, so that a position in the stack equals the controller's index;
// the rest of the editor depends on this.
void RequestEditor::rebuildPages() {
    while (pages_->count() > 0) {
        QWidget* w = pages_->widget(0);
        // Taking a page out of the stack does not delete it, hence the separate discard. The next
        // page then moves to position 0, where the loop picks it up.
        pages_->removeWidget(w);
        discardWidget(w);
    }
    for (int i = 0; i < kEditorPageCount; ++i) pages_->addWidget(makePage(i));
    pages_->setCurrentIndex(tabs_->index());
}

// Creates the page for an index without a parent; the caller must put it in the stack, which then
// owns it.
QWidget* RequestEditor::makePage(int index) {
    const EditorTabMark m = editorTabMark(tab_->request, index);
    QWidget* page = nullptr;
    switch (index) {
    case 0:
        // The kind is read from the two optional parts of the request: neither gives the parameter
        // page, and if both were set, gRPC would win.
        if (!tab_->request.grpc && !tab_->request.mcp) {
            auto* params = new ParamsPage(state_, tab_);
            // Rows edited on this page change the URL in the request, and the bar has to show the
            // new text.
            connect(params, &ParamsPage::urlRebuilt, urlBar_, &UrlBar::sync);
            page = params;
        } else if (tab_->request.grpc) {
            page = new GrpcPage(state_, tab_);
        } else {
            page = new McpPage(state_, tab_);
        }
        break;
    case 1: page = new AuthPage(state_, tab_); break;
    case 2: page = new HeadersPage(state_, tab_); break;
    case 3: page = new BodyPage(state_, tab_); break;
    case 4: page = new AssertsPage(state_, tab_); break;
    case 5: page = new ScriptsPage(state_, tab_); break;
    case 6: page = new DocsPage(state_, tab_); break;
    default: break;
    }
    // A page that is not built yet says so under its own name.
    if (!page)
        page = shellPlaceholder(QString(),
                                m.label + QStringLiteral(" — ") +
                                    QString::fromUtf8(str()->pick("not available yet", "aún no disponible")),
                                true);
    // Replaces the name the page gave itself. For the first page it also records the kind it was
    // built for, which syncPages() compares with the current label.
    page->setObjectName(QStringLiteral("requestPage-") + m.label);
    return page;
}

void RequestEditor::syncPages() {
    // The first page follows the kind of request; every page follows the request's data while
    // keeping its own state (focus, cursor, an unsaved edit).
    if (pages_->widget(0)->objectName() != QStringLiteral("requestPage-") + editorTabMark(tab_->request, 0).label) {
        // The new page goes in at 0 and pushes the old one to 1, from where it is removed. Both
        // steps can move the stack's current index, so it is set again from the controller
        // afterwards.
        QWidget* old = pages_->widget(0);
        pages_->insertWidget(0, makePage(0));
        pages_->removeWidget(old);
        discardWidget(old);
        pages_->setCurrentIndex(tabs_->index());
    }
    // The cast passes over placeholders, which have nothing to sync. Hidden pages are synced too,
    // so they are up to date when selected.
    for (int i = 0; i < pages_->count(); ++i)
        if (auto* page = qobject_cast<RequestPage*>(pages_->widget(i))) page->sync();
}

void RequestEditor::onTabChanged() {
    if (tab_->disposed()) return;
    // Another request tab's stored page may have been given to this view; follow it at once.
    const int want = clampEditorPage(tab_->editorSection);
    // Setting the index runs the changed handler, which stores the same value and switches the
    // stack. That handler writes the tab's field without reporting a change, so this does not
    // loop.
    if (tabs_->index() != want) tabs_->setIndex(want);
    urlBar_->sync();
    row_->update();
    // The title or the draft state may be what changed, and both are read only during a rebuild.
    crumbs_->rebuild();
    syncPages();
}

}  // namespace tolvex
