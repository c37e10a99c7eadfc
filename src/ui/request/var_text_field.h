#pragma once
// The one-line variable-aware text field used across the application: references coloured by
// their variable's state, `{{` completion, and the value card when the pointer rests on a
// reference while the field has no focus. Its text is read once; owners that need another text
// make a new field.
#include <QWidget>

#include <functional>
#include <string>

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
    };
    explicit VarTextField(Inputs inputs, QWidget* parent = nullptr);

    VarLineEdit* edit() const { return edit_; }
    VarCompletionList* completion() const { return completion_; }
    QString text() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The collection of the references now (the given one, else the active one), or empty.
    std::string scopeCollection() const;
    void bindState();

    Inputs in_;
    VarLineEdit* edit_;
    VarCompletionList* completion_;
};

}  // namespace tolvex
