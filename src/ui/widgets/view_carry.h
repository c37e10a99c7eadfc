#pragma once
// Carrying the window's views across a rebuild. A language change makes every view anew from the
// application state; what the state does not hold survives in one of two ways:
//  - `ViewMemento` records what the user sees of each widget by its place in the tree -- scroll
//    positions, the page of each tab controller, text typed into editable fields, the focused
//    field and its caret -- and puts it back on the new tree.
//  - `ViewCarry` lets a view that holds live work or a value made once (a collection run, a
//    terminal's shell, a credential shown once) park it while the old view goes, and its
//    successor take it back.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

class ViewMemento {
public:
    // Names a widget whose place in the tree depends on history (a tab's pane among the kept
    // ones): the paths below it start at the key, so they hold wherever it is made again.
    static void setKey(QWidget* widget, const QString& key);

    // Records `root` and everything below it.
    static ViewMemento capture(QWidget* root);
    // Puts the record back on the tree now under `root`. Entries below a keyed widget that does
    // not exist yet wait until `applyPending` is called for it.
    void apply(QWidget* root);
    // A keyed widget made after the rebuild: gets what was recorded below its key.
    static void applyPending(QWidget* keyed);

    bool empty() const { return scrolls_.empty() && tabs_.empty() && texts_.empty() && !focus_; }

private:
    struct Focus {
        QString path;
        int caret = -1;   // line edits and plain text: character position
        int line = -1;    // code editors: line and index
        int index = -1;
    };
    void applyTo(const std::map<QString, QObject*>& now, bool keepMissing);

    std::map<QString, int> scrolls_;
    std::map<QString, int> tabs_;
    std::map<QString, QString> texts_;
    std::optional<Focus> focus_;
};

class ViewCarry {
public:
    // True while the old views go and the new ones are made: a view going away parks what it
    // holds instead of ending it.
    static bool active();
    // `unclaimed` runs when no new view took the value back (its panel is no longer open).
    static void park(const std::string& key, std::shared_ptr<void> value, std::function<void()> unclaimed = {});
    template <typename T>
    static std::shared_ptr<T> take(const std::string& key) {
        return std::static_pointer_cast<T>(takeRaw(key));
    }

    // The span of one rebuild; values nobody took are released at its end.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

private:
    static std::shared_ptr<void> takeRaw(const std::string& key);
};

}  // namespace tolvex
