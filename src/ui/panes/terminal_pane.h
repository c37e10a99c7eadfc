#pragma once
// The terminal panel of the bottom dock: a strip of session pills (select, kill, add) over one
// view per session. Every session keeps its view, and with it its shell, while another is shown.
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>

class QHBoxLayout;
class QLabel;
class QStackedWidget;

namespace tolvex {

class AppState;
class DsButton;
class TerminalSession;

// "#rrggbb" of a colour, lower case.
QString terminalHexColor(const QColor& colour);

class SessionPill : public QWidget {
    Q_OBJECT
public:
    SessionPill(std::shared_ptr<TerminalSession> session, bool active, std::function<void()> select,
                std::function<void()> kill, QWidget* parent = nullptr);
    QString shownTitle() const;
    bool active() const { return active_; }
    bool showsExitDot() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QFont titleFont() const;
    std::shared_ptr<TerminalSession> session_;
    bool active_;
    bool hovered_ = false;
    std::function<void()> select_;
    QWidget* kill_;
};

class SessionView : public QWidget {
    Q_OBJECT
public:
    explicit SessionView(std::shared_ptr<TerminalSession> session, QWidget* parent = nullptr);
    // While the window's views are made again the terminal is parked for the next view.
    ~SessionView() override;
    const std::shared_ptr<TerminalSession>& session() const { return session_; }
    // The embedded terminal, or null when no host supplies one.
    QWidget* nativeView() const { return native_; }
    QWidget* exitedBar() const { return bar_; }
    QString exitedText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void sendTheme();
    std::shared_ptr<TerminalSession> session_;
    QWidget* bar_;
    QLabel* barText_;
    QPointer<QWidget> native_;
};

class TerminalPanel : public QWidget {
    Q_OBJECT
public:
    explicit TerminalPanel(AppState& state, QWidget* parent = nullptr);
    SessionView* viewOf(const TerminalSession* session) const;
    SessionView* shownView() const;
    QList<SessionPill*> pills() const;

private:
    void sync();
    AppState& state_;
    QWidget* strip_;
    QHBoxLayout* pillRow_;
    QStackedWidget* stack_;
    std::map<const TerminalSession*, QPointer<SessionView>> views_;
};

}  // namespace tolvex
