#pragma once
// The view of one request tab: breadcrumbs, the URL bar, the row of seven request tabs with
// their counts and dots, and the selected page. Controls edit the tab's own copy of the request
// and mark it dirty; the frame itself stores only which page is selected.
#include <QWidget>

#include <functional>
#include <string>
#include <memory>
#include <vector>

class QScrollArea;
class QStackedWidget;

namespace tolvex {

class AppState;
class DsTabController;
class RequestTab;
class UrlBar;

// The pill row of the seven request tabs, with count badges and dots.
class RequestTabRow : public QWidget {
    Q_OBJECT
public:
    RequestTabRow(std::shared_ptr<RequestTab> tab, DsTabController* controller, QWidget* parent = nullptr);
    std::vector<QRectF> pillRects() const;
    QString label(int index) const;
    int count(int index) const;
    bool dot(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    double pillWidth(int index) const;
    std::shared_ptr<RequestTab> tab_;
    DsTabController* controller_;
    double scroll_ = 0;
};

class Breadcrumbs : public QWidget {
    Q_OBJECT
public:
    Breadcrumbs(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent = nullptr);
    void rebuild();
    // The names shown before the title (collection, then folders).
    QStringList pathNames() const;
    bool hasSaveDraftButton() const;
    // Called by the code generation button; none hides the button.
    static std::function<void(QWidget* context, std::shared_ptr<RequestTab> tab)> showCodegen;
    // Asks for the destination collection of a draft; none hides the button.
    static std::function<void(QWidget* context, std::shared_ptr<RequestTab> tab)> saveDraftFlow;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& state_;
    std::shared_ptr<RequestTab> tab_;
    QWidget* path_ = nullptr;
    QWidget* saveDraft_ = nullptr;
};

class RequestEditor : public QWidget {
    Q_OBJECT
public:
    RequestEditor(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent = nullptr);
    ~RequestEditor() override;

    const std::shared_ptr<RequestTab>& tab() const { return tab_; }
    DsTabController* tabs() const { return tabs_; }
    UrlBar* urlBar() const { return urlBar_; }
    RequestTabRow* tabRow() const { return row_; }
    Breadcrumbs* breadcrumbs() const { return crumbs_; }
    QWidget* currentPage() const;
    QWidget* page(int index) const;
    QScrollArea* scroller() const { return scroll_; }
    QWidget* frame() const { return frame_; }

private:
    void rebuildPages();
    QWidget* makePage(int index);
    // Every page follows the request after the tab notified, or after the URL was edited.
    void syncPages();
    void onTabChanged();

    AppState& state_;
    std::shared_ptr<RequestTab> tab_;
    DsTabController* tabs_;
    QScrollArea* scroll_;
    QWidget* frame_;
    Breadcrumbs* crumbs_;
    UrlBar* urlBar_;
    RequestTabRow* row_;
    QStackedWidget* pages_;
};

}  // namespace tolvex
