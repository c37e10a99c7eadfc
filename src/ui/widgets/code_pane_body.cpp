/*
 * Builds the QScintilla editor behind a code pane and ties its text, colouring, line commands,
 * completion and hover card to the owner's callbacks. Text enters either directly through
 * setDocumentText or, above the background threshold, as a document built on a worker and taken
 * over by adoptDocument, which then colours it in short timer steps. Edits come back through
 * onEditorTextChanged, which refreshes the grammar and the line numbers, notifies the owner and
 * queues completion. The line commands read the document as lines, change them and write the whole
 * text back as one undo step. The flags settingText_ and batch_ silence change reports while the
 * code itself is altering the text, so they must be cleared before a change is to be reported.
 */
#include "ui/widgets/code_pane_body.h"


#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "state/keymap.h"
#include "ui/json/mono_style.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/request/var_completion.h"
#include "ui/theme/locale_scope.h"
#include "ui/widgets/code_pane_completion.h"
#include "ui/widgets/code_pane_decorators.h"
#include "ui/widgets/code_pane_editor.h"
#include "ui/widgets/code_pane_format.h"
#include "ui/widgets/code_pane_lexers.h"
#include "ui/widgets/code_pane_qsci.h"
#include "ui/widgets/shared_views.h"
#include "core/worker_pool.h"

namespace tolvex {

namespace {

// Scintilla leaves indicators 0 to 7 to lexers, so 8 is the first one that does not collide with
// syntax styling.
constexpr int kReferenceIndicator = 8;
constexpr int kInnerMargin = 12;

// Measures in UTF-16 units and leaves out the newline: for "ab\ncdef" the first pass gives 2, the
// second starts at 3, finds no newline and gives 7 - 3 = 4. Empty text gives 0. It touches no
// widget, so the background load can call it on a worker.
qsizetype longestLineOf(const QString& text) {
    qsizetype longest = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype end = nl < 0 ? text.size() : nl;
        longest = std::max(longest, end - start);
        if (nl < 0) return longest;
        start = nl + 1;
    }
}


// Without an application theme the window colour decides: a lightness below 128 of 255 counts as
// dark.
bool isDark(const QWidget* w) {
    if (const AppTheme* t = currentTheme()) return t->isDark();
    return w->palette().color(QPalette::Window).lightness() < 128;
}

QColor onSurface(const Vx& vx) {
    if (const AppTheme* t = currentTheme()) return t->scheme.onSurface;
    return vx.text;
}

QColor primary(const QWidget* w) {
    if (const AppTheme* t = currentTheme()) return t->accent;
    return w->palette().color(QPalette::Highlight);
}

// Scintilla rewraps a whole document at once when its text or its styles change while wrapping is
// on (seconds for a megabyte), but wraps in idle-time chunks when wrapping is switched on
// afterwards. Large documents take that second road: wrapping is off while the text or the lexer
// is replaced and comes back when the pause ends.
class WrapPause {
public:
    // For a text at or under the threshold editor_ stays null, which turns the constructor and the
    // destructor into no-ops.
    WrapPause(QsciScintilla* editor, qsizetype length)
        : editor_(length > kWrapPauseThreshold ? editor : nullptr) {
        if (editor_) editor_->setWrapMode(QsciScintilla::WrapNone);
    }
    // Sets word wrap rather than the mode found at the start. Where pauses nest, as when
    // applyGrammar runs inside setDocumentText, the inner one already switches wrapping back on,
    // so the text must have been replaced by then.
    ~WrapPause() {
        if (editor_) editor_->setWrapMode(QsciScintilla::WrapWord);
    }
    // A copy would switch wrapping back on at its own destruction, while the first pause is still
    // meant to hold.
    WrapPause(const WrapPause&) = delete;
    WrapPause& operator=(const WrapPause&) = delete;

private:
    static constexpr qsizetype kWrapPauseThreshold = 16384;
    QsciScintilla* editor_;
};

// QScintilla hands out a line together with its line end; columns and reference searches need it
// without, so "a\r\n" becomes "a".
QString chopEol(QString s) {
    while (s.endsWith(QLatin1Char('\n')) || s.endsWith(QLatin1Char('\r'))) s.chop(1);
    return s;
}

}  // namespace

