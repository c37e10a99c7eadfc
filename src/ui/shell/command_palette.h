#pragma once
// The command palette: a query field over the palette's sections, opened near the top of the
// window. Arrow keys move the selection (wrapping at both ends), Enter runs the selected entry
// after the palette has closed, Escape or a click outside closes it. At most one is open.
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "ui/shell/palette_entries.h"
#include "ui/shell/shell_services.h"

class QLineEdit;
class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace tolvex {

class AppState;
class OverlayRoute;
class PaletteList;

// Opens the palette over the window of `context`; completes when it closes. Nothing happens while
// a palette is open already.
QCoro::Task<void> showCommandPalette(QWidget* context);
// Whether a palette is open now.
bool commandPaletteOpen();

class CommandPalette : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTop = 90;
    static constexpr int kSide = 40;
    static constexpr int kBottom = 24;
    static constexpr int kMaxBody = 360;
    static constexpr int kInset = 8;
    static constexpr int kEntryRow = 34;
    static constexpr int kTitleRow = 26;
    static constexpr int kScrollLead = 60;
    static constexpr int kScrollMs = 120;

    // One drawn row: a section title, or the entry at `entry` of `entries()`.
    struct Row {
        QString title;
        int entry = -1;
    };

    // `caller` is the view whose context the entries run with (the shell).
    CommandPalette(AppState& state, ShellServices services, QWidget* caller, QWidget* parent = nullptr);
    ~CommandPalette() override;

    QLineEdit* queryField() const { return query_; }
    const std::vector<PaletteCmd*>& entries() const { return entries_; }
    const std::vector<Row>& rows() const { return rows_; }
    const std::vector<PaletteSection>& sections() const { return sections_; }
    int selected() const { return selected_; }
    bool showsNoResults() const;
    QScrollArea* scroller() const { return scroll_; }

    // Rebuilds the entries from the state and the query, keeping the selection in range.
    void refresh();
    // Moves the selection by `delta`, wrapping, and scrolls it into view.
    void move(int delta);
    // The top of the selected row in the list (0 when nothing is selected).
    int offsetOfSelected() const;
    // Closes the palette, then runs the selected entry (nothing without entries).
    void runSelected();
    void select(int entry);
    void setRoute(OverlayRoute* route);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    void scrollToSelected();
    int listHeight() const;

    AppState& state_;
    ShellServices services_;
    QPointer<QWidget> caller_;
    QPointer<OverlayRoute> route_;
    QLineEdit* query_;
    QLabel* noResults_;
    QScrollArea* scroll_;
    PaletteList* list_;
    QWidget* header_;
    std::unique_ptr<QVariantAnimation> scrollAnim_;
    std::vector<PaletteSection> sections_;
    std::vector<PaletteCmd*> entries_;
    std::vector<Row> rows_;
    int selected_ = 0;
    bool refreshPending_ = false;
};

}  // namespace tolvex
