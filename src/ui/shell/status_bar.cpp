/*
 * Builds and paints the bar along the window's bottom edge and keeps it in step with the
 * application state. Change signals from the state objects and the mock service meet in
 * scheduleRebuild(), which folds a burst of them into one deferred check. That check compares
 * shownKey() with the key of the last build and calls rebuild() only when they differ, so a value
 * newly shown by a chip must also enter the key. rebuild() lays the row out from left to right,
 * reusing the path and, where possible, the MCP chip. Taps go out through callbacks that hold the
 * shell or the state weakly.
 */
#include "ui/shell/status_bar.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "core/spawn.h"
#include "l10n/l10n.h"
#include "services/mock/mock_service.h"
#include "state/app_state.h"
#include "ui/json/mono_style.h"
#include "ui/shell/shell_actions.h"
#include "ui/shell/shell_chrome.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

namespace {

const QColor kGreen = QColor::fromRgba(0xFF22C55Eu);
const QColor kStatusAmber = QColor::fromRgba(0xFFF59E0Bu);
const QColor kRed = QColor::fromRgba(0xFFEF4444u);
constexpr int kChipHeight = 22;
constexpr int kChipRadius = 6;
constexpr int kChipPad = 8;

// Takes the colour by value, so the shared constants above keep their full opacity.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// One line of text cut with an ellipsis, in a given font and a colour read at paint time.
class ElidedText : public QWidget {
public:
    // Both callbacks receive the widget itself, so a theme or scale change needs a new layout pass
    // and a repaint but no new widget.
    ElidedText(QString text, std::function<QFont(const QWidget*)> font, std::function<QColor(const QWidget*)> colour,
               QWidget* parent)
        : QWidget(parent), text_(std::move(text)), font_(std::move(font)), colour_(std::move(colour)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    QString text() const { return text_; }
    void setText(const QString& text) {
        // Equal text leaves early, which spares a layout pass. A caller that wants a repaint for
        // another reason must ask for it itself.
        if (text == text_) return;
        text_ = text;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        // Measures the whole text, not the cut one. The advance is rounded up and gets 2 px of
        // slack so that fractional widths don't trigger the ellipsis: 100.3 px gives a hint of
        // 103.
        const QFontMetricsF fm(font_(this));
        return {static_cast<int>(std::ceil(fm.horizontalAdvance(text_))) + 2, static_cast<int>(std::ceil(fm.height()))};
    }
    // A minimum width of zero lets the layout squeeze the text as far as it must; painting then
    // cuts it with the ellipsis.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font_(this));
        p.setPen(colour_(this));
        drawElided(p, QRectF(rect()), text_);
    }

private:
    QString text_;
    std::function<QFont(const QWidget*)> font_;
    std::function<QColor(const QWidget*)> colour_;
};

// A tinted pill of the bar (the mock server, the uncommitted changes); a tap runs its action.
class TintChip : public TapSurface {
public:
    // The content width excludes the padding, which is added on both sides here: content of 40 px
    // makes a chip 56 px wide. The content callback later receives the inner rectangle of that
    // same width.
    TintChip(QColor colour, double alpha, double hoverAlpha, std::function<void(QPainter&, const QRectF&)> content,
             int contentWidth, std::function<void()> onTap, QWidget* parent)
        : TapSurface(parent),
          colour_(std::move(colour)),
          alpha_(alpha),
          hoverAlpha_(hoverAlpha),
          content_(std::move(content)),
          contentWidth_(contentWidth),
          onTap_(std::move(onTap)) {
        setFixedSize(contentWidth_ + 2 * kChipPad, kChipHeight);
    }

protected:
    void tapped() override {
        if (onTap_) onTap_();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(colour_, hovered() ? hoverAlpha_ : alpha_));
        p.drawRoundedRect(QRectF(rect()), kChipRadius, kChipRadius);
        // The painter still has no pen and the tint as its brush at this point, so the callback
        // has to set its own pen before it draws text.
        content_(p, QRectF(rect()).adjusted(kChipPad, 0, -kChipPad, 0));
    }

private:
    QColor colour_;
    double alpha_;
    double hoverAlpha_;
    std::function<void(QPainter&, const QRectF&)> content_;
    int contentWidth_;
    std::function<void()> onTap_;
};

