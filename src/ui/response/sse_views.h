#pragma once
// Server-sent events as cards: the list of a finished event-stream body, and the live view that
// replaces the response panel while a stream is still arriving.
#include <QListView>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string_view>
#include <vector>

#include "core/sse.h"

namespace tolvex {

class RequestTab;
class DsToggle;
class DsLabel;
class SseCardModel;

// The last `units` UTF-16 code units of a UTF-8 text (whole characters), and whether it was cut.
std::pair<std::string_view, bool> tailUtf16(std::string_view utf8, qsizetype units);

// One card per event, built only while on screen. The copy mark of a card puts the event's data
// as received on the clipboard.
class SseEventList : public QWidget {
    Q_OBJECT
public:
    explicit SseEventList(std::vector<SseEvent> events = {}, QWidget* parent = nullptr);
    void setEvents(std::vector<SseEvent> events);
    int count() const;
    // "#3 · id 7": the number and id text of a card.
    QString numberText(int index) const;
    QString shownData(int index) const;
    bool isDoneTag(int index) const;
    // Copies the data of a card as a click on its copy mark does.
    void copyEvent(int index);
    QListView* listView() const { return list_; }
    void scrollToEnd();

private:
    SseCardModel* model_;
    QListView* list_;
    QWidget* empty_;
};

// The live stream panel of a request tab: heading, follow switch, Stop, and the events.
class LiveSseView : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype kWindow = 262144;

    LiveSseView(RequestTab& tab, std::function<void()> onStop, QWidget* parent = nullptr);
    QString headingText() const;
    bool following() const { return follow_; }
    void setFollowing(bool on);
    SseEventList* list() const { return list_; }
    void stop();

private:
    void refresh();

    QPointer<RequestTab> tab_;
    std::function<void()> onStop_;
    bool follow_ = true;
    bool cut_ = false;
    int count_ = 0;
    DsLabel* heading_;
    DsToggle* toggle_;
    SseEventList* list_;
};

}  // namespace tolvex
