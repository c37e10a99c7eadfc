#pragma once
// The four tabs of the git panel. Each rebuilds its rows from the controller when it changes;
// the commit box keeps its message field across rebuilds.
#include <QPointer>
#include <QWidget>

#include "services/git/git_graph.h"
#include "ui/icons/vx_icons.h"

class QLineEdit;
class QVBoxLayout;

namespace tolvex {

class DsButton;
class GitPanelController;

// The part of a tab that is rebuilt: a scrolling column of rows, or a centred notice.
class GitTabBase : public QWidget {
    Q_OBJECT
public:
    GitTabBase(GitPanelController& controller, QWidget* parent);
    virtual void rebuild() = 0;

protected:
    // Clears the scrolling column and the notice; the rows go into `column()`.
    void resetRows();
    // Shows a centred icon and text instead of the rows.
    void showNotice(const Glyph& icon, const QColor& color, const QString& text);
    QVBoxLayout* column() const { return column_; }

    GitPanelController& c_;
    QWidget* scroll_ = nullptr;
    QWidget* notice_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QVBoxLayout* outer_ = nullptr;
};

class GitChangesTab : public GitTabBase {
    Q_OBJECT
public:
    GitChangesTab(GitPanelController& controller, QWidget* parent);
    void rebuild() override;
    QLineEdit* messageField() const { return field_; }
    DsButton* commitButton() const { return commit_; }

private:
    QWidget* selectionBar_ = nullptr;
    QWidget* amendRow_ = nullptr;
    QLineEdit* field_ = nullptr;
    DsButton* commit_ = nullptr;
    QWidget* kebab_ = nullptr;
};

class GitBranchesTab : public GitTabBase {
    Q_OBJECT
public:
    GitBranchesTab(GitPanelController& controller, QWidget* parent);
    void rebuild() override;

private:
    QWidget* footer_ = nullptr;
};

class GitHistoryTab : public GitTabBase {
    Q_OBJECT
public:
    GitHistoryTab(GitPanelController& controller, QWidget* parent);
    void rebuild() override;
};

class GitStashTab : public GitTabBase {
    Q_OBJECT
public:
    GitStashTab(GitPanelController& controller, QWidget* parent);
    void rebuild() override;

private:
    QWidget* footer_ = nullptr;
};

// One row of the commit graph: lanes 14 px wide, at most `lanes` of them.
class GitGraphGutter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLaneWidth = 14;
    GitGraphGutter(const GraphRow& row, int lanes, QWidget* parent = nullptr);
    const GraphRow& row() const { return row_; }
    QSize sizeHint() const override;
    // The palette colour of a colour index (wraps modulo 8, never negative).
    static QColor paletteColor(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GraphRow row_;
    int width_;
};

}  // namespace tolvex
