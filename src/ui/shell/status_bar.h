#pragma once
// The strip along the bottom of the window: the open workspace's folder, the MCP server chip (from
// 560 px), the mock server chip, the uncommitted changes, the branch with its ahead and behind
// counts, the last git synchronisation's message and, for a request tab, whether its edits are
// saved. Each chip opens its tool; the branch chip pulls. The bar only reads state.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ui/icons/vx_icons.h"
#include "ui/shell/shell_services.h"
#include "ui/widgets/tap_surface.h"

class QHBoxLayout;

namespace tolvex {

class AppState;
class GitState;
class L10n;
class RequestTab;

// The text of the git message kind: empty for none, the short error text (or a generic one) for
// the failures.
QString gitMsgText(const GitState& git, const L10n& texts);

// A chip of the status bar: optional status dot, optional icon, a label and optional trailing
// counts; drawn in the text colour with the hover fill while active or under the pointer.
class DockChip : public TapSurface {
    Q_OBJECT
public:
    struct Look {
        std::optional<QColor> dot;
        bool glow = false;
        std::optional<Glyph> icon;
        QString label;
        // Short texts after the label (monospaced), each in its own colour, 3 px apart.
        std::vector<std::pair<QString, QColor>> trailing;
        bool active = false;
    };
    DockChip(Look look, std::function<void()> onTap, QWidget* parent = nullptr);
    const Look& look() const { return look_; }
    // The colour of the label and icon now.
    QColor inkColour() const;
    QSize sizeHint() const override;

protected:
    void tapped() override;
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
    std::function<void()> onTap_;
};

// Whether the active request tab's edits are written: "Saving…" while they wait for the
// autosave, "Saved" only after a write succeeded, and the error of a write that failed.
class SavedIndicator : public QWidget {
    Q_OBJECT
public:
    explicit SavedIndicator(std::shared_ptr<RequestTab> tab, QWidget* parent = nullptr);
    enum class Kind { saving, saved, failed };
    Kind kind() const;
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<RequestTab> tab_;
};

class StatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 29;
    static constexpr int kBottomMargin = 7;
    static constexpr int kMcpFrom = 560;

    StatusBar(AppState& state, const ShellServices& services, QWidget* parent = nullptr);

    void rebuild();

    // What the bar shows now, for tests and the host.
    QString pathText() const;
    DockChip* mcpChip() const { return mcp_; }
    QWidget* mockChip() const { return mock_; }
    QWidget* changesChip() const { return changes_; }
    DockChip* branchChip() const { return branch_; }
    // The git message, empty while none shows.
    QString gitMessage() const;
    SavedIndicator* savedIndicator() const { return saved_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRebuild();
    // Everything the bar's chips are made from; equal keys make equal chips.
    QString shownKey() const;

    AppState& state_;
    const ShellServices& services_;
    QHBoxLayout* row_;
    QWidget* path_ = nullptr;
    DockChip* mcp_ = nullptr;
    QWidget* mock_ = nullptr;
    QWidget* changes_ = nullptr;
    DockChip* branch_ = nullptr;
    QWidget* message_ = nullptr;
    SavedIndicator* saved_ = nullptr;
    bool wideForMcp_ = false;
    bool rebuildPending_ = false;
    QString shown_;
};

}  // namespace tolvex