// The order matters here: the look and the lexer are set on the still empty document, and the text
// comes last. last_ starts as the given text, the baseline against which onEditorTextChanged
// recognises a real change.
CodeBody::CodeBody(CodePaneInputs inputs, CodePane* owner)
    : QWidget(owner), owner_(owner), in_(std::move(inputs)), editor_(new CodeEditor(this)), last_(in_.text) {
    // Decided once: a pane created without a suggest callback does not start marking references
    // when rebuild supplies one later.
    marking_ = static_cast<bool>(in_.suggest) && in_.language != "javascript";
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, kInnerMargin, 0, kInnerMargin);
    layout->addWidget(editor_);
    setAutoFillBackground(true);

    editor_->setUtf8(true);
    editor_->setEolMode(QsciScintilla::EolUnix);
    editor_->setWrapMode(QsciScintilla::WrapWord);
    // Lines wrap at the editor's width, so there is nothing to scroll sideways.
    editor_->SendScintilla(QsciScintillaBase::SCI_SETHSCROLLBAR, 0L);
    editor_->SendScintilla(QsciScintillaBase::SCI_SETMARGINLEFT, 0UL, static_cast<long>(kInnerMargin));
    editor_->SendScintilla(QsciScintillaBase::SCI_SETMARGINRIGHT, 0UL, static_cast<long>(kInnerMargin));
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFolding(QsciScintilla::NoFoldStyle);
    // Margin 0 is kept for line numbers; margins 1 and 2 take no width.
    editor_->setMarginWidth(1, 0);
    editor_->setMarginWidth(2, 0);
    editor_->setIndentationsUseTabs(false);
    editor_->setTabWidth(2);
    editor_->setBraceMatching(QsciScintilla::NoBraceMatch);
    editor_->setFocusPolicy(Qt::ClickFocus);
    // Scintilla lays out and styles long documents lazily instead of all at once.
    editor_->SendScintilla(QsciScintillaBase::SCI_SETLAYOUTCACHE, QsciScintillaBase::SC_CACHE_PAGE);
    // Holds for texts set directly; adoptDocument switches idle styling off again and colours
    // through colourAhead.
    editor_->SendScintilla(QsciScintillaBase::SCI_SETIDLESTYLING, QsciScintillaBase::SC_IDLESTYLING_ALL);
    // This indicator style recolours the text itself instead of drawing a line or a box;
    // applyGrammar supplies the colour.
    editor_->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, kReferenceIndicator, QsciScintillaBase::INDIC_TEXTFORE);
    editor_->SendScintilla(QsciScintillaBase::SCI_INDICSETUNDER, kReferenceIndicator, 1L);

    completion_ = new CompletionPopup(editor_);
    // While the popup is open it gets plain keys first. Keys with Ctrl, Alt or Meta are not
    // offered to it, so shortcuts keep working over an open list; Shift alone does not exclude a
    // key.
    editor_->keyInterceptor = [this](QKeyEvent* e) {
        if (!completion_->isOpen() || e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        return completion_->handleKey(e->key());
    };

    hoverTimer_.setSingleShot(true);
    hoverTimer_.setInterval(CodePane::kHoverDelayMs);
    connect(&hoverTimer_, &QTimer::timeout, this, &CodeBody::onHoverTimer);
    connect(editor_, &CodeEditor::pointerMoved, this, &CodeBody::onPointerMoved);
    connect(editor_, &CodeEditor::pointerLeft, this, &CodeBody::onPointerLeft);
    // The comment chord belongs to whichever editor has the focus, so it is offered on focus in
    // and withdrawn on focus out. The offered function holds a QPointer because it is stored
    // outside this object and could be called after the pane is gone.
    connect(editor_, &CodeEditor::focusChanged, this, [this](bool in) {
        if (in) {
            QPointer<CodeBody> self(this);
            focusedCommentAction().offer(this, [self] {
                if (self) self->toggleComment();
            });
        } else {
            focusedCommentAction().withdraw(this);
            completion_->hide();
        }
    });
    // Qt calls slots in the order they were connected, so the grammar is settled before
    // colourAhead looks at the lexer. colourAhead does nothing until adoptDocument has switched it
    // on.
    connect(editor_, &QsciScintilla::textChanged, this, &CodeBody::onEditorTextChanged);
    connect(editor_, &QsciScintilla::textChanged, this, &CodeBody::colourAhead);
    // Scintilla sends this after scrolling as well as after edits, so lines that have just come
    // into view get their marks too.
    connect(editor_, &QsciScintilla::SCN_UPDATEUI, this, [this](int) { markReferences(); });

    // Must come before the text is loaded: finishLoad keeps the lexer set here when it still suits
    // the loaded text.
    applyLook();
    installBindings();
    keymapConn_ = connect(&Keymap::tickNotifier(), &Observable::changed, this, &CodeBody::installBindings);
    if (in_.formatSignal)
        formatConn_ = connect(in_.formatSignal, &Observable::changed, this, [this] { formatDocument(); });

    // A text of exactly 65536 UTF-16 units still loads directly; one more goes to the worker.
    if (in_.text.size() > CodePane::kBackgroundLoadThreshold) {
        loading_ = true;
        // The document is built on a worker: Scintilla indexes every line it takes in, and
        // reports every insertion to the accessibility layer with a copy of the text, which for
        // a million lines held the UI thread for seconds. The editor then only adopts it.
        // The loader starts small (it would fill its whole room here) and grows on the worker.
        constexpr unsigned long kLoaderStartBytes = 4096;
        // The loader has to be requested here, on the UI thread, because the call goes to the
        // widget; only filling it moves to the worker.
        auto* loader = reinterpret_cast<DocumentLoader*>(
            editor_->SendScintilla(QsciScintillaBase::SCI_CREATELOADER, kLoaderStartBytes, 0L));
        // The shared pointer owns the creator's reference to the loader. The document made from it
        // is the same counted object and the editor takes a reference of its own, so this release
        // balances the creation whether or not the document was adopted.
        std::shared_ptr<DocumentLoader> held(loader, [](DocumentLoader* l) {
            if (l) l->Release();
        });
        auto* watcher = new QFutureWatcher<Prepared>(this);
        // The watcher is a child of the pane: if the pane is destroyed first, the watcher goes
        // with it and adoptDocument is not called.
        connect(watcher, &QFutureWatcher<Prepared>::finished, this, [this, watcher] {
            watcher->deleteLater();
            adoptDocument(watcher->result());
        });
        // The task captures its own copy of the text and the loader, never the pane, so it can
        // finish after the pane has been destroyed.
        watcher->setFuture(QtConcurrent::run(workerPool(), [text = in_.text, held = std::move(held)] {
            Prepared p{held, {}, longestLineOf(text), false};
            const QByteArray utf8 = text.toUtf8();
            // AddData returns 0 on success. Otherwise the UTF-8 bytes are kept in the result so
            // that adoptDocument can set them the ordinary way without converting again.
            p.loaded = held && held->AddData(utf8.constData(), utf8.size()) == 0;
            if (!p.loaded) p.utf8 = utf8;
            return p;
        }));
    } else {
        // This path is complete when the constructor returns: loading_ is not raised and loaded is
        // not emitted.
        setDocumentText(in_.text, longestLineOf(in_.text));
    }
}

