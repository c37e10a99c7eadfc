/*
 * Shows a searchable list of commands as an overlay and runs the chosen one. Sections come from
 * the app state, are filtered by the query and flattened by refresh() into rows (titles and
 * entries, as drawn) and entries (what can be selected); the inner list widget reads both to
 * measure, paint and hit-test. Keys reach the selection through an event filter on the query
 * field, clicks through the list, and both end in runSelected(), which closes the overlay before
 * the command runs. showCommandPalette() holds an open flag for as long as its coroutine awaits
 * the overlay's result.
 */
#include "ui/shell/command_palette.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

#include "core/spawn.h"
#include "services/mock/mock_service.h"
#include "state/app_state.h"
#include "ui/app_scope.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/json/mono_style.h"
#include "ui/response/panel_widgets.h"
#include "ui/shell/shell.h"
#include "ui/shell/shell_actions.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/shared_views.h"

namespace tolvex {

namespace {

// One flag for the whole process, not one per window: a palette open over one window blocks a
// second one over another.
bool paletteIsOpen = false;

// The small key cap that tells how to close the palette.
class KeyCap : public QWidget {
public:
    KeyCap(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {}
    QSize sizeHint() const override {
        // Measured with the same font that paintEvent uses; the extra 12 and 4 leave 6 pixels at
        // each side and 2 above and below the text.
        const QFontMetrics fm(monoStyle(this, std::nullopt, 11).font);
        return {fm.horizontalAdvance(text_) + 12, fm.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Vx vx = Vx::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(vx.border, 1));
        p.setBrush(vx.surface);
        // Half a pixel inwards, so the one pixel wide pen lies inside the widget instead of being
        // cut at its edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        p.setFont(monoStyle(this, std::nullopt, 11).font);
        p.setPen(vx.textFaint);
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

// The shell that opened the palette: the view's own shell, or the one inside a root view.
Shell* shellFor(QWidget* context) {
    // The descendants are searched only when shellOf gives no Shell. A null result is allowed:
    // showCommandPalette then uses the context itself and the default services.
    if (auto* shell = qobject_cast<Shell*>(shellOf(context))) return shell;
    return context ? context->findChild<Shell*>() : nullptr;
}

}  // namespace

// The rows of the palette, painted; a click selects an entry and runs it.
class PaletteList : public QWidget {
public:
    explicit PaletteList(CommandPalette* palette) : QWidget(palette), palette_(palette) {
        setMouseTracking(true);
        setCursor(Qt::PointingHandCursor);
    }
    int contentHeight() const {
        // One title and three entries give 16 + 26 + 3 * 34 = 144. rowAt, paintEvent and
        // offsetOfSelected walk the rows with the same inset and heights, so a new row kind must
        // be added to all four.
        int h = 2 * CommandPalette::kInset;
        for (const auto& row : palette_->rows())
            h += row.entry < 0 ? CommandPalette::kTitleRow : CommandPalette::kEntryRow;
        return h;
    }
    QSize sizeHint() const override { return {400, contentHeight()}; }
    // The row under a point, as an index into rows(); -1 for none.
    int rowAt(QPoint pos) const {
        // Only the height of the point counts. With a title followed by an entry, the title covers
        // y 8 to 33 and the entry 34 to 67, so y = 40 gives row 1; the inset above the first row
        // gives -1.
        int y = CommandPalette::kInset;
        const auto& rows = palette_->rows();
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            const int h = rows[i].entry < 0 ? CommandPalette::kTitleRow : CommandPalette::kEntryRow;
            if (pos.y() >= y && pos.y() < y + h) return i;
            y += h;
        }
        return -1;
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        const int row = rowAt(e->position().toPoint());
        if (row < 0 || e->button() != Qt::LeftButton) return;
        // A row index is not an entry index, because titles take up rows too. A title carries -1
        // and ignores the click.
        const int entry = palette_->rows()[static_cast<size_t>(row)].entry;
        if (entry < 0) return;
        palette_->select(entry);
        // Must stay the last statement: it closes the palette this list belongs to, so no member
        // may be touched after it.
        palette_->runSelected();
    }
    void paintEvent(QPaintEvent*) override {
        const Vx vx = Vx::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int inset = CommandPalette::kInset;
        const int w = width() - 2 * inset;
        int y = inset;
        const QFont titleFont = [this] {
            QFont f = uiFont(10, 600);
            f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
            return f;
        }();
        const QFont labelFont = uiFont(13);
        const QFont hintFont = monoStyle(this, std::nullopt, 11).font;
        for (const auto& row : palette_->rows()) {
            if (row.entry < 0) {
                p.setFont(titleFont);
                p.setPen(vx.textFaint);
                drawElided(p, QRectF(inset + 10, y + 8, w - 20, CommandPalette::kTitleRow - 8), row.title);
                y += CommandPalette::kTitleRow;
                continue;
            }
            const PaletteCmd& cmd = *palette_->entries()[static_cast<size_t>(row.entry)];
            const QRectF r(inset, y, w, CommandPalette::kEntryRow);
            if (row.entry == palette_->selected()) {
                p.setPen(Qt::NoPen);
                p.setBrush(vx.accentTint);
                p.drawRoundedRect(r, 8, 8);
            }
            // The slot is 46 wide for a method badge and for an icon alike, so the labels of both
            // kinds start at the same x.
            const QRectF slot(r.left() + 8, r.top(), 46, r.height());
            if (cmd.method) {
                MethodBadge::paint(p, slot, *cmd.method, 10, this);
            } else {
                paintGlyph(p, QRectF(slot.left() + 2, r.center().y() - 7.5, 15, 15), cmd.icon, vx.textMuted);
            }
            // The right limit of the label. A hint moves it left by its own width plus a gap of
            // 12.
            double right = r.right() - 12;
            if (!cmd.hint.isEmpty()) {
                p.setFont(hintFont);
                // A long hint is held to 45% of the row so the label keeps its share: with w =
                // 600, a hint that needs 300 gets 270 and is elided.
                const double hw = std::min<double>(QFontMetricsF(hintFont).horizontalAdvance(cmd.hint) + 2, w * 0.45);
                p.setPen(vx.textFaint);
                drawElided(p, QRectF(right - hw, r.top(), hw, r.height()), cmd.hint, Qt::AlignRight | Qt::AlignVCenter);
                right -= hw + 12;
            }
            p.setFont(labelFont);
            p.setPen(vx.text);
            drawElided(p, QRectF(slot.right() + 4, r.top(), right - slot.right() - 4, r.height()), cmd.label);
            y += CommandPalette::kEntryRow;
        }
    }

private:
    // Kept apart from the parent link, since the scroll area reparents the list to its viewport.
    CommandPalette* palette_;
};

CommandPalette::CommandPalette(AppState& state, ShellServices services, QWidget* caller, QWidget* parent)
    : QWidget(parent), state_(state), services_(std::move(services)), caller_(caller) {
    setObjectName(QStringLiteral("commandPalette"));
    auto* col = new QVBoxLayout(this);
    // One pixel on each side is left for the border that paintEvent draws; heightForWidth counts
    // it as 2.
    col->setContentsMargins(1, 1, 1, 1);
    col->setSpacing(0);

    header_ = new QWidget(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(16, 12, 14, 12);
    row->setSpacing(10);
    row->addWidget(new GlyphLabel(VxIcons::search(), 18, mutedColor(), header_));
    query_ = new QLineEdit(header_);
    query_->setObjectName(QStringLiteral("paletteQuery"));
    query_->setFrame(false);
    query_->setFont(uiFont(15));
    query_->setPlaceholderText(
        tr2(caller, "Type a command or search for a request…", "Escribe un comando o busca una request…"));
    query_->setAttribute(Qt::WA_MacShowFocusRect, false);
    query_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // The field keeps the focus all the time, so the arrow and Enter keys have to be taken from it
    // before it handles them.
    query_->installEventFilter(this);
    row->addWidget(query_, 1);
    row->addWidget(new KeyCap(QStringLiteral("esc"), header_), 0, Qt::AlignVCenter);
    col->addWidget(header_);
    col->addWidget(new DsDivider(this));

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new PaletteList(this);
    scroll_->setWidget(list_);
    transparentScroll(scroll_);
    col->addWidget(scroll_, 1);
    noResults_ = new QLabel(tr2(caller, "No results", "Sin resultados"), this);
    noResults_->setObjectName(QStringLiteral("paletteNoResults"));
    noResults_->setAlignment(Qt::AlignCenter);
    noResults_->setFont(uiFont(13));
    noResults_->setMinimumHeight(72);
    QPalette np = noResults_->palette();
    np.setColor(QPalette::WindowText, Vx::of(this).textMuted);
    noResults_->setPalette(np);
    // Shares the space with the scroll area; refresh() shows exactly one of the two.
    col->addWidget(noResults_, 1);

    scrollAnim_ = std::make_unique<QVariantAnimation>();
    scrollAnim_->setDuration(kScrollMs);
    scrollAnim_->setEasingCurve(QEasingCurve::OutCubic);
    connect(scrollAnim_.get(), &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { scroll_->verticalScrollBar()->setValue(v.toInt()); });

    connect(query_, &QLineEdit::textChanged, this, [this] {
        // refresh() merely keeps the selection in range, so going back to the first match has to
        // happen here. The rebuild is immediate, not scheduled, so Enter right after typing acts
        // on the new matches.
        selected_ = 0;
        refresh();
        scroll_->verticalScrollBar()->setValue(0);
    });
    // The entries follow the state while the palette is open (tabs, environments, servers).
    for (Observable* source : {static_cast<Observable*>(&state_), static_cast<Observable*>(&state_.tabsState()),
                               static_cast<Observable*>(&state_.envState()),
                               static_cast<Observable*>(&state_.workspaceState())})
        connect(source, &Observable::changed, this, &CommandPalette::scheduleRefresh);
    connect(&MockService::instance(), &MockService::stateTickChanged, this, &CommandPalette::scheduleRefresh);
    // Fills the rows before the palette is pushed, so its first placement measures real content.
    // There is no route yet, and refresh() allows for that.
    refresh();
}

// Defined here because the header only forward-declares QVariantAnimation, and the unique_ptr
// needs the complete type to delete it.
CommandPalette::~CommandPalette() = default;

void CommandPalette::setRoute(OverlayRoute* route) { route_ = route; }

bool CommandPalette::showsNoResults() const { return entries_.empty(); }

void CommandPalette::scheduleRefresh() {
    // Joins a burst of changes: three signals before the event loop runs again cause one rebuild.
    // It also keeps the entries from being replaced while the code that changed the state is still
    // running.
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change signalled during it schedules another one
        // instead of being lost.
        refreshPending_ = false;
        refresh();
    });
}

void CommandPalette::refresh() {
    // Replacing the sections leaves the pointers in entries_ dangling, so they are cleared and
    // collected again before anything reads them.
    sections_ = filterPalette(paletteSections(state_, services_, caller_), query_->text());
    entries_.clear();
    rows_.clear();
    for (PaletteSection& section : sections_) {
        rows_.push_back({section.title, -1});
        // By reference, since entries_ stores the address: a copy would be gone after the loop.
        // Two sections with 2 and 1 entries give rows with the entries -1, 0, 1, -1, 2.
        for (PaletteCmd& cmd : section.entries) {
            rows_.push_back({QString(), static_cast<int>(entries_.size())});
            entries_.push_back(&cmd);
        }
    }
    // The selection is a position, not a command. If it was 5 and 3 entries remain it becomes 2;
    // with none left it becomes 0.
    if (selected_ >= static_cast<int>(entries_.size())) selected_ = std::max(0, static_cast<int>(entries_.size()) - 1);
    scroll_->setVisible(!entries_.empty());
    noResults_->setVisible(entries_.empty());
    // The scroll area resizes its widget, so without a minimum height the list would be squeezed
    // into the viewport and there would be nothing to scroll.
    list_->setMinimumHeight(list_->contentHeight());
    list_->updateGeometry();
    list_->update();
    updateGeometry();
    // The overlay sets the palette's size, so a changed number of rows shows in its height only
    // after a new layout.
    if (route_) route_->relayout();
}

int CommandPalette::listHeight() const {
    // One title with 5 entries takes 16 + 26 + 170 = 212; with 10 entries it would take 382 and is
    // capped at 360, the rest being scrolled.
    return entries_.empty() ? noResults_->minimumHeight() : std::min(kMaxBody, list_->contentHeight());
}

// Border (2), header, divider (1) and list. Must match the layout built in the constructor; the
// width plays no part.
int CommandPalette::heightForWidth(int) const { return 2 + header_->sizeHint().height() + 1 + listHeight(); }

QSize CommandPalette::sizeHint() const { return {620, heightForWidth(620)}; }

void CommandPalette::select(int entry) {
    if (entry < 0 || entry >= static_cast<int>(entries_.size())) return;
    selected_ = entry;
    list_->update();
}

void CommandPalette::move(int delta) {
    const int count = static_cast<int>(entries_.size());
    if (count == 0) return;
    // The remainder of a negative number is negative in C++, hence the added count: with 5
    // entries, going up from 0 gives (-1 + 5) % 5 = 4.
    selected_ = ((selected_ + delta) % count + count) % count;
    list_->update();
    scrollToSelected();
}

int CommandPalette::offsetOfSelected() const {
    if (selected_ < 0 || selected_ >= static_cast<int>(entries_.size())) return 0;
    // Titles hold -1 and can't match a valid selection. For the rows title, 0, 1, title, 2 and
    // selection 2 the result is 8 + 26 + 34 + 34 + 26 = 128.
    int y = kInset;
    for (const Row& row : rows_) {
        if (row.entry == selected_) break;
        y += row.entry < 0 ? kTitleRow : kEntryRow;
    }
    return y;
}

void CommandPalette::scrollToSelected() {
    QScrollBar* bar = scroll_->verticalScrollBar();
    if (bar->maximum() <= 0) return;
    // Aims to leave 60 pixels above the selected row, so its neighbours stay in view: offset 128
    // scrolls to 68. Near either end the range of the bar decides.
    const int target = std::clamp(offsetOfSelected() - kScrollLead, 0, bar->maximum());
    scrollAnim_->stop();
    // Starts from where the bar is now, so a key pressed during an earlier animation continues
    // smoothly from there.
    scrollAnim_->setStartValue(bar->value());
    scrollAnim_->setEndValue(target);
    scrollAnim_->start();
}

void CommandPalette::runSelected() {
    if (entries_.empty()) return;
    const int index = std::clamp(selected_, 0, static_cast<int>(entries_.size()) - 1);
    // A copy: closing the palette destroys the entries.
    const std::function<void()> run = entries_[static_cast<size_t>(index)]->run;
    // From here on just the local copy is used, as the palette may be gone.
    if (route_) route_->close();
    if (run) run();
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps the key from the line edit. Other keys, Escape among them, pass through
    // untouched.
    if (watched == query_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Down: move(1); return true;
        case Qt::Key_Up: move(-1); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: runSelected(); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CommandPalette::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(vx.borderStrong, 1));
    p.setBrush(vx.surfaceHigh);
    // The radius matches the one given to the overlay in showCommandPalette; change both together.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

bool commandPaletteOpen() { return paletteIsOpen; }

QCoro::Task<void> showCommandPalette(QWidget* context) {
    if (paletteIsOpen || !context) co_return;
    AppState* state = AppScope::maybeRead(context);
    if (!state) co_return;
    // Set before the first suspension, so a second call made while this one waits returns at once.
    paletteIsOpen = true;
    // Cleared however the palette ends, also when showing it fails.
    struct OpenFlag {
        ~OpenFlag() { paletteIsOpen = false; }
    } flag;
    Shell* shell = shellFor(context);
    QWidget* caller = shell ? static_cast<QWidget*>(shell) : context;
    auto* palette = new CommandPalette(*state, shell ? shell->services() : defaultShellServices(*state), caller);
    OverlayRoute::Options options;
    options.label = QStringLiteral("palette");
    options.radius = 14;
    options.place = [](QSize root, QWidget* content) {
        // At least one pixel in both directions, so a tiny window can't produce an empty or
        // negative size.
        const int w = std::max(1, std::min(dialogWFor(root.width()), root.width() - 2 * CommandPalette::kSide));
        // A window 400 high leaves 400 - 90 - 24 = 286; a taller palette is cut to that and its
        // list scrolls.
        const int room = std::max(1, root.height() - CommandPalette::kTop - CommandPalette::kBottom);
        const int h = std::min(content->heightForWidth(w), room);
        return QRect((root.width() - w) / 2, CommandPalette::kTop, w, h);
    };
    OverlayRoute* route = OverlayHost::of(context).push(palette, std::move(options));
    // Needed right after the push: without a route, refresh() can't ask for a new layout and
    // runSelected() can't close the palette.
    palette->setRoute(route);
    route->setFocusTarget(palette->queryField());
    palette->queryField()->setFocus(Qt::PopupFocusReason);
    QCoro::Task<QVariant> closing = OverlayHost::result(route);
    // Keeps this coroutine's frame, and with it the open flag, alive until the overlay has closed.
    co_await std::move(closing);
}

}  // namespace tolvex
