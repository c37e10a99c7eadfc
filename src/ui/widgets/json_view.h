#pragma once
// A read-only, selectable view of a JSON text, coloured and in the monospace style.
#include <QPlainTextEdit>

namespace tolvex {

class JsonView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit JsonView(const QString& text, QWidget* parent = nullptr);
    const QString& sourceText() const { return text_; }

private:
    void render();
    QString text_;
};

}  // namespace tolvex
