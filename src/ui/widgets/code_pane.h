#pragma once
// The one code editor of the application: a document with syntax highlighting chosen by a language
// name, optional line numbers, `{{variable}}` completion and reference marks, line commands bound
// to the user's key map, comment toggling through the shell's comment chord, formatting, and the
// value card when the pointer rests on a reference. It reports every change of its text to its
// owner and stores nothing itself.
// The editor itself is QScintilla, in a module of our own (libtolvex_code.so) opened at the first
// pane rather than at start; without that module the pane is a plain text editor.
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "core/observable.h"
#include "state/var_suggestion.h"

namespace tolvex {

class CodeEditor;
class CodePane;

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

// The editor inside a pane, made by the code editor module; the pane forwards its calls to it.
class CodePaneBody {
public:
    virtual ~CodePaneBody() = default;
    virtual QWidget* widget() = 0;
    virtual void rebuild(const CodePaneInputs& inputs) = 0;
    virtual QString text() const = 0;
    virtual bool isLoading() const = 0;
    virtual bool grammarActive() const = 0;
    virtual bool marksReferences() const = 0;
    virtual CodeEditor* editor() const = 0;
    virtual bool duplicateSelectedLines() = 0;
    virtual bool deleteSelectedLines() = 0;
    virtual bool moveSelectedLines(bool up) = 0;
    virtual bool indentSelectedLines() = 0;
    virtual bool outdentSelectedLines() = 0;
    virtual bool toggleComment() = 0;
    virtual bool formatDocument() = 0;
    // The caret as (line, index).
    virtual std::pair<int, int> cursorPosition() const = 0;
    virtual void setCursorPosition(int line, int index) = 0;
};

// Makes a pane's body as a child widget of `owner`; the body emits the owner's `loaded`.
using CodePaneBodyFactory = CodePaneBody* (*)(CodePaneInputs inputs, CodePane* owner);

class CodePane : public QWidget {
    Q_OBJECT
public:
    // Texts above this many characters are prepared on a background worker.
    static constexpr qsizetype kBackgroundLoadThreshold = 65536;
    static constexpr int kHoverDelayMs = 350;

    // The body comes from the code editor module, opened here if it is not loaded yet.
    explicit CodePane(CodePaneInputs inputs, QWidget* parent = nullptr);
    // The body `makeBody` makes; a plain text editor when it is null.
    CodePane(CodePaneInputs inputs, QWidget* parent, CodePaneBodyFactory makeBody);
    ~CodePane() override;

    // Takes the inputs other than `text`, `formatSignal` and the marking flag.
    void rebuild(const CodePaneInputs& inputs);

    QString text() const;
    bool isLoading() const;
    bool grammarActive() const;
    bool marksReferences() const;
    // The QScintilla editor; null in the plain text editor.
    CodeEditor* editor() const;
    // The plain text editor, when the code editor module could not be loaded.
    QWidget* plainEditor() const;

    // The line commands; each refuses (returns false) in a read-only pane.
    bool duplicateSelectedLines();
    bool deleteSelectedLines();
    bool moveSelectedLines(bool up);
    bool indentSelectedLines();
    bool outdentSelectedLines();
    bool toggleComment();
    bool formatDocument();

    // The caret of a code editor (a pane's QScintilla widget) as line and index; false for any
    // other widget.
    static bool editorCursor(const QObject* editor, int* line, int* index);
    static bool setEditorCursor(QObject* editor, int line, int index);

    // The module installs its body maker when it is loaded; the tests link it in.
    static void installBody(CodePaneBodyFactory makeBody);
    static CodePaneBodyFactory installedBody();
    // Opens the code editor module on a worker, so that the first pane finds it ready.
    static void preload();

Q_SIGNALS:
    // The background load finished and the text is in the editor.
    void loaded();

private:
    CodePaneBody* body_ = nullptr;
    bool plain_ = false;
};

}  // namespace tolvex