// Shared by sizeHint() and paintEvent() of DockChip: measuring in another font than the painted
// one would make the counts overrun the chip or leave a hole.
QFont trailingFont(const QWidget* w) { return monoStyle(w, std::nullopt, 11).font; }

}  // namespace

QString gitMsgText(const GitState& git, const L10n& texts) {
    auto pick = [&texts](const char* en, const char* es) { return QString::fromUtf8(texts.pick(en, es)); };
    // An empty error string counts as no error, so the failure cases below fall back to their
    // generic text instead of showing a blank message.
    const std::optional<QString> error =
        git.errorText && !git.errorText->empty() ? std::optional<QString>(QString::fromStdString(*git.errorText))
                                                 : std::nullopt;
    switch (git.msg) {
    case GitMsg::none: return {};
    case GitMsg::syncing: return pick("Syncing…", "Sincronizando…");
    case GitMsg::updated: return pick("Updated", "Actualizado");
    case GitMsg::pushing: return pick("Pushing…", "Subiendo…");
    case GitMsg::pushed: return pick("Changes pushed", "Cambios subidos");
    case GitMsg::syncError: return error.value_or(pick("Sync failed", "Error al sincronizar"));
    case GitMsg::pushError: return error.value_or(pick("Push failed", "Error al subir"));
    }
    return {};
}

// ---- DockChip ----

DockChip::DockChip(Look look, std::function<void()> onTap, QWidget* parent)
    : TapSurface(parent), look_(std::move(look)), onTap_(std::move(onTap)) {
    // Only the height is fixed. The width comes from sizeHint(), which depends on the label and
    // the trailing counts.
    setFixedHeight(kChipHeight);
    if (look_.dot) {
        // The dot of the shell chrome, glowing while its server runs.
        auto* dot = new Dot(*look_.dot, look_.glow, this);
        // Centres the dot widget on a 7 px slot that starts at the left padding, whatever room the
        // widget itself takes. A widget 15 px wide lands at x = 8 - 4 = 4, so its middle is 11.5,
        // the same as the middle of the slot.
        dot->move(kChipPad - (dot->width() - 7) / 2, (kChipHeight - dot->height()) / 2);
    }
}

QColor DockChip::inkColour() const {
    const Vx vx = Vx::of(this);
    return look_.active || hovered() ? vx.text : vx.textMuted;
}

// Adds up the same steps that paintEvent() walks through, so a change of a gap or an icon size
// belongs in both. With an icon, a 40 px label and two counts of 15 px the sum is 8 + 19 + 40 + 6
// + 15 + 3 + 15 + 8 = 114.
QSize DockChip::sizeHint() const {
    double w = kChipPad;
    if (look_.dot) w += 7 + 6;
    if (look_.icon) w += 13 + 6;
    w += QFontMetricsF(uiFont(11)).horizontalAdvance(look_.label);
    if (!look_.trailing.empty()) {
        w += 6;
        const QFontMetricsF fm(trailingFont(this));
        // The 3 px gap goes between counts, so the first one doesn't get it.
        for (size_t i = 0; i < look_.trailing.size(); ++i) w += fm.horizontalAdvance(look_.trailing[i].first) + (i ? 3 : 0);
    }
    return {static_cast<int>(std::ceil(w + kChipPad)), kChipHeight};
}

void DockChip::tapped() {
    if (onTap_) onTap_();
}

