/*
 * Turns key presses in one window into application actions through a filter installed on the whole
 * application. A key-down arrives first as a shortcut override, where a table match is only
 * accepted, and then as a key press, where the matching action runs. Both steps read the same
 * freshly built table, so what is accepted and what runs agree. Keys pass by when the window is
 * hidden, when they belong to another window or when a focused terminal needs them; a modal or
 * popup stops the actions. The last key event seen and its result are remembered, because Qt may
 * offer one press to several widgets in turn.
 */
#include "ui/shell/shell_keys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "core/spawn.h"
#include "state/app_state.h"
#include "ui/commands/key_events.h"
#include "ui/shell/command_palette.h"
#include "ui/shell/shell_actions.h"
#include "ui/shell/shell_services.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// A fixed key with ⌘: one matcher with Meta, its twin with Ctrl right after it.
void addCmdKey(std::vector<ShellKeys::Shortcut>& table, std::uint64_t key, bool shift, const std::function<void()>& run) {
    // Two exclusive rows instead of one loose one: each asks for one modifier and refuses the
    // other.
    table.push_back({KeyMatcher{key, true, false, shift, false}, run});
    table.push_back({KeyMatcher{key, false, true, shift, false}, run});
}

// Looks the chord up each time the table is built and adds one row per activator, so a command
// whose chord has none gets no row.
void addChord(std::vector<ShellKeys::Shortcut>& table, const char* commandId, const std::function<void()>& run) {
    for (const KeyMatcher& m : Keymap::chordFor(commandId).activators()) table.push_back({m, run});
}

// While a terminal has the keys, its Ctrl keys reach the shell (Ctrl+C interrupts, Ctrl+R
// searches) and Ctrl+Shift+C/V/A copy, paste and select there; the ⌘ chords still work.
bool terminalOwnsKey(const KeyPress& press) {
    // Without Ctrl, or with Meta held as well, the terminal has no claim and the table decides.
    if (!press.control || press.meta) return false;
    bool terminal = false;
    // The focused widget may be a child of the terminal, so the marker property is looked for on
    // its ancestors too.
    for (QWidget* w = QApplication::focusWidget(); w && !terminal; w = w->parentWidget())
        terminal = w->property("tolvexTerminal").toBool();
    if (!terminal) return false;
    // Ctrl+R stays with the terminal, and so does Ctrl+Shift+C, but Ctrl+Shift+` goes on to the
    // table and can still toggle the terminal panel.
    return !press.shift || press.key == 'c' || press.key == 'v' || press.key == 'a';
}

}  // namespace

ShellKeys::ShellKeys(QWidget* context, AppState& state, const ShellServices& services, QObject* parent)
    : QObject(parent), context_(context), state_(state), services_(services) {
    qApp->installEventFilter(this);
}

// qApp must still exist here, so this object has to be destroyed before the application is.
ShellKeys::~ShellKeys() { qApp->removeEventFilter(this); }

// Also the null check for context_: handleKey and eventFilter test this before they use the
// pointer, and covered() relies on them having done so.
bool ShellKeys::mounted() const { return context_ && context_->isVisible(); }

bool ShellKeys::covered() const {
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return true;
    return OverlayHost::of(context_).hasModal();
}

// Climbs from the focused widget through its parents, since focus may sit on an inner part of an
// editor. A read-only field does not end the climb: a read-only line edit inside a spin box still
// counts through the spin box.
bool ShellKeys::isTextEditingFocused() {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto* line = qobject_cast<QLineEdit*>(w)) {
            if (!line->isReadOnly()) return true;
        } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
            // QPlainTextEdit does not derive from QTextEdit, so it needs its own cast below.
            if (!text->isReadOnly()) return true;
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            if (!plain->isReadOnly()) return true;
        } else if (qobject_cast<QAbstractSpinBox*>(w) || w->inherits("QsciScintilla")) {
            return true;
        }
    }
    return false;
}

// Shift and Alt must be up, so other chords on F remain free for the table. This is tested before
// the table, so find wins over a command bound to the same keys.
bool ShellKeys::isFind(const KeyPress& press) {
    return press.key == 'f' && (press.meta || press.control) && !press.shift && !press.alt;
}

void ShellKeys::runFind() {
    // The focused view gets the first chance; the tree search takes the focus only when run()
    // returns false.
    if (!focusedFindAction().run()) state_.workspaceState().requestFocusTreeSearch();
}

