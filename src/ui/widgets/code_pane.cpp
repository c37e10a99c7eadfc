/*
 * Hosts a code editor whose real implementation lives in a separately loaded module, and falls
 * back to a plain text box when that module cannot be loaded. CodePane picks one body in its
 * constructor, keeps it until destruction and forwards each editing call to it. A single module
 * entry is shared by loading, installing and preloading. The static cursor functions go the other
 * way, from an editor object up to the pane that contains it.
 */
#include "ui/widgets/code_pane.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

#include "core/late_library.h"
#include "core/log.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/vx_tokens.h"

namespace tolvex {

namespace {

// The function-local static is created on first use, so the order in which other globals start up
// does not matter, and all callers get the same entry.
ModuleEntry<CodePaneBodyFactory>& codeBodyEntry() {
    static ModuleEntry<CodePaneBodyFactory> entry("libtolvex_code.so", "the code editor module (libtolvex_code.so)");
    return entry;
}

// The module's body maker, opening the module if it is not loaded yet; null (said once in the
// log) when it cannot be loaded.
CodePaneBodyFactory loadedCodeBody(const QWidget* context) {
    try {
        return codeBodyEntry().get();
    } catch (const LateLibraryError& e) {
        // Static, so the warning appears once per run however many panes are opened; later
        // failures return null silently.
        static bool told = false;
        if (!told) {
            told = true;
            const QString text = tr2(context, "The code editor is not available: ",
                                     "El editor de código no está disponible: ") +
                                 QString::fromStdString(e.what());
            qCWarning(lcUi, "%s", qUtf8Printable(text));
        }
        return nullptr;
    }
}

// The pane without the code editor module: the text stays editable and every change is reported,
// so nothing typed is lost; highlighting and the line commands wait for the module.
class PlainCodeBody final : public QPlainTextEdit, public CodePaneBody {
public:
    PlainCodeBody(CodePaneInputs inputs, QWidget* parent) : QPlainTextEdit(parent), in_(std::move(inputs)) {
        setObjectName(QStringLiteral("plainCodeEditor"));
        setFrameShape(QFrame::NoFrame);
        setFont(monoStyle(this, std::nullopt, 13).font);
        // Filled before the signal is connected, so the initial text is not reported as a change.
        setPlainText(in_.text);
        last_ = in_.text;
        applyInputs();
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            QString now = toPlainText();
            // Qt also emits textChanged when only formatting changes; comparing with the last text
            // keeps such signals from the callback.
            if (now == last_) return;
            // Updated before the callback runs, so a change made from inside it is compared with
            // the new text.
            last_ = now;
            if (in_.onTextChange) in_.onTextChange(now);
        });
    }

    QWidget* widget() override { return this; }
    void rebuild(const CodePaneInputs& inputs) override {
        // Everything but the text is replaced. The text in the new inputs is ignored and the
        // widget's content is left alone, so a rebuild cannot overwrite what was typed.
        const QString text = std::move(in_.text);
        in_ = inputs;
        in_.text = text;
        applyInputs();
    }
    QString text() const override { return toPlainText(); }
    bool isLoading() const override { return false; }
    bool grammarActive() const override { return false; }
    bool marksReferences() const override { return false; }
    CodeEditor* editor() const override { return nullptr; }
    // The line commands, comment toggle and formatting all answer false here and change nothing.
    bool duplicateSelectedLines() override { return false; }
    bool deleteSelectedLines() override { return false; }
    bool moveSelectedLines(bool) override { return false; }
    bool indentSelectedLines() override { return false; }
    bool outdentSelectedLines() override { return false; }
    bool toggleComment() override { return false; }
    bool formatDocument() override { return false; }
    std::pair<int, int> cursorPosition() const override {
        const QTextCursor c = textCursor();
        // Both numbers count from 0, the column in UTF-16 units, as setCursorPosition takes them.
        return {c.blockNumber(), c.positionInBlock()};
    }
    void setCursorPosition(int line, int index) override {
        const QTextBlock block = document()->findBlockByNumber(line);
        if (!block.isValid()) return;
        QTextCursor c = textCursor();
        // A block's length includes its separator, so length - 1 is the end of the visible line:
        // for "abc", index 10 becomes 3. An unknown line leaves the cursor where it was.
        c.setPosition(block.position() + std::min(index, block.length() - 1));
        setTextCursor(c);
    }

private:
    void applyInputs() {
        setReadOnly(in_.readOnly);
        setPlaceholderText(in_.hint);
    }