void DockChip::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (look_.active || hovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(vx.hover);
        p.drawRoundedRect(QRectF(rect()), kChipRadius, kChipRadius);
    }
    const QColor ink = inkColour();
    const double cy = height() / 2.0;
    double x = kChipPad;
    // The dot is a child widget that paints itself; here its slot and the gap after it are just
    // stepped over.
    if (look_.dot) x += 7 + 6;
    if (look_.icon) {
        paintGlyph(p, QRectF(x, cy - 6.5, 13, 13), *look_.icon, ink);
        x += 13 + 6;
    }
    const QFont font = uiFont(11);
    p.setFont(font);
    p.setPen(ink);
    const double lw = QFontMetricsF(font).horizontalAdvance(look_.label);
    // The rectangle is 1 px wider than the measured text as slack for rounding, but x advances by
    // the bare width, which keeps the positions in line with sizeHint().
    p.drawText(QRectF(x, 0, lw + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, look_.label);
    x += lw;
    if (look_.trailing.empty()) return;
    x += 6;
    const QFont mono = trailingFont(this);
    const QFontMetricsF fm(mono);
    p.setFont(mono);
    for (const auto& [text, colour] : look_.trailing) {
        const double tw = fm.horizontalAdvance(text);
        p.setPen(colour);
        p.drawText(QRectF(x, 0, tw + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += tw + 3;
    }
}

// ---- SavedIndicator ----

SavedIndicator::SavedIndicator(std::shared_ptr<RequestTab> tab, QWidget* parent)
    : QWidget(parent), tab_(std::move(tab)) {
    setObjectName(QStringLiteral("savedIndicator"));
    // Every edit and every save (or failed write) raises the tab's edit counter.
    connect(tab_.get(), &RequestTab::edited, this, [this] {
        // The painted error may be cut, so the tooltip carries it whole. In the other states an
        // empty tooltip clears what an earlier failure left behind.
        setToolTip(kind() == Kind::failed ? text() : QString());
        updateGeometry();
        update();
    });
    // Covers a tab whose write had already failed before this indicator was made, since no signal
    // would arrive for that.
    setToolTip(kind() == Kind::failed ? text() : QString());
}

SavedIndicator::Kind SavedIndicator::kind() const {
    // A failure wins over unsaved edits: a tab that is dirty and also has a save error shows the
    // error, not "Saving…".
    if (tab_->saveError()) return Kind::failed;
    return tab_->dirty() ? Kind::saving : Kind::saved;
}

QString SavedIndicator::text() const {
    switch (kind()) {
    case Kind::saving: return tr2(this, "Saving…", "Guardando…");
    case Kind::saved: return tr2(this, "Saved", "Guardado");
    // The error is present here because kind() answers failed only when saveError() is set.
    case Kind::failed: return QString::fromStdString(*tab_->saveError());
    }
    return {};
}

QSize SavedIndicator::sizeHint() const {
    // 12 px of icon and a 5 px gap come before the text, matching the offset of 17 in
    // paintEvent(). The cap keeps a long error from claiming the row: a 400 px text would need
    // 417, is cut to 320 and gives a hint of 322.
    const double w = 12 + 5 + QFontMetricsF(uiFont(11)).horizontalAdvance(text());
    return {static_cast<int>(std::ceil(std::min(w, 320.0))) + 2, kChipHeight};
}

void SavedIndicator::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Kind k = kind();
    const QColor colour = k == Kind::saving ? vx.textMuted : k == Kind::saved ? kGreen : kRed;
    const Glyph icon = k == Kind::saving  ? VxIcons::saving()
                       : k == Kind::saved ? VxIcons::checkmark()
                                          : VxIcons::exclamationmark_triangle();
    const double cy = height() / 2.0;
    paintGlyph(p, QRectF(0, cy - 6, 12, 12), icon, colour);
    p.setFont(uiFont(11));
    p.setPen(colour);
    drawElided(p, QRectF(17, 0, width() - 17, height()), text());
}

// ---- StatusBar ----

StatusBar::StatusBar(AppState& state, const ShellServices& services, QWidget* parent)
    : QWidget(parent), state_(state), services_(services) {
    setObjectName(QStringLiteral("statusBar"));
    setFixedHeight(kHeight);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(12, 0, 12, kBottomMargin);
    row_->setSpacing(6);
    // The casts give the list one element type, without which the loop couldn't deduce it. One
    // slot serves these sources, since the key comparison finds out whether anything visible
    // changed.
    for (Observable* source : {static_cast<Observable*>(&state_.layout()), static_cast<Observable*>(&state_.gitState()),
                               static_cast<Observable*>(&state_.tabsState()),
                               static_cast<Observable*>(&state_.workspaceState()), static_cast<Observable*>(&state_)})
        connect(source, &Observable::changed, this, &StatusBar::scheduleRebuild);
    // The mock service is a singleton outside the application state, so its start, stop and port
    // need a connection of their own.
    connect(&MockService::instance(), &MockService::stateTickChanged, this, &StatusBar::scheduleRebuild);
    // The first build runs at once rather than through the timer, so the accessors already answer
    // when the constructor returns.
    rebuild();
}

void StatusBar::scheduleRebuild() {
    // Several signals in one turn of the event loop lead to a single timer and a single comparison
    // of keys.
    if (rebuildPending_) return;
    rebuildPending_ = true;
    // With a zero delay the check runs after the current handler has returned, when a change made
    // in several steps is complete. Passing this as the context drops the call if the bar is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        rebuildPending_ = false;
        // Most changes of the state leave the bar as it is: remaking its chips would show new
        // widgets (each a round trip to the display server) for nothing.
        if (shownKey() != shown_) rebuild();
    });
}

