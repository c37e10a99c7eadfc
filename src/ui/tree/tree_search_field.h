#pragma once
// The search field above the collection tree. It owns the tree's filter only through the
// state: typing sets the filter 150 ms after the last change, Enter applies it at once and opens
// the first matching request, and a focus request from the state (Ctrl+F) selects its text.
#include <QWidget>

#include <memory>

#include "core/clock.h"

class QLineEdit;

namespace tolvex {

class AppState;
class DsIconButton;

class TreeSearchField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kQuietMs = 150;
    static constexpr int kHeight = 30;

    explicit TreeSearchField(AppState& state, QWidget* parent = nullptr);
    ~TreeSearchField() override;

    QLineEdit* field() const { return field_; }
    DsIconButton* clearButton() const { return clear_; }
    DsIconButton* deepToggle() const { return deep_; }
    bool filterPending() const { return timer_ && timer_->active(); }

    // Restarts the quiet time for `text`.
    void onChanged(const QString& text);
    // Applies the field's text now when it differs from the filter in force.
    void flushQuery();
    // Opens the first request that the filter in force matches.
    void openFirstMatch();
    // Empties the field and the filter at once.
    void clear();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onStateChanged();
    void placeButtons();
    void refreshButtons();

    AppState& state_;
    QLineEdit* field_;
    DsIconButton* clear_;
    DsIconButton* deep_;
    int lastFocus_ = 0;
    bool syncing_ = false;
    std::unique_ptr<TimerHandle> timer_;
};

}  // namespace tolvex