    CodePaneInputs in_;
    QString last_;
};

}  // namespace

// The parent serves as the language context for the warning, because the pane itself does not
// exist yet when the factory is looked up.
CodePane::CodePane(CodePaneInputs inputs, QWidget* parent)
    : CodePane(std::move(inputs), parent, loadedCodeBody(parent)) {}

// A null factory selects the plain body, so body_ is set either way and the forwarding methods
// need no null test.
CodePane::CodePane(CodePaneInputs inputs, QWidget* parent, CodePaneBodyFactory makeBody) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (makeBody) {
        body_ = makeBody(std::move(inputs), this);
    } else {
        plain_ = true;
        body_ = new PlainCodeBody(std::move(inputs), this);
    }
    layout->addWidget(body_->widget());
}

// Deleting the widget must also end the body, as it does for PlainCodeBody, where both are one
// object. body_ is already null while that happens.
CodePane::~CodePane() {
    // The body goes first: its last signals must find the pane whole.
    delete std::exchange(body_, nullptr)->widget();
}

void CodePane::rebuild(const CodePaneInputs& inputs) { body_->rebuild(inputs); }
QString CodePane::text() const { return body_->text(); }
bool CodePane::isLoading() const { return body_->isLoading(); }
bool CodePane::grammarActive() const { return body_->grammarActive(); }
bool CodePane::marksReferences() const { return body_->marksReferences(); }
CodeEditor* CodePane::editor() const { return body_->editor(); }
// Null when the module's body is in use, so the result also tells which of the two the pane holds.
QWidget* CodePane::plainEditor() const { return plain_ ? body_->widget() : nullptr; }
bool CodePane::duplicateSelectedLines() { return body_->duplicateSelectedLines(); }
bool CodePane::deleteSelectedLines() { return body_->deleteSelectedLines(); }
bool CodePane::moveSelectedLines(bool up) { return body_->moveSelectedLines(up); }
bool CodePane::indentSelectedLines() { return body_->indentSelectedLines(); }
bool CodePane::outdentSelectedLines() { return body_->outdentSelectedLines(); }
bool CodePane::toggleComment() { return body_->toggleComment(); }
bool CodePane::formatDocument() { return body_->formatDocument(); }

namespace {

// The class is tested by name, which needs no header of the editor library. The walk then starts
// at the parent and stops at the nearest pane; null or any other kind of object gives null.
CodePane* paneOfEditor(const QObject* editor) {
    if (!editor || !editor->inherits("QsciScintilla")) return nullptr;
    for (QObject* o = editor->parent(); o; o = o->parent())
        if (auto* pane = qobject_cast<CodePane*>(o)) return pane;
    return nullptr;
}

}  // namespace

// On false the two outputs are left untouched, so the caller must not read them unless it set them
// before.
bool CodePane::editorCursor(const QObject* editor, int* line, int* index) {
    CodePane* pane = paneOfEditor(editor);
    if (!pane) return false;
    std::tie(*line, *index) = pane->body_->cursorPosition();
    return true;
}

bool CodePane::setEditorCursor(QObject* editor, int line, int index) {
    CodePane* pane = paneOfEditor(editor);
    if (!pane) return false;
    pane->body_->setCursorPosition(line, index);
    return true;
}

// Goes to the entry that loadedCodeBody asks, so it can matter only to panes built later; an
// existing pane keeps the body it was constructed with.
void CodePane::installBody(CodePaneBodyFactory makeBody) { codeBodyEntry().install(makeBody); }

CodePaneBodyFactory CodePane::installedBody() { return codeBodyEntry().installed(); }

void CodePane::preload() { codeBodyEntry().preload(); }

}  // namespace tolvex