// Flattens what the chips are made from into one string. Leaving out a value that a chip bakes in
// at creation would leave a stale chip on screen, because scheduleRebuild() would see equal keys.
QString StatusBar::shownKey() const {
    const auto open = state_.activeWorkspacePath();
    const bool mcpRunning = services_.mcpRunning && services_.mcpRunning();
    const MockService& mock = MockService::instance();
    const GitState& git = state_.gitState();
    const TabPtr& active = state_.tabsState().activa();
    const Vx vx = Vx::of(this);
    QStringList parts;
    // Whether a workspace is open is kept apart from its path, so an empty path and no workspace
    // differ. The width enters only as the MCP threshold test, so ordinary resizing doesn't change
    // the key. Colours, scale, font and locale are included because sizes, texts and some colours
    // are fixed when a chip is made. The active tab counts by its address, meaning its identity.
    parts << (open ? QString::fromStdString(*open) : QString()) << QString::number(open.has_value())
          << QString::fromStdString(L10nScope::of(this)->localeName()) << QString::number(width() >= kMcpFrom)
          << QString::number(mcpRunning) << QString::number(state_.panelAbierto(Panel::mcp))
          << QString::number(mock.running()) << QString::number(mock.running() ? mock.port() : 0)
          << QString::number(git.changeCount) << QString::fromStdString(git.branch) << QString::number(git.ahead)
          << QString::number(git.behind) << QString::number(state_.panelAbierto(Panel::git))
          << QString::number(static_cast<int>(git.msg)) << gitMsgText(git, *L10nScope::of(this))
          << QString::number(reinterpret_cast<quintptr>(active.get()))
          << QString::number(active ? static_cast<int>(active->kind()) : -1)
          << QString::number(active && active->disposed()) << QString::number(vx.textFaint.rgba())
          << QString::number(vx.textMuted.rgba()) << QString::number(accentOf(this).rgba())
          << QString::number(state_.uiScale()) << monoStyle(this, std::nullopt, 11).font.toString();
    // The separator keeps neighbouring fields apart: without it "1" and "23" would read the same
    // as "12" and "3".
    return parts.join(QChar(0x1f));
}