// Builds the table anew on each call. Order matters: handleKey stops at the first row that accepts
// the press, so an earlier row hides a later one with the same chord.
std::vector<ShellKeys::Shortcut> ShellKeys::shortcuts() {
    using Tab = std::shared_ptr<RequestTab>;
    // A guarded pointer, because flows are started from here and the widget can be gone by the
    // time a row runs; it then reads as null and the rows test it.
    QPointer<QWidget> ctx = context_;
    AppState* st = &state_;
    const ShellServices* sv = &services_;
    // The rows that act on the active request tab do nothing without one.
    auto onRequest = [st](std::function<void(const Tab&)> run) {
        return [st, run = std::move(run)] {
            // The shared pointer keeps the tab alive for the whole call, even if the action closes
            // it.
            if (Tab tab = st->activeRequest()) run(tab);
        };
    };
    auto tabFlow = [ctx, onRequest](const RequestTabFlow& flow, const char* what) {
        return onRequest([ctx, flow, what](const Tab& tab) {
            if (!ctx) return;
            // An unset flow shows a notice instead of being called, as calling an empty
            // std::function would throw.
            if (!flow) {
                notAvailableYet(ctx);
                return;
            }
            spawn(flow(ctx, tab), what);
        });
    };
    auto flow = [ctx](const ShellFlow& run, const char* what) {
        return [ctx, run, what] {
            if (ctx) startFlow(run, ctx, what);
        };
    };
    const auto palette = [ctx] {
        if (ctx) spawn(showCommandPalette(ctx), "command palette");
    };
    const auto send = tabFlow(sv->sendRequest, "send");
    const auto tabSwitcher = flow(sv->showTabSwitcher, "tab switcher");
    const auto sidebar = [st] { st->toggleSidebar(); };
    const auto zoomIn = [st] { st->zoomIn(); };
    const auto zoomOut = [st] { st->zoomOut(); };

    std::vector<Shortcut> t;
    t.reserve(96);
    addChord(t, "send", send);                                                    // 1
    addCmdKey(t, keys::kNumpadEnter, false, send);                                // 2
    addChord(t, "sendDownload", tabFlow(sv->sendAndDownload, "send and download"));  // 3
    addChord(t, "save", tabFlow(sv->saveRequest, "save request"));                // 4
    addChord(t, "saveAs", tabFlow(sv->saveRequestAs, "save as"));                 // 5
    addChord(t, "focusUrl", onRequest([](const Tab& tab) { tab->requestFocusUrl(); }));  // 6
    addChord(t, "closeTab", onRequest([ctx, sv](const Tab& tab) {                 // 7
                 if (ctx && sv->confirmCloseTab) spawn(sv->confirmCloseTab(ctx, tab), "close tab");
             }));
    addChord(t, "closeAllTabs", flow(sv->closeAllTabs, "close all tabs"));        // 8
    // Takes the active tab of whatever kind and closes it without going through confirmCloseTab,
    // unlike the closeTab row.
    addChord(t, "forceClose", [st] {                                              // 9
        if (TabPtr tab = st->activeTab()) st->closeTab(tab);
    });
    addChord(t, "duplicateItem", onRequest([st, ctx](const Tab& tab) { duplicateRequestTab(ctx, *st, tab); }));  // 10
    addChord(t, "commandPalette", palette);                                       // 11
    addCmdKey(t, 'p', false, palette);                                            // 12
    addChord(t, "newRequest", flow(sv->newRequest, "new request"));               // 13
    addChord(t, "newCollection", flow(sv->newCollection, "new collection"));      // 14
    addChord(t, "envPicker", flow(sv->showEnvironmentPicker, "environment picker"));  // 15
    addChord(t, "toggleSidebar", sidebar);                                        // 16
    addChord(t, "toggleResponse", [st] { st->toggleZonaRespuesta(); });           // 17
    addChord(t, "appearance", flow(sv->showAppearance, "appearance"));            // 18
    addChord(t, "copyCurl", tabFlow(sv->copyAsCurl, "copy as curl"));             // 19
    addChord(t, "tabSwitcher", tabSwitcher);                                      // 20
    addCmdKey(t, 'a', true, tabSwitcher);                                         // 21
    addChord(t, "nextTab", [st] { st->activateAdjacentTab(1); });                 // 22
    addChord(t, "prevTab", [st] { st->activateAdjacentTab(-1); });                // 23
    addChord(t, "reopenTab", [st, ctx] {                                          // 24
        if (ctx) reopenClosedTab(ctx, *st);
    });
    addChord(t, "runner", onRequest([ctx, sv](const Tab& tab) {                   // 25
                 if (!ctx || !ctx->isVisible()) return;
                 if (sv->showRunner) spawn(sv->showRunner(ctx, tab->collectionId), "runner");
                 else notAvailableYet(ctx);
             }));
    addChord(t, "importCollection", flow(sv->importCollection, "import collection"));  // 26
    addChord(t, "comment", [st] {                                                 // 27
        // An editor that can comment out its lines gets the key first; otherwise the same chord
        // toggles the cheat sheet.
        if (!focusedCommentAction().run()) st->toggleCheatSheet();
    });
    addCmdKey(t, '\\', false, sidebar);                                           // 28
    t.push_back({KeyMatcher{'`', false, true, false, false}, [st] { st->togglePanel(Panel::consola); }});  // 29
    t.push_back({KeyMatcher{'`', false, true, true, false}, [st] { st->togglePanel(Panel::terminal); }});  // 30
    addCmdKey(t, '=', false, zoomIn);                                             // 31
    addCmdKey(t, '+', false, zoomIn);                                             // 32
    addCmdKey(t, '-', false, zoomOut);                                            // 33
    // Keypad plus and minus arrive with their own key codes, so the rows for the main keys do not
    // match them.
    addCmdKey(t, keys::kNumpadBase + '+', false, zoomIn);                         // 34
    addCmdKey(t, keys::kNumpadBase + '-', false, zoomOut);                        // 35
    addCmdKey(t, '0', false, [st] { st->zoomReset(); });                          // 36
    t.push_back({KeyMatcher{keys::kArrowRight, false, false, false, true},        // 37
                 [st] {
                     // The focus test is inside the action, so in an editable field the row still
                     // matches but changes nothing, and the arrow is left to the field for moving
                     // the cursor.
                     if (!isTextEditingFocused()) st->workspaceState().expandAll();
                 },
                 true});
    t.push_back({KeyMatcher{keys::kArrowLeft, false, false, false, true},         // 38
                 [st] {
                     if (!isTextEditingFocused()) st->workspaceState().collapseAll();
                 },
                 true});
    t.push_back({KeyMatcher{keys::kTab, false, true, false, false}, [st] { st->activateAdjacentTab(1); }});   // 39
    t.push_back({KeyMatcher{keys::kTab, false, true, true, false}, [st] { st->activateAdjacentTab(-1); }});   // 40
    // Digits 1 to 8 map to indexes 0 to 7: i = 2 gives key '3' and activates index 2.
    for (int i = 0; i < 8; ++i)                                                   // 41
        addCmdKey(t, static_cast<std::uint64_t>('1' + i), false, [st, i] { st->activateTabByIndex(i); });
    addCmdKey(t, '9', false, [st] {                                               // 42
        const auto& tabs = st->tabs();
        // 9 goes to the last tab however many are open, so with 12 tabs it picks the twelfth.
        // back() on an empty list is undefined, hence the check.
        if (!tabs.empty()) st->setActiveTab(tabs.back());
    });
    return t;
}

