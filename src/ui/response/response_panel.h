#pragma once
// The response panel's content for one request tab: a hint before the first send; then the
// status strip over a row of pill tabs with one page each (Body, Headers, Tests, Console, Sent,
// or Error, Console, Sent for a failed exchange); and the live event view in place of all of it
// while an event stream is arriving. The selected tab is remembered in the request tab.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "models/runtime.h"
#include "ui/response/panel_widgets.h"

class QStackedLayout;
class QStackedWidget;
class QHBoxLayout;

namespace tolvex {

class AppState;
class RequestTab;
class DsTabController;
class StatusStrip;
class LiveSseView;
class BodyView;

// A pill tab's label: the text and, when the count is above 0, a count pill (coloured when the
// label has its own colour, else following the selection).
class TabLabel : public QWidget {
    Q_OBJECT
public:
    TabLabel(const QString& text, int count, std::optional<QColor> color, int index, QWidget* parent = nullptr);
    QString text() const { return text_; }
    int count() const { return count_; }
    bool hasPill() const { return count_ > 0; }
    // The pill's fill and number colours as drawn now.
    QColor pillFill() const;
    QColor pillInk() const;
    bool selected() const;
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relisten();
    QString text_;
    int count_;
    std::optional<QColor> color_;
    int index_;
    QPointer<DsTabController> controller_;
    QMetaObject::Connection conn_;
    bool hovered_ = false;
};

class ResponseView : public QWidget {
    Q_OBJECT
public:
    // `mask` hides secret values on the Tests, Console and Sent pages; none: the state's
    // maskSecretText.
    ResponseView(AppState& state, std::shared_ptr<RequestTab> tab, Masker mask = {}, QWidget* parent = nullptr);

    bool showsHint() const;
    bool showsLive() const;
    // The labels of the pill tabs now (empty without a result).
    QStringList tabLabels() const;
    std::vector<TabLabel*> labels() const;
    DsTabController* controller() const { return controller_; }
    int currentIndex() const;
    QWidget* currentPage() const;
    QWidget* page(int index) const;
    StatusStrip* strip() const { return strip_; }
    BodyView* bodyView() const { return body_; }
    LiveSseView* liveView() const;
    // How many times the content was built from scratch (a new result).
    int contentBuilds() const { return builds_; }

private:
    void tabChanged();
    void buildContent();
    void decideLive();
    bool resultIsNew() const;

    AppState& state_;
    std::shared_ptr<RequestTab> tab_;
    std::function<DateTime()> now_;
    Masker mask_;
    QStackedLayout* stack_;
    QPointer<QWidget> content_;
    QPointer<LiveSseView> live_;
    std::shared_ptr<const HttpResult> shown_;
    bool sawSending_ = false;
    bool sendEnded_ = false;
    DsTabController* controller_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QHBoxLayout* labelsRow_ = nullptr;
    StatusStrip* strip_ = nullptr;
    BodyView* body_ = nullptr;
    int builds_ = 0;
};

}  // namespace tolvex
