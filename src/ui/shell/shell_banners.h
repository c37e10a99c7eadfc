#pragma once
// Full-width bars under the top bar: a newer version of the application, and the migration of
// collections stored in the old single-file format.
#include <QWidget>

#include "ui/shell/shell_services.h"

class QVBoxLayout;

namespace tolvex {

class AppState;

class ShellBanners : public QWidget {
    Q_OBJECT
public:
    ShellBanners(AppState& state, const ShellServices& services, QWidget* parent = nullptr);
    void rebuild();
    QWidget* updateBanner() const { return update_; }
    QWidget* migrationBanner() const { return migration_; }

private:
    QWidget* makeUpdateBanner();
    QWidget* makeMigrationBanner();

    AppState& state_;
    const ShellServices& services_;
    QVBoxLayout* column_;
    QWidget* update_ = nullptr;
    QWidget* migration_ = nullptr;
};

}  // namespace tolvex