// Tells whether handleKey would find something to run, without running it. The two must test the
// same things, or a press would be accepted at the override and then do nothing.
bool ShellKeys::matchesTable(const KeyPress& press) {
    if (press.key == 0) return false;
    if (isFind(press)) return true;
    for (const Shortcut& s : shortcuts())
        if (s.matcher.accepts(press)) return true;
    return false;
}

// Tests run from the strongest reason to stay out to the weakest: hidden window, modal or popup on
// top, find, table, and last a window with no focused widget.
ShellKeys::Outcome ShellKeys::handleKey(const KeyPress& press) {
    if (!mounted()) return {};
    if (covered()) return {QApplication::focusWidget() == nullptr, false};
    // Read before any action runs, because an action such as focusUrl can move the focus and
    // change the answer.
    const bool text = isTextEditingFocused();
    // A key without a logical id (a lone modifier, an unknown key) runs nothing: an unbound chord
    // must not match it.
    if (press.key != 0 && isFind(press)) {
        runFind();
        return {true, text};
    }
    for (const Shortcut& s : press.key != 0 ? shortcuts() : std::vector<Shortcut>{}) {
        if (!s.matcher.accepts(press)) continue;
        s.action();
        // In an editable field the send chord gives {true, true} and Alt+Right gives {true,
        // false}; outside one, both give {true, false}.
        return {true, text && !s.leavesTextKeys};
    }
    if (!QApplication::focusWidget()) {
        // With nothing focused, later keys would have no widget to go to, so the context takes the
        // focus.
        context_->setFocus(Qt::OtherFocusReason);
        return {true, true};
    }
    return {};
}

bool ShellKeys::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Every new key-down starts with its shortcut override; a release ends it.
    if (type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) current_ = nullptr;
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    // Key events reach the window object first and then its widgets: only widgets count.
    if (!watched->isWidgetType() || !mounted()) return false;
    // Other top-level windows of the application pass through this filter too; their keys are left
    // alone.
    if (static_cast<QWidget*>(watched)->window() != context_->window()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A held chord therefore runs its action once, not at every repeat.
    if (key->isAutoRepeat()) return false;
    const std::optional<KeyPress> press = keyPressOf(*key);
    // Placed before the split by event type, so a terminal key is neither accepted at the override
    // nor run at the press.
    if (press && terminalOwnsKey(*press)) return false;

    if (type == QEvent::ShortcutOverride) {
        if (!press || covered() || !matchesTable(*press)) return false;
        // Accepting the override makes Qt deliver the key as an ordinary press instead of
        // triggering a QShortcut bound to the same chord; the action runs at that press.
        key->accept();
        return true;
    }
    // The same key-down passing on to a parent of the widget that had it first.
    if (event == current_) return currentClaimed_;
    // Only the address is kept, for comparison. It has to be cleared at each override and release,
    // since a later event can be created at the same address and would be taken for this one.
    current_ = event;
    const Outcome outcome = press ? handleKey(*press) : handleKey(KeyPress{});
    currentClaimed_ = outcome.claimed;
    return currentClaimed_;
}

}  // namespace tolvex