void StatusBar::rebuild() {
    // A direct call, such as the one from resizeEvent(), may overtake a waiting timer. That timer
    // still fires, finds equal keys and does nothing.
    rebuildPending_ = false;
    // Recorded before the chips are made, so the next check compares against the state this build
    // started from.
    shown_ = shownKey();
    // The path and the MCP chip are always there: they change in place (a new widget shown in a
    // visible window costs a round trip to the display server); the rarer chips are made anew.
    for (QWidget* w : {mock_, changes_, static_cast<QWidget*>(branch_), message_, static_cast<QWidget*>(saved_)})
        discardWidget(w);
    // The accessors use null to say that a chip isn't shown, and the next rebuild must not discard
    // the same widget twice. Each pointer is set again below only if its chip is due.
    mock_ = changes_ = message_ = nullptr;
    branch_ = nullptr;
    saved_ = nullptr;
    while (row_->count() > 0) delete row_->takeAt(0);

    QPointer<QWidget> ctx = shellOf(this);
    const ShellServices* sv = &services_;
    // The flow is copied into the tap handler and the shell is held weakly, so a tap that comes
    // after the shell is gone does nothing.
    auto run = [ctx](const ShellFlow& flow, const char* what) {
        return [ctx, flow, what] {
            if (ctx) startFlow(flow, ctx, what);
        };
    };

    const auto open = state_.activeWorkspacePath();
    const QString pathText = open ? QString::fromStdString(*open) : tr2(this, "No repository", "Sin repositorio");
    if (path_) {
        // setText() does nothing for an unchanged path, hence the explicit geometry update and
        // repaint that follow. The cast holds because path_ is only ever given an ElidedText.
        static_cast<ElidedText*>(path_)->setText(pathText);
        // The font and colour are read at paint time.
        path_->updateGeometry();
        path_->update();
    } else {
        path_ = new ElidedText(pathText, [](const QWidget* w) { return monoStyle(w, std::nullopt, 10.5).font; },
                               [](const QWidget* w) { return Vx::of(w).textFaint; }, this);
        path_->setObjectName(QStringLiteral("statusPath"));
    }
    // The stretch hands the spare width to the path, which pushes the chips to the right end.
    // Emptying the layout above deleted its items but not this widget, so it is simply added
    // again.
    row_->addWidget(path_, 1);

    // Remembered so that resizeEvent() can tell when the width crosses the threshold.
    wideForMcp_ = width() >= kMcpFrom;
    if (wideForMcp_) {
        const bool running = sv->mcpRunning && sv->mcpRunning();
        DockChip::Look look;
        look.dot = running ? kGreen : Vx::of(this).textFaint;
        look.glow = running;
        look.label = QStringLiteral("MCP");
        look.active = state_.panelAbierto(Panel::mcp);
        // The label is constant and the chip has neither icon nor counts, so the dot, the glow and
        // the active flag are enough to decide whether it can stay.
        const bool same = mcp_ && mcp_->look().dot == look.dot && mcp_->look().glow == look.glow &&
                          mcp_->look().active == look.active;
        if (!same) {
            discardWidget(mcp_);
            mcp_ = new DockChip(look, run(sv->showMcpServer, "MCP server"), this);
            mcp_->setObjectName(QStringLiteral("statusMcp"));
        } else {
            mcp_->update();
        }
        row_->addWidget(mcp_);
    } else {
        discardWidget(mcp_);
        mcp_ = nullptr;
    }

    const MockService& mock = MockService::instance();
    if (mock.running()) {
        const QString text = QStringLiteral("MOCK :") + QString::number(mock.port());
        const QFont font = uiFont(10.5, 700);
        // Measured in the same font that the content callback captures; the chip has a fixed size
        // and can't adapt later.
        const int tw = static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
        mock_ = new TintChip(
            kGreen, 0.15, 0.25,
            [text, font](QPainter& p, const QRectF& r) {
                p.setFont(font);
                p.setPen(kGreen);
                p.drawText(r, Qt::AlignCenter, text);
            },
            tw + 1, run(sv->showMockServer, "mock server"), this);
        mock_->setObjectName(QStringLiteral("statusMock"));
        mock_->setToolTip(text);
        row_->addWidget(mock_);
    }

    const GitState& git = state_.gitState();
    if (git.changeCount > 0) {
        const QString count = QString::number(git.changeCount);
        // Made bold before measuring, since the count is also painted bold and bold digits can be
        // wider.
        QFont font = monoStyle(this, std::nullopt, 11).font;
        font.setBold(true);
        const int tw = static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(count)));
        auto showGit = sv->showGitPanel;
        // The content is a 7 px dot, a 5 px gap, the count and 1 px of slack. A count 18 px wide
        // gives 31, and the padding brings the chip to 47.
        changes_ = new TintChip(
            kStatusAmber, 0.16, 0.28,
            [count, font](QPainter& p, const QRectF& r) {
                paintGlyph(p, QRectF(r.left(), r.center().y() - 3.5, 7, 7), VxIcons::circle_fill(), kStatusAmber);
                p.setFont(font);
                p.setPen(kStatusAmber);
                p.drawText(r.adjusted(7 + 5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, count);
            },
            7 + 5 + tw + 1,
            [ctx, showGit] {
                if (!ctx) return;
                // The callback was copied when the chip was made. If it was unset then, the tap
                // reports that the feature isn't available.
                if (showGit) showGit(ctx);
                else notAvailableYet(ctx);
            },
            this);
        changes_->setObjectName(QStringLiteral("statusChanges"));
        changes_->setToolTip(tr2(this, "Changes (", "Cambios (") + count + QLatin1Char(')'));
        row_->addWidget(changes_);
    }

    if (!git.branch.empty()) {
        DockChip::Look look;
        look.icon = VxIcons::arrow_branch();
        look.label = QString::fromStdString(git.branch);
        // A zero count is left out: 2 ahead and 0 behind shows just "↑2". These colours are stored
        // in the chip, which is why the key contains them.
        if (git.ahead > 0) look.trailing.push_back({QStringLiteral("↑") + QString::number(git.ahead), Vx::of(this).textFaint});
        if (git.behind > 0) look.trailing.push_back({QStringLiteral("↓") + QString::number(git.behind), accentOf(this)});
        look.active = state_.panelAbierto(Panel::git);
        // Held weakly because both the tap and the pull it starts run later, when the state may be
        // gone.
        QPointer<AppState> st(&state_);
        // A pull; its outcome shows only through the git message (a refusal shows nothing).
        branch_ = new DockChip(look, [st] {
            if (!st) return;
            // The coroutine's lambda captures nothing and takes the state as a parameter.
            // Parameters are copied into the coroutine frame, while captures would live in the
            // temporary lambda and be gone after the first suspension.
            spawn([](QPointer<AppState> state) -> QCoro::Task<void> {
                if (!state) co_return;
                QCoro::Task<GitResult> pulling = state->gitState().fetchChanges();
                co_await std::move(pulling);
            }(st), "pull from the status bar");
        }, this);
        branch_->setObjectName(QStringLiteral("statusBranch"));
        row_->addWidget(branch_);
    }

    const QString message = gitMsgText(git, *L10nScope::of(this));
    if (git.msg != GitMsg::none) {
        auto* label = new ElidedText(message, [](const QWidget*) { return uiFont(11); },
                                     [](const QWidget* w) { return Vx::of(w).textMuted; }, this);
        label->setObjectName(QStringLiteral("statusGitMessage"));
        // Replaces the expanding policy of ElidedText, so that the spare width goes to the path
        // and not to the message.
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // A bar 800 px wide leaves the message at most 320 px; a longer text is cut and stays
        // readable in the tooltip.
        label->setMaximumWidth(std::max(0, static_cast<int>(width() * 0.4)));
        label->setToolTip(message);
        message_ = label;
        row_->addWidget(message_);
    }

    const TabPtr& active = state_.tabsState().activa();
    // The kind is checked before the cast below, which does no check of its own. A disposed tab
    // gets no indicator.
    if (active && active->kind() == TabKind::Request && !active->disposed()) {
        // The indicator shares ownership of the tab, so the tab object lives at least until the
        // indicator is destroyed.
        saved_ = new SavedIndicator(std::static_pointer_cast<RequestTab>(active), this);
        row_->addWidget(saved_);
    }
}

QString StatusBar::pathText() const { return path_ ? static_cast<ElidedText*>(path_)->text() : QString(); }

// Returns the full text, even when the painted one is cut.
QString StatusBar::gitMessage() const { return message_ ? static_cast<ElidedText*>(message_)->text() : QString(); }

// rebuild() sets the message's cap itself; the other branch is for widths that stay on one side of
// the threshold. Going from 600 to 700 px raises the cap from 240 to 280 without remaking a chip.
void StatusBar::resizeEvent(QResizeEvent*) {
    // Crossing 560 px shows or hides the MCP chip; the git message keeps to 40 % of the width.
    if ((width() >= kMcpFrom) != wideForMcp_) rebuild();
    else if (message_) message_->setMaximumWidth(std::max(0, static_cast<int>(width() * 0.4)));
}

void StatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Vx::of(this).bg);
}

}  // namespace tolvex
