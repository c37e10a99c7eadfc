#pragma once
// The one-line variable-aware text field used across the application: references coloured by
// their variable's state, `{{` completion, and the value card when the pointer rests on a
// reference while the field has no focus. Its text is read once; owners that need another text
// make a new field.
#include <QWidget>

#include <functional>
#include <string>

class QLineEdit;

namespace tolvex {

class VarCompletionList;
class VarLineEdit;

class VarTextField : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString text;
        std::function<void(const QString&)> onTextChange;  // every change, typed or completed
        QString hint;
        // The collection whose scope judges the references; empty: the active collection.
        std::string collectionId;
        // Shown as "•" and without completion or value cards (a secret's value).
        bool obscure = false;
    };
    explicit VarTextField(Inputs inputs, QWidget* parent = nullptr);

    // The variable-aware editor; none while obscured, when `masked()` is the field.
    VarLineEdit* edit() const { return edit_; }
    QLineEdit* masked() const { return masked_; }
    VarCompletionList* completion() const { return completion_; }
    bool obscured() const { return masked_ != nullptr; }
    // The monospaced font at a logical size, for either kind of field.
    void setMonoFont(double size);
    QString text() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The collection of the references now (the given one, else the active one), or empty.
    std::string scopeCollection() const;
    void bindState();

    Inputs in_;
    VarLineEdit* edit_ = nullptr;
    QLineEdit* masked_ = nullptr;
    VarCompletionList* completion_ = nullptr;
};

}  // namespace tolvex
