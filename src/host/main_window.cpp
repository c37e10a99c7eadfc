#include "host/main_window.h"

#include <QCloseEvent>
#include <QTimer>
#include <QWindow>

#include "core/spawn.h"
#include "ui/app_root.h"

namespace tolvex {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Tolvex"));
    setObjectName(QStringLiteral("mainWindow"));
    resize(1280, 800);
}

void MainWindow::setRoot(AppRoot* root) {
    root_ = root;
    setCentralWidget(root);
}

void MainWindow::afterFirstFrame(std::function<void()> work) {
    if (framed_) {
        QTimer::singleShot(0, this, std::move(work));
        return;
    }
    afterFirstFrame_.push_back(std::move(work));
    if (watchingFrames_) return;
    watchingFrames_ = true;
    // The first paint comes with the window's first expose (or update request): it is painted
    // and flushed while that event is handled, so a call queued from here runs after it.
    if (QWindow* handle = windowHandle()) handle->installEventFilter(this);
    // A window the display never exposes (started hidden or minimised) still gets its work.
    QTimer::singleShot(1000, this, [this] { firstFrameShown(); });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!framed_ && watched == windowHandle() &&
        (event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest) && windowHandle()->isExposed()) {
        QMetaObject::invokeMethod(this, [this] { firstFrameShown(); }, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::firstFrameShown() {
    if (framed_) return;
    framed_ = true;
    if (QWindow* handle = windowHandle()) handle->removeEventFilter(this);
    std::vector<std::function<void()>> work;
    work.swap(afterFirstFrame_);
    for (auto& w : work) w();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeApproved_ || !root_) {
        event->accept();
        return;
    }
    event->ignore();
    if (closeInProgress_) return;
    closeInProgress_ = true;
    QPointer<MainWindow> self = this;
    spawn([](QPointer<MainWindow> self) -> QCoro::Task<void> {
        const bool approved = co_await self->root_->onWindowClose();
        if (!self) co_return;
        self->closeInProgress_ = false;
        if (!approved) co_return;
        self->closeApproved_ = true;
        // Queued: the decision may arrive while the first close event is still being handled,
        // and a nested close is ignored.
        QMetaObject::invokeMethod(self.data(), &QWidget::close, Qt::QueuedConnection);
    }(self), "window close");
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && root_) {
        if (isActiveWindow()) root_->onWindowFocus();
        else root_->onWindowBlur();
    }
    QMainWindow::changeEvent(event);
}

}  // namespace tolvex
