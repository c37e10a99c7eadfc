#pragma once
// The 40-pixel strip above the response pages: the outcome, the elapsed time and the body size,
// the connection-security chip, and the actions: save the response as an example of the request,
// browse and delete the saved examples, and move the response panel between the bottom and the
// right-hand dock zone. Below 560 pixels of width the actions fold into one "More" menu.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/json.h"
#include "models/runtime.h"

class QHBoxLayout;

namespace tolvex {

class AppState;
class RequestTab;
class SecurityBadge;
class DsDialog;
class DsIconButton;
struct Collection;

class StatusStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;
    static constexpr int kCompactBelow = 560;

    StatusStrip(AppState& state, std::shared_ptr<RequestTab> tab, std::shared_ptr<const HttpResult> result,
                std::function<DateTime()> now = currentDateTime, QWidget* parent = nullptr);

    // Reads the examples count and the panel's zone again.
    void refresh();

    QString statusText() const { return status_; }
    QColor statusColor() const { return statusColor_; }
    QString timeText() const;
    QString sizeText() const;
    SecurityBadge* badge() const { return badge_; }
    bool compact() const { return compact_; }
    int examplesCount() const;
    // The saved examples of the tab's item in the open model; none when the item is gone.
    std::vector<Json>* examples() const;
    // The actions offered now: "example", "examples", "abajo", "derecha" (the last two in the
    // menu; the wide strip offers the one that moves the panel away from where it is).
    QStringList actionValues() const;
    DsIconButton* layoutSwapButton() const { return swap_; }

    // The actions.
    QCoro::Task<void> saveExample();
    // Appends the example record under `name` and saves the collection; false (with a toast)
    // when the item is gone or the collection could not be written.
    bool appendExample(const std::string& name);
    DsDialog* showExamples();
    void deleteExample(int index);
    void layoutSwap();
    QCoro::Task<void> openMoreMenu();
    void runMenuValue(const QString& value);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildActions();

    AppState& state_;
    std::shared_ptr<RequestTab> tab_;
    std::shared_ptr<const HttpResult> result_;
    QString status_;
    QColor statusColor_;
    bool compact_ = false;
    bool built_ = false;
    int shownCount_ = -1;
    bool shownRight_ = false;
    SecurityBadge* badge_ = nullptr;
    QWidget* actions_ = nullptr;
    QHBoxLayout* actionsRow_ = nullptr;
    DsIconButton* swap_ = nullptr;
    QPointer<QWidget> examplesList_;
};

// The examples dialog's list: one collapsed section per saved example, rebuilt after a delete.
class ExamplesList : public QWidget {
    Q_OBJECT
public:
    ExamplesList(StatusStrip* strip, int bodyHeight, QWidget* parent = nullptr);
    void rebuild();
    int sectionCount() const { return sections_; }

private:
    QPointer<StatusStrip> strip_;
    int bodyHeight_;
    QWidget* content_ = nullptr;
    int sections_ = 0;
};

}  // namespace tolvex