CodeBody::~CodeBody() {
    // The editor is destroyed after this class's members, by ~QWidget; its last signals (focus
    // out, text) must not reach this half-destroyed pane.
    disconnect(editor_, nullptr, this, nullptr);
    // The interceptor captures this pane and its popup, and the editor outlives the members, so it
    // is removed while both still exist.
    editor_->keyInterceptor = nullptr;
    focusedCommentAction().withdraw(this);
    hoverTimer_.stop();
    disconnect(keymapConn_);
    disconnect(formatConn_);
}

// Takes over the worker's result on the UI thread. Change reports stay off until the text is in
// place, since a load is not an edit by the user.
void CodeBody::adoptDocument(const Prepared& prepared) {
    settingText_ = true;
    if (prepared.loaded) {
        // Wrapping is off while the document changes, as for any long text (see WrapPause).
        editor_->setWrapMode(QsciScintilla::WrapNone);
        // The conversion returns the loader's own object as a document, so prepared must keep the
        // loader alive until the editor has taken its reference in the next call.
        void* doc = prepared.loader->ConvertToDocument();
        editor_->SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL, doc);
        // What Scintilla keeps per document, as the editor had it on its own document.
        editor_->setUtf8(true);
        editor_->setEolMode(QsciScintilla::EolUnix);
        editor_->setIndentationsUseTabs(false);
        editor_->setTabWidth(2);
        // Uses in_ rather than the state at creation, so a rebuild during the load still decides
        // whether the document can be edited.
        editor_->setReadOnly(in_.readOnly);
        // A loader's document starts with undo collection off; without this call later edits could
        // not be undone.
        editor_->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1L);
        editor_->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
        bindLexerToDocument();
        // Scintilla colours the lines it wraps without bounding that work: a document of many
        // lines, or with a very long line, is coloured first (colourAhead) and wrapped after.
        // A very long line is not shown before it is wrapped: unwrapped, it would be laid out
        // whole once more.
        holdPaint_ = editor_->lexer() && prepared.longestLine > kLongLineChars;
        // Any document whose paint is held is also wrapped late, since the step that turns
        // wrapping on is the one that resumes painting.
        wrapAfterColour_ = editor_->lexer() && (editor_->lines() > kWrapAfterColourLines || holdPaint_);
        if (holdPaint_) editor_->setPaintHeld(true);
        if (!wrapAfterColour_) editor_->setWrapMode(QsciScintilla::WrapWord);
    } else {
        // No loader (out of memory in it): the text goes in the usual way.
        const WrapPause pause(editor_, prepared.utf8.size());
        // Scintilla refuses to change a read-only document, so the flag is lifted for the call and
        // then put back.
        const bool ro = editor_->isReadOnly();
        editor_->setReadOnly(false);
        editor_->SendScintilla(QsciScintillaBase::SCI_SETTEXT, prepared.utf8.constData());
        editor_->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
        editor_->setReadOnly(ro);
    }
    settingText_ = false;
    // Idle styling would colour the whole of a long document in one go: it is coloured a step
    // per turn instead (colourAhead), the lines on screen first as they are painted.
    editor_->SendScintilla(QsciScintillaBase::SCI_SETIDLESTYLING, QsciScintillaBase::SC_IDLESTYLING_NONE);
    // Must be set before colourAhead is called, which otherwise returns at once. finishLoad comes
    // between them because it may still replace or drop the lexer.
    colourAheadOn_ = true;
    finishLoad(prepared);
    colourAhead();
}

