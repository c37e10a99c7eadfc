#pragma once
// The one code editor of the application: a document with syntax highlighting chosen by a language
// name, optional line numbers, `{{variable}}` completion and reference marks, line commands bound
// to the user's key map, comment toggling through the shell's comment chord, formatting, and the
// value card when the pointer rests on a reference. It reports every change of its text to its
// owner and stores nothing itself.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/observable.h"
#include "state/var_suggestion.h"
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

// Application services the pane calls; the request editor fills them. Any may be empty.
struct CodePaneServices {
    // Whether an application state with an active collection is reachable (no card otherwise).
    std::function<bool()> hasActiveCollection;
    // Opens the value card for a variable, anchored to the reference's box in window coordinates.
    std::function<void(const std::string& name, const QRect& anchor)> showValueCard;
    // Asks the open card to close after its grace period.
    std::function<void()> scheduleHideValueCard;
};

struct CodePaneInputs {
    QString text;  // read once, at creation
    std::string language;
    QString hint;
    std::function<void(const QString&)> onTextChange;
    std::function<std::vector<VarSuggestion>(const std::string& query)> suggest;
    bool lineNumbers = false;
    bool readOnly = false;
    Observable* formatSignal = nullptr;  // every notification formats the document
    CodePaneServices services;
};

class CodePane : public QWidget {
    Q_OBJECT
public:
    // Texts above this many characters are prepared on a background worker.
    static constexpr qsizetype kBackgroundLoadThreshold = 65536;
    static constexpr int kHoverDelayMs = 350;

    explicit CodePane(CodePaneInputs inputs, QWidget* parent = nullptr);
    ~CodePane() override;

    // Takes the inputs other than `text`, `formatSignal` and the marking flag.
    void rebuild(const CodePaneInputs& inputs);

    QString text() const;
    bool isLoading() const { return loading_; }
    bool grammarActive() const { return grammarActive_; }
    bool marksReferences() const { return marking_; }
    CodeEditor* editor() const { return editor_; }

    // The line commands; each refuses (returns false) in a read-only pane.
    bool duplicateSelectedLines();
    bool deleteSelectedLines();
    bool moveSelectedLines(bool up);
    bool indentSelectedLines();
    bool outdentSelectedLines();
    bool toggleComment();
    bool formatDocument();

Q_SIGNALS:
    // The background load finished and the text is in the editor.
    void loaded();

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
