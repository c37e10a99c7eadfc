#pragma once
// The root view: applies the appearance, hosts the home view, answers window focus and decides
// whether the window may close.
#include <QPointer>
#include <string>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace tolvex {

class AppState;
class AttentionChannel;
class RootAppearance;
class Shell;

class AppRoot : public QWidget {
    Q_OBJECT
public:
    AppRoot(AppState& state, AttentionChannel& attention, QWidget* parent = nullptr);
    // Takes the MCP server's questions back: without a window they are refused.
    ~AppRoot() override;

    AppState& state() { return state_; }

    // Writes pending settings and, with unsaved request tabs, asks what to do. True when the
    // window may be destroyed now.
    QCoro::Task<bool> onWindowClose();
    void onWindowFocus();
    void onWindowBlur();

    // The language in use after the last appearance change ("es" or "en").
    const std::string& resolvedLocale() const;
    Shell* shell() const { return shell_; }

    AttentionChannel& attention() { return attention_; }

Q_SIGNALS:
    // Every view was made again (the language changed); `shell()` is a new one.
    void viewsRemade();

private:
    void onAppearanceRebuilt();
    void remakeViews();

    // The MCP server asks the user through this view: a notice, a confirmation, an approval.
    void installMcpHooks();

    AppState& state_;
    AttentionChannel& attention_;
    Shell* shell_ = nullptr;
    RootAppearance* appearance_ = nullptr;
    std::string language_;
    bool remakeQueued_ = false;
};

}  // namespace tolvex