// Needed after every change of document pointer; an adopted document arrives without the lexer
// that the QScintilla object still holds.
void CodeBody::bindLexerToDocument() {
    // The lexer, its keywords and its properties belong to the document in Scintilla; setting
    // the lexer again would colour the whole document at once, so only these are renewed.
    QsciLexer* lexer = editor_->lexer();
    if (!lexer) return;
    // A lexer that gives a name is selected by that name, the others by their numeric id.
    if (lexer->lexer()) editor_->SendScintilla(QsciScintillaBase::SCI_SETLEXERLANGUAGE, 0UL, lexer->lexer());
    else editor_->SendScintilla(QsciScintillaBase::SCI_SETLEXER, static_cast<unsigned long>(lexer->lexerId()));
    constexpr int kKeywordSets = 9;
    for (int k = 0; k < kKeywordSets; ++k) {
        // QScintilla counts keyword sets from 1 and Scintilla from 0, so set 1 goes to slot 0. A
        // missing set is sent as an empty list, which clears the slot.
        const char* words = lexer->keywords(k + 1);
        editor_->SendScintilla(QsciScintillaBase::SCI_SETKEYWORDS, static_cast<unsigned long>(k), words ? words : "");
    }
    lexer->refreshProperties();
}

void CodeBody::colourLines(long lines) {
    const long endStyled = editor_->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED);
    const long line = editor_->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, endStyled);
    const long last = std::min<long>(line + lines, editor_->lines());
    const long to = last >= editor_->lines() ? editor_->length()
                                             : editor_->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, last);
    if (to > endStyled) editor_->SendScintilla(QsciScintillaBase::SCI_COLOURISE, endStyled, to);
}

void CodeBody::colourAhead() {
    // A few milliseconds of colouring per turn, ahead of the reader, until the document is
    // coloured to its end; an edit starts it again from where colouring stopped.
    if (!colourAheadOn_ || colourTimerArmed_) return;
    // No lexer counts as finished, so that postponed wrapping and held paint are released even if
    // the grammar was dropped midway.
    if (!editor_->lexer() || editor_->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED) >= editor_->length()) {
        if (wrapAfterColour_) {
            // Cleared first so that the switch to wrapping happens once per load, although later
            // edits bring control back here.
            wrapAfterColour_ = false;
            editor_->setWrapMode(QsciScintilla::WrapWord);
            if (holdPaint_) resumePaint();
        }
        return;
    }
    // At most one step is pending: each edit calls colourAhead too, and without this flag every
    // keystroke would add another chain of timers.
    colourTimerArmed_ = true;
    // With this as context object, the step is dropped if the pane is destroyed first.
    QTimer::singleShot(0, this, [this] {
        colourTimerArmed_ = false;
        QElapsedTimer spent;
        spent.start();
        colourLines(colourStep_);
        // The next step is sized on this one's pace, within bounds that keep one step short.
        const double ms = std::max(0.05, static_cast<double>(spent.nsecsElapsed()) / 1e6);
        // A step that took twice the target time is halved, 512 lines to 256; a fast one at most
        // doubles, 512 to 1024. The bounds of 16 and 8192 keep it from stalling or growing without
        // limit.
        colourStep_ = std::clamp<long>(static_cast<long>(colourStep_ * std::min(2.0, kColourStepMs / ms)), 16, 8192);
        // Only arms the next timer, so the event loop runs between steps and the call does not
        // recurse deeper.
        colourAhead();
    });
}

void CodeBody::resumePaint() {
    // Scintilla wraps in its idle time, which comes first; through a timer rather than a posted
    // event, the paint also lets the timers and input already waiting run before it, so that
    // the colouring, the wrapping and the paint never run back to back.
    QTimer::singleShot(kHeldPaintDelayMs, Qt::PreciseTimer, this, [this] {
        holdPaint_ = false;
        editor_->setPaintHeld(false);
    });
}

// Settles what could not be known while the document was empty, above all whether its size and
// longest line still allow the grammar.
void CodeBody::finishLoad(const Prepared& prepared) {
    const bool wasActive = grammarActive_;
    longestLine_ = prepared.longestLine;
    loading_ = false;
    // The lexer set on the empty document stays when it still applies: it then colours the
    // lines on screen as they are painted, and the rest in idle time. Setting it again would
    // colour the whole document at once, here.
    const Grammar grammar = grammarFor(in_.language);
    const bool active =
        grammar != Grammar::none && (grammar == Grammar::json || grammarAllowed(in_.text.size(), longestLine_));
    // The lexer was chosen for an empty document. If the loaded text exceeds the limits, active is
    // now false while wasActive is true, and applyGrammar removes the lexer. JSON is exempt from
    // the limits.
    if (active != wasActive) applyGrammar();
    updateLineNumbers();
    editor_->update();
    // loading_ is already false here, so a listener can use the line commands, which refuse during
    // a load.
    Q_EMIT owner_->loaded();
}

