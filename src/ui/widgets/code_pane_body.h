#pragma once
// The code pane's body in the code editor module: the QScintilla editor with its highlighting,
// line numbers, reference marks, completion, line commands and value card. The pane (code_pane.h)
// makes it through the module's entry, which this module installs when it is loaded.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/widgets/code_pane.h"
#include "ui/widgets/code_pane_lines.h"

// Scintilla's interface of a document loader. Its library ships no header for it: this is the
// declaration the library compiles with, under the same global name, so that calls through it
// are calls on the library's own type (a look-alike class of another name is a different type).
class ILoader {
public:
    virtual int Release() = 0;
    virtual int AddData(const char* data, std::ptrdiff_t length) = 0;
    virtual void* ConvertToDocument() = 0;
};

namespace tolvex {

class CodeEditor;
class CompletionPopup;

class CodeBody final : public QWidget, public CodePaneBody {
    Q_OBJECT
public:
    CodeBody(CodePaneInputs inputs, CodePane* owner);
    ~CodeBody() override;

    QWidget* widget() override { return this; }
    void rebuild(const CodePaneInputs& inputs) override;
    QString text() const override;
    bool isLoading() const override { return loading_; }
    bool grammarActive() const override { return grammarActive_; }
    bool marksReferences() const override { return marking_; }
    CodeEditor* editor() const override { return editor_; }
    bool duplicateSelectedLines() override;
    bool deleteSelectedLines() override;
    bool moveSelectedLines(bool up) override;
    bool indentSelectedLines() override;
    bool outdentSelectedLines() override;
    bool toggleComment() override;
    bool formatDocument() override;
    std::pair<int, int> cursorPosition() const override;
    void setCursorPosition(int line, int index) override;

private:
    void applyLook();
    void applyGrammar();
    void installBindings();
    void updateLineNumbers();
    void onEditorTextChanged();
    void setDocumentText(const QString& text, qsizetype longestLine);
    // Scintilla's loader of a document off the UI thread (SCI_CREATELOADER).
    using DocumentLoader = ::ILoader;
    // A long text prepared on a worker: the document the loader built from it (or, when the
    // loader failed, its bytes) and its longest line.
    struct Prepared {
        std::shared_ptr<DocumentLoader> loader;
        QByteArray utf8;
        qsizetype longestLine = 0;
        bool loaded = false;
    };
    // The editor takes the prepared document in place of its empty one.
    void adoptDocument(const Prepared& prepared);
    void bindLexerToDocument();
    // Colours up to `lines` lines past where colouring stopped.
    void colourLines(long lines);
    // Colours the rest of a long document a bounded step per turn of the event loop.
    void colourAhead();
    static constexpr double kColourStepMs = 6;
    static constexpr long kWrapAfterColourLines = 20000;
    bool colourAheadOn_ = false;
    bool wrapAfterColour_ = false;
    bool colourTimerArmed_ = false;
    // A document with a line longer than this is shown once it is coloured and wrapped.
    static constexpr qsizetype kLongLineChars = 16384;
    static constexpr int kHeldPaintDelayMs = 2;
    bool holdPaint_ = false;
    void resumePaint();
    long colourStep_ = 256;
    // The text is in: the lexer, the line numbers and the `loaded` signal.
    void finishLoad(const Prepared& prepared);
    // Selection as a line range.
    LineRange selectedLines() const;
    std::vector<std::string> documentLines() const;
    // Replaces the whole document in one undoable edit and selects the given lines.
    void setLines(const std::vector<std::string>& lines, LineRange select);
    // Applies a line edit to the selected lines and selects what it returns; false when read-only.
    bool editSelectedLines(LineRange (*edit)(std::vector<std::string>&, LineRange));
    void replaceAll(const QString& text);
    void onPointerMoved(QPoint pos);
    void onPointerLeft();
    void onHoverTimer();
    struct Hit {
        QString name;
        QRect box;  // viewport coordinates
    };
    std::optional<Hit> hitAt(QPoint viewportPos) const;
    void maybeComplete();
    void markReferences();

    CodePane* owner_;
    CodePaneInputs in_;
    CodeEditor* editor_ = nullptr;
    CompletionPopup* completion_ = nullptr;
    QString last_;
    bool loading_ = false;
    bool settingText_ = false;
    bool batch_ = false;
    bool marking_ = false;
    bool grammarActive_ = false;
    bool dark_ = false;
    qsizetype longestLine_ = 0;
    int lineDigits_ = 0;
    QTimer hoverTimer_;
    QString hoverName_;
    QPoint lastPointer_;
    QMetaObject::Connection keymapConn_;
    QMetaObject::Connection formatConn_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tolvex
