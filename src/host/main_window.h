#pragma once
// The one window. A close request never closes it directly: the root view decides first.
#include <QMainWindow>
#include <QPointer>

#include "ui/app_root.h"

namespace tolvex {

class AppRoot;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    void setRoot(AppRoot* root);
    AppRoot* root() const { return root_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPointer<AppRoot> root_;
    bool closeApproved_ = false;
    bool closeInProgress_ = false;
};

}  // namespace tolvex