// Sets the text without reporting it and empties the undo buffer, so that undo cannot go back past
// the loaded text.
void CodeBody::setDocumentText(const QString& text, qsizetype longestLine) {
    const WrapPause pause(editor_, text.size());
    settingText_ = true;
    const bool ro = editor_->isReadOnly();
    editor_->setReadOnly(false);
    editor_->setText(text);
    editor_->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    editor_->setReadOnly(ro);
    settingText_ = false;
    // Must precede applyGrammar, which tests this value against the grammar's limits.
    longestLine_ = longestLine;
    applyGrammar();
    updateLineNumbers();
}

// in_ has to be complete before applyLook reads it. in_.text is left alone because finishLoad
// still measures it when a background load is under way.
void CodeBody::rebuild(const CodePaneInputs& inputs) {
    const bool grammarChanged = inputs.language != in_.language;
    in_.language = inputs.language;
    in_.hint = inputs.hint;
    in_.onTextChange = inputs.onTextChange;
    in_.suggest = inputs.suggest;
    in_.lineNumbers = inputs.lineNumbers;
    in_.readOnly = inputs.readOnly;
    in_.services = inputs.services;
    applyLook();
    if (grammarChanged) applyGrammar();
}

QString CodeBody::text() const { return editor_->text(); }

// Reads the theme anew each time, so a rebuild also picks up changed colours; dark_ must be set
// before applyGrammar, which passes it to the new lexer.
void CodeBody::applyLook() {
    const Vx vx = Vx::of(this);
    dark_ = isDark(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, vx.surface);
    setPalette(pal);
    editor_->setReadOnly(in_.readOnly);
    editor_->setPlaceholder(in_.hint);
    applyGrammar();
}

// Makes a fresh lexer on every call, since fonts and colours are built into it. Size and line
// limits apply to every grammar except JSON; above them the text is shown plain.
void CodeBody::applyGrammar() {
    const Vx vx = Vx::of(this);
    const MonoStyle mono = monoStyle(this, onSurface(vx), 13);
    QFont font = mono.font;
    font.setPointSizeF(scaledPointSize(13));
    const Grammar grammar = grammarFor(in_.language);
    const bool allowed = grammar == Grammar::json || grammarAllowed(text().size(), longestLine_);
    grammarActive_ = grammar != Grammar::none && allowed;
    const WrapPause pause(editor_, editor_->length());
    QsciLexer* old = editor_->lexer();
    QsciLexer* lexer = grammarActive_ ? makeCodeLexer(grammar, dark_, vx, font, vx.surface, editor_) : nullptr;
    editor_->setLexer(lexer);
    // The old lexer is deleted only after the editor has let go of it, and then from the event
    // loop.
    if (old) old->deleteLater();
    // A lexer brings its own font and colours; without one the editor itself must be given them.
    if (!lexer) {
        editor_->setFont(font);
        editor_->setColor(onSurface(vx));
        editor_->setPaper(vx.surface);
    }
    editor_->setCaretForegroundColor(onSurface(vx));
    QColor sel = primary(this);
    sel.setAlphaF(0.28f);
    editor_->setSelectionBackgroundColor(sel);
    // Selected text keeps its syntax colours; only the background shows the selection.
    editor_->resetSelectionForegroundColor();
    editor_->setMarginsFont(monoStyle(this, std::nullopt, 13).font);
    editor_->setMarginsForegroundColor(vx.greyFaint);
    editor_->setMarginsBackgroundColor(vx.surface);
    editor_->SendScintilla(QsciScintillaBase::SCI_INDICSETFORE, kReferenceIndicator, primary(this));
    // Forgets the cached digit count, because updateLineNumbers returns early on an unchanged
    // count and would keep a width measured with the former font.
    lineDigits_ = 0;
    updateLineNumbers();
}

// Runs after each edit, so the margin is measured again only when the number of digits changes.
// Three digits give the width of "000" plus 12 pixels.
void CodeBody::updateLineNumbers() {
    if (!in_.lineNumbers) {
        editor_->setMarginWidth(0, 0);
        lineDigits_ = 0;
        return;
    }
    const int digits = lineNumberDigits(editor_->lines());
    if (digits == lineDigits_) return;
    lineDigits_ = digits;
    editor_->setMarginType(0, QsciScintilla::NumberMargin);
    editor_->setMarginLineNumbers(0, true);
    const QFontMetrics fm(monoStyle(this, std::nullopt, 13).font);
    editor_->setMarginWidth(0, fm.horizontalAdvance(QString(digits, QLatin1Char('0'))) + kInnerMargin);
}

