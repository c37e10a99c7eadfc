#pragma once
// The QScintilla control inside the code pane: key handling against the user's key map (pane
// chords run the pane's commands, QScintilla's own bindings that clash with any key-map chord
// are cleared), the placeholder, and pointer tracking for the value card.
#include "ui/widgets/qsci_includes.h"

#include <functional>
#include <vector>

#include "state/keymap.h"

namespace tolvex {

class CodeEditor : public QsciScintilla {
    Q_OBJECT
public:
    struct Binding {
        KeyMatcher matcher;
        std::function<void()> action;
    };

    explicit CodeEditor(QWidget* parent = nullptr);

    // Bindings in order; on one matcher a later binding wins.
    void setBindings(std::vector<Binding> bindings);
    // Clears QScintilla's default keys that any current key-map chord or binding would fire,
    // restoring those no longer clashing.
    void syncDefaultKeys();
    void setPlaceholder(const QString& text);
    const QString& placeholder() const { return placeholder_; }
    // While held, the text area is painted empty (its document is not laid out); releasing it
    // paints the document.
    void setPaintHeld(bool held);
    bool paintHeld() const { return paintHeld_; }
    // Offered the key first (completion list navigation); returns whether it used it.
    std::function<bool(QKeyEvent*)> keyInterceptor;

Q_SIGNALS:
    void pointerMoved(QPoint viewportPos);
    void pointerLeft();
    void focusChanged(bool in);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    const Binding* bindingFor(const QKeyEvent& e) const;

    struct DefaultKey {
        QsciCommand* command;
        int key;
        int alternate;
    };
    std::vector<Binding> bindings_;
    std::vector<DefaultKey> defaults_;
    QString placeholder_;
    bool paintHeld_ = false;
};

}  // namespace tolvex
