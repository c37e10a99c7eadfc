/*
 * Gives the request pages their common layout and connects their code panes to variable completion
 * and value cards. The returned callbacks outlive the calls that make them, so those that need the
 * tab hold it weakly and yield nothing once it is gone. They keep the application state as a plain
 * pointer, so it must outlive them. The collection is looked up by id at each call, which follows
 * a tab whose collection changes.
 */
#include "ui/request/request_page.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "state/app_state.h"
#include "state/request_tab.h"
#include "ui/request/var_value_card.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

namespace {
constexpr int kPagePadding = 14;
}  // namespace

RequestPage::RequestPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent)
    : QWidget(parent), state_(state), tab_(std::move(tab)) {}

QVBoxLayout* scrollingColumn(QWidget* page, QScrollArea** scrollOut) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content take the viewport's width; with the horizontal bar off, anything still
    // wider is cut off with no bar to reach it.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(kPagePadding, 10, kPagePadding, kPagePadding);
    col->setSpacing(0);
    scroll->setWidget(content);
    transparentScroll(scroll);
    outer->addWidget(scroll);
    if (scrollOut) *scrollOut = scroll;
    return col;
}

QLabel* pageLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

QWidget* pageNote(const QString& text, double px, QWidget* parent, double opacity) {
    QColor c = Vx::of(parent).textMuted;
    // Scales the theme colour's own alpha instead of replacing it: alpha 0.8 at opacity 0.5 gives
    // 0.4.
    c.setAlphaF(c.alphaF() * opacity);
    return pageLabel(text, uiFont(px), c, parent);
}

std::function<std::vector<VarSuggestion>(const std::string&)> varSuggestFor(AppState& state,
                                                                            std::shared_ptr<RequestTab> tab) {
    AppState* s = &state;
    std::weak_ptr<RequestTab> weak = tab;
    return [s, weak](const std::string& query) -> std::vector<VarSuggestion> {
        const auto t = weak.lock();
        if (!t) return {};
        return s->varSuggestions(s->collectionById(t->collectionId), query);
    };
}

CodePaneServices codePaneServicesFor(QWidget* owner, AppState& state, std::shared_ptr<RequestTab> tab) {
    AppState* s = &state;
    std::weak_ptr<RequestTab> weak = tab;
    // The owner can be destroyed before the tab, so the card is shown only while both exist.
    QPointer<QWidget> guard(owner);
    CodePaneServices out;
    out.hasActiveCollection = [s, weak] {
        const auto t = weak.lock();
        return t && s->collectionById(t->collectionId) != nullptr;
    };
    out.showValueCard = [weak, guard](const std::string& name, const QRect& anchor) {
        const auto t = weak.lock();
        if (t && guard) VarValueCard::show(anchor, t->collectionId, guard, name);
    };
    out.scheduleHideValueCard = [] { VarValueCard::scheduleHide(); };
    return out;
}

}  // namespace tolvex
