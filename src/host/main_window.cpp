#include "host/main_window.h"

#include <QCloseEvent>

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