// Rebuilds the whole table and replaces the old one, so after a change of the key map no former
// shortcut remains. One action may be bound to several key matchers.
void CodeBody::installBindings() {
    std::vector<CodeEditor::Binding> bindings;
    auto add = [&](const char* id, std::function<void()> action) {
        for (const KeyMatcher& m : Keymap::chordFor(id).activators()) bindings.push_back({m, action});
    };
    add("duplicateLines", [this] { duplicateSelectedLines(); });
    add("deleteLines", [this] { deleteSelectedLines(); });
    add("moveLineUp", [this] { moveSelectedLines(true); });
    add("moveLineDown", [this] { moveSelectedLines(false); });
    add("format", [this] { formatDocument(); });
    add("indent", [this] { indentSelectedLines(); });
    add("outdent", [this] { outdentSelectedLines(); });
    // Redo is fixed rather than taken from the key map. It checks in_.readOnly itself because it
    // calls the editor directly, not a command that refuses.
    for (const KeyMatcher& m : KeyChord('y', true).activators())
        bindings.push_back({m, [this] {
                                if (!in_.readOnly) editor_->redo();
                            }});
    editor_->setBindings(std::move(bindings));
}

// The single place where text changes reach the owner. Commands that raise batch_ call it
// themselves once they are done.
void CodeBody::onEditorTextChanged() {
    if (settingText_ || batch_) return;
    const QString now = editor_->text();
    // JSON and plain text do not depend on the line limits, so they are spared the scan of the
    // whole text on each edit.
    if (grammarFor(in_.language) != Grammar::json && grammarFor(in_.language) != Grammar::none) {
        const qsizetype longest = longestLineOf(now);
        const bool before = grammarActive_;
        longestLine_ = longest;
        // The lexer is rebuilt only when an edit carries the text across a limit, in either
        // direction.
        if (before != grammarAllowed(now.size(), longest)) applyGrammar();
    }
    updateLineNumbers();
    // Scintilla also signals edits that leave the text as it was, such as replacing it with an
    // identical one; the owner is not told of those. last_ is updated before the callback so that
    // a nested change compares with the current text.
    if (now != last_) {
        last_ = now;
        if (in_.onTextChange) in_.onTextChange(now);
    }
    // The caret moves past the typed text only after this notification.
    QMetaObject::invokeMethod(this, &CodeBody::maybeComplete, Qt::QueuedConnection);
}

// The anchor lies below the caret when the user selected upwards, so the two lines can come in
// either order.
LineRange CodeBody::selectedLines() const {
    const long anchor = editor_->SendScintilla(QsciScintillaBase::SCI_GETANCHOR);
    const long caret = editor_->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    return lineRangeOf(static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, anchor)),
                       static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, caret)));
}

std::vector<std::string> CodeBody::documentLines() const { return splitDocumentLines(text().toStdString()); }

void CodeBody::replaceAll(const QString& text) {
    // One undoable edit, reported once (a whole replacement is a deletion and an insertion).
    batch_ = true;
    // The replacement removes the old text and inserts the new, so the longer of the two decides
    // whether wrapping pauses.
    const WrapPause pause(editor_, std::max<qsizetype>(editor_->length(), text.size()));
    editor_->beginUndoAction();
    editor_->selectAll();
    editor_->replaceSelectedText(text);
    editor_->endUndoAction();
    batch_ = false;
    // Must follow the clearing of batch_, or the change would be swallowed by the guard at the top
    // of that method.
    onEditorTextChanged();
}

// The range refers to the new lines, so it is selected after the replacement. The selection stops
// before the last line's end characters, which keeps the following line out of it. The owner has
// been notified by then.
void CodeBody::setLines(const std::vector<std::string>& lines, LineRange select) {
    replaceAll(QString::fromStdString(joinDocumentLines(lines)));
    const long from = editor_->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, select.first);
    const long to = editor_->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, select.last);
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSEL, from, to);
    editor_->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
}

bool CodeBody::editSelectedLines(LineRange (*edit)(std::vector<std::string>&, LineRange)) {
    if (in_.readOnly || loading_) return false;
    auto lines = documentLines();
    // setLines takes lines by reference, so it sees what edit did to it. The selection is read
    // before the text is replaced, while its positions still mean something.
    setLines(lines, edit(lines, selectedLines()));
    return true;
}

bool CodeBody::duplicateSelectedLines() { return editSelectedLines(duplicateLines); }

bool CodeBody::deleteSelectedLines() {
    if (in_.readOnly || loading_) return false;
    auto lines = documentLines();
    const LineRange r = selectedLines();
    // The end is clamped to the line count. For five lines with 3 and 4 selected, counted from 0,
    // it erases [3, 5) and leaves three; the caret line then becomes min(3, 2) = 2.
    lines.erase(lines.begin() + r.first, lines.begin() + std::min<int>(r.last + 1, static_cast<int>(lines.size())));
    // A document has at least one line, so deleting all of them leaves an empty one for the caret.
    if (lines.empty()) lines.emplace_back();
    const int caretLine = std::min<int>(r.first, static_cast<int>(lines.size()) - 1);
    setLines(lines, {caretLine, caretLine});
    // setLines has selected the whole line; this collapses the selection to a caret at its start.
    const long pos = editor_->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, caretLine);
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSEL, pos, pos);
    return true;
}

