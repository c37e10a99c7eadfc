#pragma once
// The one window. A close request never closes it directly: the root view decides first.
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <vector>

#include "ui/app_root.h"

namespace tolvex {

class AppRoot;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    void setRoot(AppRoot* root);
    AppRoot* root() const { return root_; }
    // Runs `work` on the turn after the window's first frame has been painted and handed to
    // the display (right away, on the next turn, once that has happened). Call after show().
    void afterFirstFrame(std::function<void()> work);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void firstFrameShown();

    QPointer<AppRoot> root_;
    std::vector<std::function<void()>> afterFirstFrame_;
    bool framed_ = false;
    bool watchingFrames_ = false;
    bool closeApproved_ = false;
    bool closeInProgress_ = false;
};

}  // namespace tolvex
