#pragma once
// The globals dialog: the workspace's global variables edited on copies, written together on
// Save; Cancel (or any other way out) drops the edits.
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/environment.h"

class QLineEdit;
class QVBoxLayout;

namespace tolvex {

class AppState;
class CredentialWarnButton;
class DsCheckbox;
class DsIconButton;
class VarTextField;

class GlobalsDialogRow;

class GlobalsDialogBody : public QWidget {
    Q_OBJECT
public:
    GlobalsDialogBody(AppState& state, QWidget* parent = nullptr);

    // The copies, in order.
    std::vector<EnvVar> vars() const;
    const std::vector<GlobalsDialogRow*>& rows() const { return rows_; }
    void addVariable();
    void remove(const EnvVar* variable);
    // Brings the rows up to date with the copies: new rows for new copies, rows of removed
    // copies gone, the others kept with their fields.
    void redraw();

private:
    std::vector<std::unique_ptr<EnvVar>> vars_;
    std::vector<GlobalsDialogRow*> rows_;
    QVBoxLayout* list_ = nullptr;
};

// One variable: key, lock mark, value, credential warning, secret box, remove.
class GlobalsDialogRow : public QWidget {
    Q_OBJECT
public:
    GlobalsDialogRow(EnvVar& variable, GlobalsDialogBody& body, QWidget* parent = nullptr);
    const EnvVar* variable() const { return &variable_; }
    QLineEdit* keyField() const { return key_; }
    VarTextField* valueField() const { return value_; }
    QWidget* lockMark() const { return lock_; }
    CredentialWarnButton* warning() const { return warn_; }
    DsCheckbox* secretBox() const { return secretBox_; }
    DsIconButton* removeButton() const { return remove_; }
    void setSecret(bool secret);
    // Follows the variable: lock mark, warning, secret box, and a value field built anew when
    // the secret flag flipped.
    void follow();

private:
    void buildValue();
    EnvVar& variable_;
    GlobalsDialogBody& body_;
    bool valueSecret_ = false;
    QLineEdit* key_ = nullptr;
    QWidget* lock_ = nullptr;
    QWidget* valueSlot_ = nullptr;
    VarTextField* value_ = nullptr;
    CredentialWarnButton* warn_ = nullptr;
    DsCheckbox* secretBox_ = nullptr;
    DsIconButton* remove_ = nullptr;
};

// Without an open workspace only the toast; otherwise the dialog, completing when it closes.
QCoro::Task<void> showGlobals(QWidget* context);

}  // namespace tolvex
