#pragma once
// A terminal emulator widget: libvterm's cell grid over a shell on a pseudo-terminal, with its
// own scrollback, selection, copy and paste. It knows nothing of channels or sessions.
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <vterm.h>

class QSocketNotifier;
class QTimer;

namespace tolvex {

class TerminalEmulatorView : public QWidget {
    Q_OBJECT
public:
    explicit TerminalEmulatorView(QWidget* parent = nullptr);
    ~TerminalEmulatorView() override;

    // Starts `executable` on a new pseudo-terminal; `env` empty means this process's environment.
    bool startProcess(const std::string& executable, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::optional<std::string>& cwd);
    bool running() const { return pid_ > 0; }
    // Why the terminal cannot work (libvterm could not be loaded; the loader's words), or empty.
    // The view then shows it and starts nothing.
    const QString& loadError() const { return loadError_; }
    pid_t shellPid() const { return pid_; }
    // Kills everything the shell started on its terminal, then the shell; the end is reported
    // through processTerminated once the shell is reaped.
    void killProcess();
    // Text as typed at the keyboard.
    void send(const QByteArray& bytes);
    // Bytes shown as if the shell had written them.
    void feed(const QByteArray& bytes);

    void setColors(const std::optional<QColor>& bg, const std::optional<QColor>& fg, const std::optional<QColor>& cursor);
    QColor background() const { return bg_; }
    QColor foreground() const { return fg_; }
    QColor caretColor() const { return cursorColor_; }
    void setTerminalFont(const QFont& font);

    // The grid's rows as text, trailing blanks dropped.
    QStringList screenLines() const;
    int scrollbackSize() const { return static_cast<int>(scrollback_.size()); }
    int scrollOffset() const { return scrollOffset_; }
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // Fixes the grid size, e.g. to compare with another emulator; 0 follows the widget's size.
    void setFixedGrid(int rows, int cols);

    QString selectedText() const;
    void copySelection();
    void paste();
    void selectAll();

Q_SIGNALS:
    void titleChanged(const QString& title);
    // The shell ended; its exit code, or 128 + the signal that killed it.
    void processTerminated(std::optional<int> code);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    using Line = std::vector<VTermScreenCell>;
    struct GridPos {
        int line = 0;  // scrollback lines first, then screen rows
        int col = 0;
    };

    static int onDamage(VTermRect rect, void* user);
    static int onMoveCursor(VTermPos pos, VTermPos old, int visible, void* user);
    static int onTermProp(VTermProp prop, VTermValue* value, void* user);
    static int onPushLine(int cols, const VTermScreenCell* cells, void* user);
    static int onPopLine(int cols, VTermScreenCell* cells, void* user);
    static void onOutput(const char* bytes, size_t len, void* user);

    void readMaster();
    void checkChild();
    void closeMaster();
    void applySize();
    void writeVterm(const QByteArray& bytes);
    VTermScreenCell cellAt(int line, int col) const;
    QString lineText(int line, int from, int to) const;
    int totalLines() const { return static_cast<int>(scrollback_.size()) + rows_; }
    GridPos posAt(const QPoint& point) const;
    QColor cellColor(VTermColor colour, bool foreground) const;

    QString loadError_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int rows_ = 24;
    int cols_ = 80;
    int fixedRows_ = 0;
    int fixedCols_ = 0;
    QSize cell_;
    VTermPos cursor_{0, 0};
    bool cursorVisible_ = true;
    std::deque<Line> scrollback_;
    int scrollOffset_ = 0;
    std::optional<GridPos> selFrom_;
    std::optional<GridPos> selTo_;
    QByteArray tail_;  // the last bytes fed, to find a scrollback erase split across reads

    pid_t pid_ = -1;
    int master_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* reaper_ = nullptr;

    QColor bg_;
    QColor fg_;
    QColor cursorColor_;
};

}  // namespace tolvex
