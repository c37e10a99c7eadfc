/*
 * Carries view state over a rebuild in two ways. ViewMemento gives widgets and tab controllers a
 * path, records scroll values, tab indexes, texts and focus by that path in capture(), and looks
 * the paths up in the new tree in apply(); unmatched entries under a key wait in static maps until
 * applyPending() is called for a widget with that key. ViewCarry keeps type-erased values in a
 * static map during a Scope: old views park them, new ones take them, and the end of the outermost
 * Scope runs the callbacks of those left over.
 */
#include "ui/widgets/view_carry.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

#include "core/log.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/code_pane.h"
#include "ui/widgets/row_views.h"

namespace tolvex {

namespace {

constexpr const char* kMementoKey = "viewMementoKey";
// A scroll position waits this long for its view's content to be laid out.
constexpr int kScrollWaitMs = 2000;

// A discarded widget lingers until the event loop deletes it: it must not shift the ranks of
// the siblings that stay.
bool carried(const QObject* o) {
    if (o->property(kDiscardedProperty).toBool()) return false;
    return o->isWidgetType() || qobject_cast<const DsTabController*>(o);
}

// Every widget and tab controller below `parent`, by path. A segment is the object's name (or
// its class when unnamed) and its rank among its siblings of that name; a keyed widget starts a
// path of its own ("@key").
void mementoWalk(QObject* parent, const QString& path, std::map<QString, QObject*>& out) {
    std::map<QString, int> ranks;
    for (QObject* child : parent->children()) {
        if (!carried(child)) continue;
        QString childPath;
        const QVariant key = child->property(kMementoKey);
        if (key.isValid()) {
            childPath = QLatin1Char('@') + key.toString();
        } else {
            const QString base = child->objectName().isEmpty() ? QString::fromLatin1(child->metaObject()->className())
                                                                : child->objectName();
            // Two unnamed line edits under the same parent become "/QLineEdit#0" and
            // "/QLineEdit#1" after the parent's path. Keyed siblings take no rank, so their coming
            // and going leaves the other paths unchanged.
            childPath = path + QLatin1Char('/') + base + QLatin1Char('#') + QString::number(ranks[base]++);
        }
        out[childPath] = child;
        mementoWalk(child, childPath, out);
    }
}

// The root itself is not in the map; its key, if it has one, only starts the paths below it.
std::map<QString, QObject*> mementoTree(QWidget* root) {
    std::map<QString, QObject*> out;
    const QVariant key = root->property(kMementoKey);
    mementoWalk(root, key.isValid() ? QLatin1Char('@') + key.toString() : QString(), out);
    return out;
}

bool editable(const QObject* o) {
    if (auto* e = qobject_cast<const QLineEdit*>(o)) return !e->isReadOnly();
    if (auto* p = qobject_cast<const QPlainTextEdit*>(o)) return !p->isReadOnly();
    if (auto* t = qobject_cast<const QTextEdit*>(o)) return !t->isReadOnly();
    return false;
}

QString textOf(const QObject* o) {
    if (auto* e = qobject_cast<const QLineEdit*>(o)) return e->text();
    if (auto* p = qobject_cast<const QPlainTextEdit*>(o)) return p->toPlainText();
    if (auto* t = qobject_cast<const QTextEdit*>(o)) return t->toPlainText();
    return {};
}

// As typing would: the field's own listeners learn of the text.
void setTextOf(QObject* o, const QString& text) {
    if (auto* e = qobject_cast<QLineEdit*>(o)) {
        // Inserting over the selection counts as an edit, so QLineEdit emits textEdited as well as
        // textChanged; setText would emit only the latter.
        e->selectAll();
        e->insert(text);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(o)) {
        p->setPlainText(text);
    } else if (auto* t = qobject_cast<QTextEdit*>(o)) {
        t->setPlainText(text);
    }
}

// Puts a scroll bar back at a value once its view's content is tall enough; gives up when the
// user scrolls or after a while.
class ScrollRestorer : public QObject {
public:
    // A scroll bar clamps what it is given: 900 in a range of 0 to 400 lands on 400. Each range
    // change tries again, and once the maximum reaches 900 the value holds and the object deletes
    // itself. setValue emits neither actionTriggered nor sliderPressed, so a retry is not mistaken
    // for the user scrolling. As a child of the bar, it cannot outlive it.
    ScrollRestorer(QScrollBar* bar, int value) : QObject(bar), bar_(bar), value_(value) {
        connect(bar, &QAbstractSlider::rangeChanged, this, [this] { retry(); });
        connect(bar, &QAbstractSlider::actionTriggered, this, &QObject::deleteLater);
        connect(bar, &QAbstractSlider::sliderPressed, this, &QObject::deleteLater);
        QTimer::singleShot(kScrollWaitMs, this, &QObject::deleteLater);
    }

private:
    void retry() {
        bar_->setValue(value_);
        if (bar_->value() == value_) deleteLater();
    }
    QScrollBar* bar_;
    int value_;
};

std::map<QString, int>& pendingScrolls() {
    static std::map<QString, int> m;
    return m;
}
std::map<QString, int>& pendingTabs() {
    static std::map<QString, int> m;
    return m;
}
std::map<QString, QString>& pendingTexts() {
    static std::map<QString, QString> m;
    return m;
}

QWidget* focusTarget(QWidget* w) {
    // A code editor's viewport holds the focus for it.
    for (QWidget* p = w; p; p = p->parentWidget())
        if (p->inherits("QsciScintilla")) return p;
    return w;
}

template <typename Map>
void movePrefixed(Map& from, Map& to, const QString& prefix) {
    for (auto it = from.begin(); it != from.end();) {
        // The slash keeps the key "@tab1" from also claiming entries of "@tab10". Entries below
        // another key nested inside this one have a path of their own and stay waiting.
        if (it->first == prefix || it->first.startsWith(prefix + QLatin1Char('/'))) {
            to[it->first] = it->second;
            it = from.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

void ViewMemento::setKey(QWidget* widget, const QString& key) {
    if (widget) widget->setProperty(kMementoKey, key);
}

ViewMemento ViewMemento::capture(QWidget* root) {
    ViewMemento m;
    // A new capture starts over: what waited from an earlier rebuild belongs to views gone since.
    pendingScrolls().clear();
    pendingTabs().clear();
    pendingTexts().clear();
    if (!root) return m;
    const std::map<QString, QObject*> tree = mementoTree(root);
    QWidget* focused = QApplication::focusWidget();
    // Focus outside the root is not recorded, so apply() will not move it.
    if (focused && root->isAncestorOf(focused)) focused = focusTarget(focused);
    else focused = nullptr;
    for (const auto& [path, o] : tree) {
        if (auto* bar = qobject_cast<QScrollBar*>(o)) {
            // A bar at its minimum leaves no entry, and apply() then leaves its counterpart alone.
            if (bar->value() != bar->minimum()) m.scrolls_[path] = bar->value();
        } else if (auto* tabs = qobject_cast<DsTabController*>(o)) {
            m.tabs_[path] = tabs->index();
        } else if (editable(o)) {
            m.texts_[path] = textOf(o);
        }
        if (o == focused) {
            Focus f;
            f.path = path;
            if (auto* e = qobject_cast<QLineEdit*>(o)) f.caret = e->cursorPosition();
            else if (auto* p = qobject_cast<QPlainTextEdit*>(o)) f.caret = p->textCursor().position();
            else CodePane::editorCursor(o, &f.line, &f.index);
            m.focus_ = f;
        }
    }
    return m;
}

// Looks up the tree afresh for each pass, since restoring a tab can create widgets. After both
// passes, entries still unmatched survive only if their path starts with a key; the others are
// dropped. Focus comes last, when pages and texts are in place, so the caret lands in the restored
// text.
void ViewMemento::apply(QWidget* root) {
    if (!root) return;
    applyTo(mementoTree(root), true);
    // The tab controllers may have made pages: their contents are looked up again.
    applyTo(mementoTree(root), true);
    for (auto& [path, v] : scrolls_)
        if (path.startsWith(QLatin1Char('@'))) pendingScrolls()[path] = v;
    for (auto& [path, v] : tabs_)
        if (path.startsWith(QLatin1Char('@'))) pendingTabs()[path] = v;
    for (auto& [path, v] : texts_)
        if (path.startsWith(QLatin1Char('@'))) pendingTexts()[path] = v;
    scrolls_.clear();
    tabs_.clear();
    texts_.clear();

    if (focus_) {
        const std::map<QString, QObject*> tree = mementoTree(root);
        auto it = tree.find(focus_->path);
        auto* w = it == tree.end() ? nullptr : qobject_cast<QWidget*>(it->second);
        // Visibility is judged relative to the window: a field on a hidden page gets no focus,
        // while a window not shown yet does not stand in the way.
        if (w && w->isVisibleTo(root->window())) {
            w->setFocus(Qt::OtherFocusReason);
            if (auto* e = qobject_cast<QLineEdit*>(w); e && focus_->caret >= 0) {
                e->setCursorPosition(focus_->caret);
            } else if (auto* p = qobject_cast<QPlainTextEdit*>(w); p && focus_->caret >= 0) {
                QTextCursor c = p->textCursor();
                // characterCount includes the closing paragraph separator: "abc" counts 4, so the
                // last valid caret position is 3. Clamping matters when the new text is shorter
                // than the recorded one.
                c.setPosition(std::min(focus_->caret, p->document()->characterCount() - 1));
                p->setTextCursor(c);
            } else if (focus_->line >= 0) {
                CodePane::setEditorCursor(w, focus_->line, focus_->index);
            }
        }
        focus_.reset();
    }
}

// Moves the entries for this key out of the static maps, so they are used at most once; a second
// call for the same key finds nothing unless a later apply() has left more.
void ViewMemento::applyPending(QWidget* keyed) {
    if (!keyed) return;
    const QVariant key = keyed->property(kMementoKey);
    if (!key.isValid()) return;
    const QString prefix = QLatin1Char('@') + key.toString();
    ViewMemento m;
    movePrefixed(pendingScrolls(), m.scrolls_, prefix);
    movePrefixed(pendingTabs(), m.tabs_, prefix);
    movePrefixed(pendingTexts(), m.texts_, prefix);
    if (m.empty()) return;
    m.applyTo(mementoTree(keyed), false);
    m.applyTo(mementoTree(keyed), false);
}

// Tabs go first because they decide which pages exist, then texts because they change how far a
// view can scroll, then scroll values. A matched entry is erased even when it has no effect, such
// as tab index 5 on a controller that now has 3 pages. keepMissing leaves unmatched entries for
// the caller.
void ViewMemento::applyTo(const std::map<QString, QObject*>& now, bool keepMissing) {
    const auto find = [&now](const QString& path) -> QObject* {
        auto it = now.find(path);
        return it == now.end() ? nullptr : it->second;
    };
    for (auto it = tabs_.begin(); it != tabs_.end();) {
        auto* tabs = qobject_cast<DsTabController*>(find(it->first));
        if (!tabs) {
            ++it;
            continue;
        }
        if (it->second >= 0 && it->second < tabs->length() && tabs->index() != it->second) tabs->setIndex(it->second);
        it = tabs_.erase(it);
    }
    for (auto it = texts_.begin(); it != texts_.end();) {
        QObject* o = find(it->first);
        if (!o || !editable(o)) {
            ++it;
            continue;
        }
        // Equal text is not written again, which spares listeners a change signal and keeps the
        // caret where it is.
        if (textOf(o) != it->second) setTextOf(o, it->second);
        it = texts_.erase(it);
    }
    for (auto it = scrolls_.begin(); it != scrolls_.end();) {
        auto* bar = qobject_cast<QScrollBar*>(find(it->first));
        if (!bar) {
            ++it;
            continue;
        }
        bar->setValue(it->second);
        if (bar->value() != it->second) new ScrollRestorer(bar, it->second);
        it = scrolls_.erase(it);
    }
    if (!keepMissing) {
        scrolls_.clear();
        tabs_.clear();
        texts_.clear();
    }
}

// --- ViewCarry ---

namespace {

struct Parked {
    std::shared_ptr<void> value;
    std::function<void()> unclaimed;
};

// A depth rather than a flag, so that a Scope opened inside another does not end the rebuild when
// it closes.
int& carryDepth() {
    static int depth = 0;
    return depth;
}

std::map<std::string, Parked>& parked() {
    static std::map<std::string, Parked> m;
    return m;
}

}  // namespace

bool ViewCarry::active() { return carryDepth() > 0; }

void ViewCarry::park(const std::string& key, std::shared_ptr<void> value, std::function<void()> unclaimed) {
    TOLVEX_CHECK(active(), return);
    parked()[key] = Parked{std::move(value), std::move(unclaimed)};
}

// Taking removes the entry together with its callback, so `unclaimed` will not run for it and a
// second take gets null. The caller must ask for the type that was parked, since take() casts
// without checking.
std::shared_ptr<void> ViewCarry::takeRaw(const std::string& key) {
    auto it = parked().find(key);
    if (it == parked().end()) return nullptr;
    std::shared_ptr<void> value = std::move(it->second.value);
    parked().erase(it);
    return value;
}

ViewCarry::Scope::Scope() { ++carryDepth(); }

ViewCarry::Scope::~Scope() {
    if (--carryDepth() > 0) return;
    // The map is emptied by the swap before any callback runs, so callbacks that reach parked()
    // cannot disturb this loop. By then active() is false, and the map's own references to the
    // values last until all callbacks have returned.
    std::map<std::string, Parked> left;
    left.swap(parked());
    for (auto& [key, p] : left)
        if (p.unclaimed) p.unclaimed();
}

}  // namespace tolvex
