#pragma once
// Full-width bars under the top bar: a newer version of the application, the migration of
// collections stored in the old single-file format, files the application could not use (left
// out of the workspace, or per-user files moved aside), and sends that accept unverified
// certificates.
#include <QWidget>

#include "ui/shell/shell_services.h"

class QVBoxLayout;

namespace tolvex {

class AppState;
class DsDialog;

// The full list of files not in use, in a dialog over the window.
DsDialog* showFileProblems(QWidget* context, const QStringList& lines);

class ShellBanners : public QWidget {
    Q_OBJECT
public:
    ShellBanners(AppState& state, const ShellServices& services, QWidget* parent = nullptr);
    void rebuild();
    QWidget* updateBanner() const { return update_; }
    QWidget* migrationBanner() const { return migration_; }
    QWidget* fileProblemsBanner() const { return fileProblems_; }
    QWidget* insecureBanner() const { return insecure_; }

private:
    QWidget* makeUpdateBanner();
    QWidget* makeMigrationBanner();
    QWidget* makeFileProblemsBanner();
    QWidget* makeInsecureBanner();

    AppState& state_;
    const ShellServices& services_;
    QVBoxLayout* column_;
    QWidget* update_ = nullptr;
    QWidget* migration_ = nullptr;
    QWidget* fileProblems_ = nullptr;
    QWidget* insecure_ = nullptr;
};

}  // namespace tolvex