// Scintilla moves the lines itself, so its intermediate signals are held back and one report
// follows. At the edge of the document nothing moves: the result is still true, but the owner
// hears nothing because the text equals last_.
bool CodeBody::moveSelectedLines(bool up) {
    if (in_.readOnly || loading_) return false;
    batch_ = true;
    editor_->SendScintilla(up ? QsciScintillaBase::SCI_MOVESELECTEDLINESUP : QsciScintillaBase::SCI_MOVESELECTEDLINESDOWN);
    batch_ = false;
    onEditorTextChanged();
    return true;
}

bool CodeBody::indentSelectedLines() { return editSelectedLines(indentLines); }

bool CodeBody::outdentSelectedLines() { return editSelectedLines(outdentLines); }

// Reached through the action offered on focus, not through installBindings.
bool CodeBody::toggleComment() {
    if (in_.readOnly || loading_) return false;
    auto lines = documentLines();
    const LineRange r = toggleCommentLines(lines, selectedLines());
    setLines(lines, r);
    return true;
}

bool CodeBody::formatDocument() {
    if (in_.readOnly || loading_) return false;
    // Qualified because the member of the same name hides the free function. An empty result
    // leaves the text and the undo history untouched and is passed on as false.
    const auto result = tolvex::formatDocument(text().toStdString(), in_.language);
    if (!result) return false;
    replaceAll(QString::fromStdString(*result));
    // Old positions have no fixed counterpart in the formatted text, so the caret goes to the
    // start.
    editor_->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0L);
    editor_->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
    return true;
}

// Finds the reference under a viewport point and its box. Scintilla counts in UTF-8 bytes and
// referenceAt in UTF-16 units, so positions are converted on the way in and again on the way out.
std::optional<CodeBody::Hit> CodeBody::hitAt(QPoint pos) const {
    const long p = editor_->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINTCLOSE, static_cast<unsigned long>(pos.x()),
                                          static_cast<long>(pos.y()));
    // The query gives a negative position when the point is not close to a character, such as in
    // the empty space after a line.
    if (p < 0) return std::nullopt;
    const int line = static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, p));
    const long lineStart = editor_->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    // The line length comes in bytes, at most four for a character, hence the factor. Longer lines
    // are skipped to keep pointer moves cheap.
    if (editor_->SendScintilla(QsciScintillaBase::SCI_LINELENGTH, line) > kReferenceMarkMaxLine * 4) return std::nullopt;
    const QString lineText = chopEol(editor_->text(line));
    const QByteArray bytes = lineText.toUtf8();
    // In "é{{id}}" the first brace is at byte 2 but at index 1: the two bytes before it decode to
    // one unit.
    const qsizetype offset = QString::fromUtf8(bytes.left(p - lineStart)).size();
    const auto ref = referenceAt(lineText, offset);
    if (!ref) return std::nullopt;
    const long from = lineStart + lineText.left(ref->start).toUtf8().size();
    const long to = lineStart + lineText.left(ref->end).toUtf8().size();
    const int x1 = static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, from));
    const int y1 = static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, from));
    int x2 = static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, to));
    const int y2 = static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, to));
    const int h = static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, line));
    if (y2 != y1) x2 = editor_->viewport()->width();  // wrapped: the box of the first row
    return Hit{ref->name, QRect(x1, y1, std::max(1, x2 - x1), h)};
}

// Acts only when the name under the pointer changes, so moving within one reference does not
// restart the delay. The position is stored on every move because the timer uses the latest one.
void CodeBody::onPointerMoved(QPoint pos) {
    lastPointer_ = pos;
    const auto hit = hitAt(pos);
    const QString name = hit ? hit->name : QString();
    if (name == hoverName_) return;
    hoverName_ = name;
    hoverTimer_.stop();
    if (name.isEmpty()) {
        if (in_.services.scheduleHideValueCard) in_.services.scheduleHideValueCard();
    } else {
        hoverTimer_.start();
    }
}

void CodeBody::onPointerLeft() {
    hoverTimer_.stop();
    // Cleared so that coming back to the same reference counts as a change and starts the delay
    // again.
    hoverName_.clear();
    if (in_.services.scheduleHideValueCard) in_.services.scheduleHideValueCard();
}

void CodeBody::onHoverTimer() {
    if (!isVisible()) return;
    // Looked up again because the text may have scrolled or changed during the delay.
    const auto hit = hitAt(lastPointer_);
    if (!hit || !in_.services.hasActiveCollection || !in_.services.hasActiveCollection() ||
        !in_.services.showValueCard)
        return;
    // The hit box is in viewport coordinates, while the card expects them relative to the window.
    const QPoint topLeft = editor_->viewport()->mapTo(window(), hit->box.topLeft());
    in_.services.showValueCard(hit->name.toStdString(), QRect(topLeft, hit->box.size()));
}

// Runs from the event queue after an edit, so focus, selection and caret are all read afresh.
// JavaScript is completed even without a suggest callback.
void CodeBody::maybeComplete() {
    const bool javascript = in_.language == "javascript";
    if ((!in_.suggest && !javascript) || in_.readOnly || !editor_->hasFocus()) {
        completion_->hide();
        return;
    }
    const long pos = editor_->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const int line = static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, pos));
    const long lineStart = editor_->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    if (pos - lineStart > kReferenceMarkMaxLine * 4 ||
        editor_->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEMPTY) == 0) {
        completion_->hide();
        return;
    }
    const QByteArray bytes = chopEol(editor_->text(line)).toUtf8();
    // Only its length is used: the caret's byte offset turned into an index into text.
    const QString before = QString::fromUtf8(bytes.left(pos - lineStart));
    const QString text = QString::fromUtf8(bytes);
    const auto value = scriptCompletion(in_.suggest, javascript, text, before.size());
    if (!value) {
        completion_->hide();
        return;
    }
    QStringList rows;
    bool api = false;
    // Each prompt yields exactly one row, in order, because onChosen uses the row number as an
    // index into the prompts.
    for (const Prompt& p : value->prompts) {
        if (const auto* v = std::get_if<VarPrompt>(&p)) {
            QString row = QString::fromStdString(v->word);
            if (!v->suggestion.label.empty()) row += QStringLiteral("   ") + QString::fromStdString(v->suggestion.label);
            if (!v->suggestion.preview.empty()) row += QStringLiteral("   ") + QString::fromStdString(v->suggestion.preview);
            rows << row;
        } else {
            const auto& a = std::get<ApiPrompt>(p);
            // Indexed by the prompt's kind, so the five entries must stay in step with that
            // enumeration.
            static const char* glyphs[] = {"\u0192", "\u25A1", "\u25C6", "{}", "K"};
            QString row = QString::fromUtf8(glyphs[static_cast<int>(a.kind)]) + QStringLiteral("  ") +
                          QString::fromStdString(a.word);
            if (!a.description.empty())
                row += QStringLiteral("   ") +
                       QString::fromStdString(apiPromptDescription(a.description, L10nScope::of(this)->isEs()));
            rows << row;
            api = true;
        }
    }
    // Accepting replaces the typed input before the caret.
    const auto prompts = value->prompts;
    // With the caret at byte 12 and "ba" typed, from is 10 and accepting replaces bytes 10 to 12.
    const long from = pos - value->input.toUtf8().size();
    // The prompts are copied into the callback because value ends with this method. The byte
    // positions are those of this moment; typing on queues another run, which replaces the
    // callback or hides the popup.
    completion_->onChosen = [this, prompts, from, pos](int index) {
        if (index < 0 || index >= static_cast<int>(prompts.size())) return;
        const Insertion ins = autocompleteOf(prompts[index]);
        editor_->SendScintilla(QsciScintillaBase::SCI_SETSEL, from, pos);
        editor_->replaceSelectedText(ins.text);
        // The insertion's caret is an index into its text, so the part before it is measured in
        // UTF-8 before it is added to the byte position.
        const long caret = from + ins.text.left(ins.caret).toUtf8().size();
        editor_->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, caret);
    };
    const int x = static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, pos));
    const int y = static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, pos));
    const int h = static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, line));
    // The popup opens one text row below the caret, in screen coordinates.
    completion_->showRows(rows, editor_->viewport()->mapToGlobal(QPoint(x, y + h)), api ? 320 : 380);
}

std::pair<int, int> CodeBody::cursorPosition() const {
    int line = 0;
    int index = 0;
    editor_->getCursorPosition(&line, &index);
    return {line, index};
}

void CodeBody::setCursorPosition(int line, int index) { editor_->setCursorPosition(line, index); }

void CodeBody::markReferences() {
    if (!marking_) return;
    markVisibleReferences(editor_, kReferenceIndicator);
}

namespace {

// The module's entry: installed when the module is loaded (or, in the tests, at start).
const bool codeBodyInstalled = [] {
    // The lambda captures nothing, which lets it convert to the plain function pointer that the
    // factory type requires.
    CodePane::installBody([](CodePaneInputs inputs, CodePane* owner) -> CodePaneBody* {
        // The body becomes a child widget of owner, so Qt deletes it together with the pane.
        return new CodeBody(std::move(inputs), owner);
    });
    // The value only gives the constant an initialiser; the installation is the side effect that
    // counts.
    return true;
}();

}  // namespace

}  // namespace tolvex
