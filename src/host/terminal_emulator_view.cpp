/*
 * Runs a shell on a pseudo-terminal and shows it in a Qt widget, with libvterm interpreting the
 * output. Bytes from the shell go from the master descriptor through readMaster and feed into
 * libvterm, whose callbacks update the cursor, the title and the scrollback, and a repaint reads
 * the cells back. Keys go the other way: libvterm encodes them and its output callback passes the
 * bytes to send, which writes to the master. Scrollback rows and screen rows share one line
 * numbering, used by painting, selection and copying. A process counts as running while pid_ is
 * positive, and checkChild ends that state by reaping the shell and emitting processTerminated. If
 * libvterm cannot be loaded, vt_ is not created and the widget paints the reason.
 */
#include "host/terminal_emulator_view.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/late_library.h"
#include "ui/theme/locale_scope.h"

namespace tolvex {

namespace {

// libvterm's functions, found when the first terminal is made instead of at every start. Throws
// LateLibraryError with the loader's words when the library is missing.
struct VtermApi {
    // Each pointer takes its type from the declaration in libvterm's header. decltype does not
    // evaluate its operand, so naming the functions here creates no link-time need for the
    // library.
    decltype(&::vterm_new) create;
    decltype(&::vterm_set_utf8) set_utf8;
    decltype(&::vterm_output_set_callback) output_set_callback;
    decltype(&::vterm_obtain_screen) obtain_screen;
    decltype(&::vterm_screen_set_callbacks) screen_set_callbacks;
    decltype(&::vterm_screen_set_damage_merge) screen_set_damage_merge;
    decltype(&::vterm_screen_enable_altscreen) screen_enable_altscreen;
    decltype(&::vterm_screen_reset) screen_reset;
    decltype(&::vterm_free) destroy;
    decltype(&::vterm_screen_flush_damage) screen_flush_damage;
    decltype(&::vterm_input_write) input_write;
    decltype(&::vterm_state_get_default_colors) state_get_default_colors;
    decltype(&::vterm_obtain_state) obtain_state;
    decltype(&::vterm_state_set_default_colors) state_set_default_colors;
    decltype(&::vterm_set_size) set_size;
    decltype(&::vterm_screen_get_cell) screen_get_cell;
    decltype(&::vterm_keyboard_start_paste) keyboard_start_paste;
    decltype(&::vterm_keyboard_end_paste) keyboard_end_paste;
    decltype(&::vterm_screen_convert_color_to_rgb) screen_convert_color_to_rgb;
    decltype(&::vterm_keyboard_key) keyboard_key;
    decltype(&::vterm_keyboard_unichar) keyboard_unichar;
};

// The table is filled on the first successful call and shared by every view. If a symbol lookup
// throws, the static stays uninitialised by the language's rules, so the next call tries again.
// Code that may run without the library must therefore test vt_ before calling this.
const VtermApi& vtermApi() {
    static LateLibrary library({"libvterm.so.0"}, "the terminal library (libvterm)");
    static const VtermApi api = [] {
        VtermApi a{};
#define TOLVEX_VTERM_FUNCTION(field, name) \
    a.field = reinterpret_cast<decltype(a.field)>(library.symbol("vterm_" #name))
        // The second argument is the library's name without its prefix, so this line looks up
        // "vterm_new". The field is called create because new is a keyword and cannot name a
        // member.
        TOLVEX_VTERM_FUNCTION(create, new);
        TOLVEX_VTERM_FUNCTION(set_utf8, set_utf8);
        TOLVEX_VTERM_FUNCTION(output_set_callback, output_set_callback);
        TOLVEX_VTERM_FUNCTION(obtain_screen, obtain_screen);
        TOLVEX_VTERM_FUNCTION(screen_set_callbacks, screen_set_callbacks);
        TOLVEX_VTERM_FUNCTION(screen_set_damage_merge, screen_set_damage_merge);
        TOLVEX_VTERM_FUNCTION(screen_enable_altscreen, screen_enable_altscreen);
        TOLVEX_VTERM_FUNCTION(screen_reset, screen_reset);
        TOLVEX_VTERM_FUNCTION(destroy, free);
        TOLVEX_VTERM_FUNCTION(screen_flush_damage, screen_flush_damage);
        TOLVEX_VTERM_FUNCTION(input_write, input_write);
        TOLVEX_VTERM_FUNCTION(state_get_default_colors, state_get_default_colors);
        TOLVEX_VTERM_FUNCTION(obtain_state, obtain_state);
        TOLVEX_VTERM_FUNCTION(state_set_default_colors, state_set_default_colors);
        TOLVEX_VTERM_FUNCTION(set_size, set_size);
        TOLVEX_VTERM_FUNCTION(screen_get_cell, screen_get_cell);
        TOLVEX_VTERM_FUNCTION(keyboard_start_paste, keyboard_start_paste);
        TOLVEX_VTERM_FUNCTION(keyboard_end_paste, keyboard_end_paste);
        TOLVEX_VTERM_FUNCTION(screen_convert_color_to_rgb, screen_convert_color_to_rgb);
        TOLVEX_VTERM_FUNCTION(keyboard_key, keyboard_key);
        TOLVEX_VTERM_FUNCTION(keyboard_unichar, keyboard_unichar);
#undef TOLVEX_VTERM_FUNCTION
        return a;
    }();
    return api;
}

// Upper bound on saved rows per view; onPushLine drops the oldest row once the count goes past it.
constexpr int kScrollbackLimit = 10000;
constexpr int kReapIntervalMs = 100;
// Four bytes long. feed carries the last three bytes of the stream from one call to the next, so a
// sequence split between two reads is still found.
const QByteArray kEraseScrollback("\x1b[3J");

// Every process in the shell's session (its jobs in their own process groups included): a
// server or `tail -f` started in the shell must not outlive it on a dead terminal.
void killTerminalSession(pid_t shell, int master) {
    // The shell leads its own session, so its pid is also the session id and the id of its first
    // process group. Callers must not have waited for the shell yet: until it is reaped the kernel
    // cannot give its pid to another process. The guard also matters because kill treats 0 and
    // negative ids as groups.
    if (shell <= 0) return;
    if (master >= 0) {
        // An interactive shell puts each job in a process group of its own, so the foreground job
        // is usually not reached by killing the shell's group.
        const pid_t foreground = tcgetpgrp(master);
        if (foreground > 0) ::kill(-foreground, SIGKILL);
    }
    ::kill(-shell, SIGKILL);
    // Background jobs have other process groups again, and kill has no form that takes a session.
    // The session id in each process's stat entry is compared with the shell's pid instead.
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        // Entries such as /proc/sys are not numbers and are passed over. The shell itself is left
        // for the last line of the function.
        if (!number || pid == shell) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // A process may end between the listing and this open, so a failure just means there is
        // nothing left to kill.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // pid (comm) state ppid pgrp session ...; comm may hold spaces and parentheses.
        const int close = text.lastIndexOf(')');
        if (close < 0) continue;
        // Skipping ") " makes the state the first field. For "42 (a b) S 7 42 40 ..." the fields
        // are S, 7, 42, 40, so index 3 is the session, 40.
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 3 && fields[3].toInt() == shell) ::kill(pid, SIGKILL);
    }
    ::kill(shell, SIGKILL);
}

// Follows the shell convention for signals: a process killed by SIGKILL, signal 9, gives 128 + 9 =
// 137. A status that is neither an exit nor a signal death gives no code.
std::optional<int> exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return std::nullopt;
}

}  // namespace

TerminalEmulatorView::TerminalEmulatorView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    // Qt no longer clears the background before a paint, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    // The application's window-wide key handler leaves plain Ctrl keys to this view.
    setProperty("tolvexTerminal", true);
    bg_ = QColor(0x1e, 0x1e, 0x1e);
    fg_ = QColor(0xe5, 0xe5, 0xe5);
    cursorColor_ = fg_;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    // Runs before vt_ is created, so it sets the cell size but does not resize the grid.
    setTerminalFont(font);
    reaper_ = new QTimer(this);
    reaper_->setInterval(kReapIntervalMs);
    connect(reaper_, &QTimer::timeout, this, &TerminalEmulatorView::checkChild);

    try {
        vtermApi();
    } catch (const LateLibraryError& e) {
        // Without libvterm the view stays blank but says why; nothing is started on it.
        loadError_ = QString::fromStdString(e.what());
        // The timer and colours are already set at this point, which is what painting the error
        // needs. startProcess, feed, paste, painting and key handling each check vt_.
        return;
    }
    vt_ = vtermApi().create(rows_, cols_);
    vtermApi().set_utf8(vt_, 1);
    // libvterm reports through this callback both the bytes for pressed keys and its replies to
    // queries from the running program, so the two reach the shell by the same route.
    vtermApi().output_set_callback(vt_, &TerminalEmulatorView::onOutput, this);
    screen_ = vtermApi().obtain_screen(vt_);
    // libvterm keeps the pointer to this table, not a copy, so the table must outlive the screen.
    // One static table serves all views because the view itself is passed as user data.
    static VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.damage = &TerminalEmulatorView::onDamage;
        c.movecursor = &TerminalEmulatorView::onMoveCursor;
        c.settermprop = &TerminalEmulatorView::onTermProp;
        c.sb_pushline = &TerminalEmulatorView::onPushLine;
        c.sb_popline = &TerminalEmulatorView::onPopLine;
        return c;
    }();
    vtermApi().screen_set_callbacks(screen_, &callbacks, this);
    // Damage is merged and held back until it is flushed, which is why feed and applySize call
    // screen_flush_damage after changing the screen.
    vtermApi().screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
    vtermApi().screen_enable_altscreen(screen_, 1);
    vtermApi().screen_reset(screen_, 1);
    setColors(bg_, fg_, cursorColor_);

}

TerminalEmulatorView::~TerminalEmulatorView() {
    if (pid_ > 0) {
        // The kill comes before the wait, because waitpid without WNOHANG blocks until the shell
        // has ended. The loop repeats only when a signal interrupts the wait. processTerminated is
        // not emitted on this path.
        killTerminalSession(pid_, master_);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }
    closeMaster();
    if (vt_) vtermApi().destroy(vt_);
}

// Starts the program on a new pseudo-terminal and returns true once the fork has succeeded. A
// failed exec is not reported here: it shows later as exit code 127 in processTerminated. Returns
// false if a process is already running, libvterm is missing or the fork fails.
bool TerminalEmulatorView::startProcess(const std::string& executable, const std::vector<std::string>& args,
                                        const std::vector<std::string>& env, const std::optional<std::string>& cwd) {
    if (pid_ > 0 || !vt_) return false;
    closeMaster();
    // Everything the child needs is built before the fork.
    std::vector<std::string> argvText{executable};
    // argvText must be complete before any pointer is taken from it, since growing the vector
    // could move the strings and leave argv dangling. The same holds for envText and envp.
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = env;
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string folder = cwd.value_or(std::string());

    // Passing the size at the fork means the shell already finds the right number of rows and
    // columns when it first asks.
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(cols_);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return false;
    if (pid == 0) {
        // The child: a new session led by the shell, on the terminal's slave side.
        for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGPIPE, SIGHUP}) ::signal(sig, SIG_DFL);
        // The signal mask and ignored signals both survive exec. Without the resets the shell and
        // its jobs could start with signals such as SIGINT blocked or ignored.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // forkpty has put the terminal on descriptors 0 to 2. Everything above is closed so that
        // the shell does not inherit the application's open files and sockets.
        close_range(3, ~0U, 0);
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            // The shell starts where it is; it shows its own prompt there.
        }
        // An empty environment list means the child inherits the application's environment and the
        // executable is searched for in PATH. A non-empty list replaces the environment
        // completely, and execve does no search, so the executable must then be a path.
        if (envText.empty()) execvp(argv[0], argv.data());
        else execve(argv[0], argv.data(), envp.data());
        // Reached only when exec has failed. Standard error is the terminal, so the text appears
        // in the view.
        const char message[] = "tolvex: the shell could not be started\r\n";
        (void)!write(STDERR_FILENO, message, sizeof message - 1);
        // _exit skips the exit handlers and stream flushing that the child copied from the
        // application. Code 127 is what shells use for a command that could not be found.
        _exit(127);
    }
    pid_ = pid;
    master_ = master;
    // readMaster and checkChild read until there is no more data, and send handles a full buffer.
    // All three depend on EAGAIN instead of a blocking call, which would freeze the interface.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Close-on-exec keeps other programs started by the application from inheriting the master.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    notifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminalEmulatorView::readMaster);
    // Polling is needed besides the notifier: a background job can keep the slave side open after
    // the shell exits, and then the master gives no end-of-terminal error.
    reaper_->start();
    return true;
}

void TerminalEmulatorView::killProcess() {
    if (pid_ <= 0) return;
    killTerminalSession(pid_, master_);
    // Termination is reported from the event loop, not from inside this call. If the shell cannot
    // be reaped on that turn yet, the reaper timer tries again.
    QTimer::singleShot(0, this, &TerminalEmulatorView::checkChild);
}

// Writes all bytes in order, continuing after partial writes. Each wait for room lasts at most
// 200,000 microseconds, or 0.2 s; when it times out or fails, the rest of the bytes is given up so
// that a stuck program cannot hold the interface.
void TerminalEmulatorView::send(const QByteArray& bytes) {
    if (master_ < 0 || bytes.isEmpty()) return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The shell is not reading: wait briefly for room rather than drop typed text.
            fd_set out;
            FD_ZERO(&out);
            FD_SET(master_, &out);
            timeval wait{0, 200000};
            if (select(master_ + 1, nullptr, &out, nullptr, &wait) <= 0) return;
        } else {
            return;
        }
    }
}

// Hands the bytes to libvterm in pieces that end just after each erase sequence, clearing the
// scrollback between pieces. Rows pushed by text before the sequence are dropped, and rows pushed
// by text after it are kept.
void TerminalEmulatorView::feed(const QByteArray& bytes) {
    if (bytes.isEmpty() || !vt_) return;
    // libvterm keeps no scrollback, so it cannot honour "erase saved lines": do it here, at the
    // right point in the stream.
    const QByteArray combined = tail_ + bytes;
    // Positions found in combined are moved back by this much to index bytes. The tail was already
    // given to libvterm in an earlier call and must not be written twice.
    const qsizetype offset = tail_.size();
    qsizetype written = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = combined.indexOf(kEraseScrollback, from);
        if (at < 0) break;
        // With a tail of ESC [ 3 and new bytes "Jabc", the match is at 0 and end is 0 + 4 - 3 = 1.
        // "J" is written, the scrollback is cleared, then "abc" follows. The tail is shorter than
        // the sequence, so a match always ends inside the new bytes.
        const qsizetype end = at + kEraseScrollback.size() - offset;
        writeVterm(bytes.mid(written, end - written));
        written = end;
        scrollback_.clear();
        scrollOffset_ = 0;
        // Selection positions count scrollback rows, so they would point at other text once those
        // rows are gone.
        selFrom_.reset();
        selTo_.reset();
        from = at + kEraseScrollback.size();
    }
    writeVterm(bytes.mid(written));
    // Three bytes are too few to hold a whole sequence, so one that has been handled cannot match
    // again in the next call.
    tail_ = combined.right(kEraseScrollback.size() - 1);
    vtermApi().screen_flush_damage(screen_);
    update();
}

void TerminalEmulatorView::writeVterm(const QByteArray& bytes) {
    if (vt_ && !bytes.isEmpty()) vtermApi().input_write(vt_, bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Reads until the master has no more data. The loop tests master_ on each pass because feed can
// emit signals, and their handlers may change the view's state.
void TerminalEmulatorView::readMaster() {
    char buffer[16384];
    while (master_ >= 0) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            feed(QByteArray(buffer, n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        // EIO: every slave side is closed; the shell is gone or going.
        if (notifier_) notifier_->setEnabled(false);
        checkChild();
        return;
    }
}

// Reaps the shell if it has ended and reports it. It is called from the timer, from readMaster and
// after killProcess; the check of pid_ makes later calls do nothing, so each process is reported
// once.
void TerminalEmulatorView::checkChild() {
    if (pid_ <= 0) return;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    // Zero means the shell is still running. A negative result is treated as ended, and
    // processTerminated then carries no exit code.
    if (done == 0) return;
    // What the shell wrote last is still in the terminal.
    if (master_ >= 0) {
        // The master must be drained before closeMaster, which would discard the last output. The
        // descriptor is non-blocking, so the loop stops when nothing is left.
        char buffer[16384];
        ssize_t n;
        while ((n = ::read(master_, buffer, sizeof buffer)) > 0) feed(QByteArray(buffer, n));
    }
    pid_ = -1;
    reaper_->stop();
    closeMaster();
    // Emitted last, with the pid and master already cleared, so a connected slot can call
    // startProcess straight away.
    Q_EMIT processTerminated(done > 0 ? exitCodeOf(status) : std::nullopt);
}

void TerminalEmulatorView::closeMaster() {
    if (notifier_) {
        // The notifier is switched off before its descriptor is closed. It is deleted later
        // because this can run inside the notifier's own signal, by way of readMaster and
        // checkChild.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

// ---- libvterm callbacks ----

int TerminalEmulatorView::onDamage(VTermRect, void* user) {
    static_cast<TerminalEmulatorView*>(user)->update();
    return 1;
}

int TerminalEmulatorView::onMoveCursor(VTermPos pos, VTermPos, int visible, void* user) {
    auto* self = static_cast<TerminalEmulatorView*>(user);
    // The position is relative to the live screen and does not include scrollback rows, unlike the
    // line numbers used for selection.
    self->cursor_ = pos;
    self->cursorVisible_ = visible != 0;
    self->update();
    return 1;
}

int TerminalEmulatorView::onTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<TerminalEmulatorView*>(user);
    if (prop == VTERM_PROP_TITLE && value->string) Q_EMIT self->titleChanged(QString::fromUtf8(value->string));
    else if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
    return 1;
}

int TerminalEmulatorView::onPushLine(int cols, const VTermScreenCell* cells, void* user) {
    auto* self = static_cast<TerminalEmulatorView*>(user);
    // The cells are copied because libvterm owns the array only for the call. New rows go at the
    // back, so the index of a row is its line number, with 0 the oldest.
    self->scrollback_.emplace_back(cells, cells + cols);
    if (static_cast<int>(self->scrollback_.size()) > kScrollbackLimit) self->scrollback_.pop_front();
    else if (self->scrollOffset_ > 0) ++self->scrollOffset_;  // the view stays on the same lines
    return 1;
}

// libvterm asks for saved rows when the screen grows taller. Returning 0 says there are none. A
// row saved at 80 columns and asked for at 100 gets default-coloured blanks in columns 80 to 99; a
// longer row is cut.
int TerminalEmulatorView::onPopLine(int cols, VTermScreenCell* cells, void* user) {
    auto* self = static_cast<TerminalEmulatorView*>(user);
    if (self->scrollback_.empty()) return 0;
    const Line& line = self->scrollback_.back();
    for (int c = 0; c < cols; ++c) {
        if (c < static_cast<int>(line.size())) {
            cells[c] = line[static_cast<size_t>(c)];
        } else {
            cells[c] = VTermScreenCell{};
            cells[c].width = 1;
            vtermApi().state_get_default_colors(vtermApi().obtain_state(self->vt_), &cells[c].fg, &cells[c].bg);
        }
    }
    self->scrollback_.pop_back();
    // The view may have been scrolled to the very top, so the offset is kept within the rows that
    // remain.
    self->scrollOffset_ = std::min(self->scrollOffset_, static_cast<int>(self->scrollback_.size()));
    return 1;
}

void TerminalEmulatorView::onOutput(const char* bytes, size_t len, void* user) {
    static_cast<TerminalEmulatorView*>(user)->send(QByteArray(bytes, static_cast<qsizetype>(len)));
}

// ---- colours, size, text ----

void TerminalEmulatorView::setColors(const std::optional<QColor>& bg, const std::optional<QColor>& fg,
                                     const std::optional<QColor>& cursor) {
    // A colour that is not given keeps its current value.
    if (bg) bg_ = *bg;
    if (fg) fg_ = *fg;
    if (cursor) cursorColor_ = *cursor;
    if (!vt_) {
        update();
        return;
    }
    VTermColor f;
    VTermColor b;
    vterm_color_rgb(&f, static_cast<uint8_t>(fg_.red()), static_cast<uint8_t>(fg_.green()), static_cast<uint8_t>(fg_.blue()));
    vterm_color_rgb(&b, static_cast<uint8_t>(bg_.red()), static_cast<uint8_t>(bg_.green()), static_cast<uint8_t>(bg_.blue()));
    vtermApi().state_set_default_colors(vtermApi().obtain_state(vt_), &f, &b);
    update();
}

void TerminalEmulatorView::setTerminalFont(const QFont& font) {
    setFont(font);
    const QFontMetrics metrics(font);
    // The width of M stands for every column, so the layout expects a fixed-pitch font. The
    // minimum of 1 keeps the divisions in applySize and posAt from dividing by zero.
    cell_ = QSize(std::max(1, metrics.horizontalAdvance(QLatin1Char('M'))), std::max(1, metrics.height()));
    if (vt_) applySize();
}

// A positive value fixes that dimension whatever the widget's size. Zero or less lets it follow
// the widget again, and rows and columns are decided separately.
void TerminalEmulatorView::setFixedGrid(int rows, int cols) {
    fixedRows_ = rows;
    fixedCols_ = cols;
    applySize();
}

void TerminalEmulatorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applySize();
}

void TerminalEmulatorView::applySize() {
    const int rows = fixedRows_ > 0 ? fixedRows_ : std::max(2, height() / cell_.height());
    // The 8 pixels are the left and right margins of 4 that painting leaves. With 8-pixel cells, a
    // width of 800 gives (800 - 8) / 8 = 99 columns.
    const int cols = fixedCols_ > 0 ? fixedCols_ : std::max(10, (width() - 8) / cell_.width());
    if (rows == rows_ && cols == cols_) return;
    rows_ = rows;
    cols_ = cols;
    if (vt_) {
        vtermApi().set_size(vt_, rows_, cols_);
        vtermApi().screen_flush_damage(screen_);
    }
    if (master_ >= 0) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows_);
        size.ws_col = static_cast<unsigned short>(cols_);
        // Setting the size makes the kernel send SIGWINCH to the foreground process group, which
        // is how full-screen programs learn to redraw.
        ioctl(master_, TIOCSWINSZ, &size);
    }
    update();
}

VTermScreenCell TerminalEmulatorView::cellAt(int line, int col) const {
    if (!vt_) return VTermScreenCell{};
    const int saved = static_cast<int>(scrollback_.size());
    if (line < saved) {
        const Line& row = scrollback_[static_cast<size_t>(line)];
        if (col < static_cast<int>(row.size())) return row[static_cast<size_t>(col)];
        VTermScreenCell blank{};
        blank.width = 1;
        vtermApi().state_get_default_colors(vtermApi().obtain_state(vt_), &blank.fg, &blank.bg);
        return blank;
    }
    VTermScreenCell cell{};
    vtermApi().screen_get_cell(screen_, VTermPos{line - saved, col}, &cell);
    return cell;
}

// Returns the text of columns from up to but not including to. Empty cells become spaces so that
// later text keeps its column, and trailing spaces are then removed: "ls" on an 80-column row
// gives just "ls".
QString TerminalEmulatorView::lineText(int line, int from, int to) const {
    QString out;
    for (int c = from; c < to; ++c) {
        const VTermScreenCell cell = cellAt(line, c);
        if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide character
        if (cell.chars[0] == 0) {
            out += QLatin1Char(' ');
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
            const char32_t ch = cell.chars[i];
            out += QString::fromUcs4(&ch, 1);
        }
        // Steps over the right half of a wide character. The test for -1 above still matters when
        // the range begins on such a half.
        if (cell.width > 1) c += cell.width - 1;
    }
    while (out.endsWith(QLatin1Char(' '))) out.chop(1);
    return out;
}

// Reads the live screen even while the view is scrolled back.
QStringList TerminalEmulatorView::screenLines() const {
    QStringList out;
    const int saved = static_cast<int>(scrollback_.size());
    for (int r = 0; r < rows_; ++r) out << lineText(saved + r, 0, cols_);
    return out;
}

TerminalEmulatorView::GridPos TerminalEmulatorView::posAt(const QPoint& point) const {
    const int top = static_cast<int>(scrollback_.size()) - scrollOffset_;
    const int row = std::clamp(point.y() / cell_.height(), 0, rows_ - 1);
    // The 4 is the left margin: with 8-pixel cells, x = 30 gives column 26 / 8 = 3. The result may
    // equal cols_, one past the last cell, because a selection's end column is exclusive and must
    // be able to cover the whole row.
    const int col = std::clamp((point.x() - 4) / cell_.width(), 0, cols_);
    return {top + row, col};
}

QString TerminalEmulatorView::selectedText() const {
    if (!selFrom_ || !selTo_) return {};
    GridPos a = *selFrom_;
    GridPos b = *selTo_;
    if (b.line < a.line || (b.line == a.line && b.col < a.col)) std::swap(a, b);
    QStringList lines;
    for (int line = a.line; line <= b.line && line < totalLines(); ++line) {
        const int from = line == a.line ? a.col : 0;
        const int to = line == b.line ? b.col : cols_;
        lines << lineText(line, from, to);
    }
    return lines.join(QLatin1Char('\n'));
}

void TerminalEmulatorView::copySelection() {
    const QString text = selectedText();
    // With nothing selected the clipboard keeps what it had.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void TerminalEmulatorView::paste() {
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty() || !vt_) return;
    QString normalised = text;
    // The pair is replaced first, otherwise "\r\n" would turn into two returns. A terminal's Enter
    // key sends "\r", so pasted line ends arrive as Enter would.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\r")).replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // libvterm emits the start and end markers only if the running program has asked for bracketed
    // paste. They pass through the output callback to send, so they stay in order around the text.
    vtermApi().keyboard_start_paste(vt_);
    send(normalised.toUtf8());
    vtermApi().keyboard_end_paste(vt_);
}

void TerminalEmulatorView::selectAll() {
    selFrom_ = GridPos{0, 0};
    selTo_ = GridPos{totalLines() - 1, cols_};
    update();
}

QColor TerminalEmulatorView::cellColor(VTermColor colour, bool foreground) const {
    // Default colours are resolved at paint time, so a call to setColors also changes text already
    // on the screen or in the scrollback.
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour)) return fg_;
    if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour)) return bg_;
    // Turns a palette index into RGB in place. The parameter is a copy, so the stored cell is not
    // changed.
    vtermApi().screen_convert_color_to_rgb(screen_, &colour);
    return QColor(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

void TerminalEmulatorView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), bg_);
    if (!vt_) {
        p.setPen(fg_);
        p.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   tr2(this, "The terminal could not be started: ", "No se pudo iniciar el terminal: ") + loadError_);
        return;
    }
    const int saved = static_cast<int>(scrollback_.size());
    const int top = saved - scrollOffset_;
    std::optional<std::pair<GridPos, GridPos>> sel;
    if (selFrom_ && selTo_) {
        // Same ordering as in selectedText, so the highlight matches what is copied.
        GridPos a = *selFrom_;
        GridPos b = *selTo_;
        if (b.line < a.line || (b.line == a.line && b.col < a.col)) std::swap(a, b);
        sel = std::make_pair(a, b);
    }
    const QFont base = font();
    QFont bold = base;
    bold.setBold(true);
    const int ascent = QFontMetrics(base).ascent();
    for (int r = 0; r < rows_; ++r) {
        const int line = top + r;
        if (line < 0 || line >= totalLines()) continue;
        const int y = r * cell_.height();
        for (int c = 0; c < cols_; ++c) {
            const VTermScreenCell cell = cellAt(line, c);
            if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;
            // A zero-filled cell has width 0 and still has to take up one column.
            const int w = std::max(1, static_cast<int>(cell.width));
            QColor fore = cellColor(cell.fg, true);
            QColor back = cellColor(cell.bg, false);
            if (cell.attrs.reverse) std::swap(fore, back);
            const bool selected = sel && (line > sel->first.line || (line == sel->first.line && c >= sel->first.col)) &&
                                  (line < sel->second.line || (line == sel->second.line && c < sel->second.col));
            // This is a second swap after the one for reverse video, so a selected reversed cell
            // is shown in its normal colours and still stands out from its neighbours.
            if (selected) std::swap(fore, back);
            const QRect box(4 + c * cell_.width(), y, cell_.width() * w, cell_.height());
            if (back != bg_) p.fillRect(box, back);
            if (cell.chars[0] != 0 && cell.chars[0] != ' ') {
                QString text;
                for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
                    const char32_t ch = cell.chars[i];
                    text += QString::fromUcs4(&ch, 1);
                }
                p.setFont(cell.attrs.bold ? bold : base);
                p.setPen(fore);
                p.drawText(box.left(), y + ascent, text);
            }
            if (cell.attrs.underline) p.fillRect(box.left(), y + cell_.height() - 1, box.width(), 1, fore);
        }
    }
    // The cursor's row belongs to the live screen, so it would mark the wrong text while the view
    // is scrolled back.
    if (cursorVisible_ && pid_ > 0 && scrollOffset_ == 0) {
        const QRect box(4 + cursor_.col * cell_.width(), cursor_.row * cell_.height(), cell_.width(), cell_.height());
        if (hasFocus()) {
            // Difference inverts what lies under the block, so the character stays readable. With
            // the initial colours, the background becomes 0xe5 - 0x1e = 0xc7 and a glyph pixel of
            // 0xe5 becomes 0.
            p.setCompositionMode(QPainter::CompositionMode_Difference);
            p.fillRect(box, cursorColor_);
        } else {
            p.setPen(cursorColor_);
            p.drawRect(box.adjusted(0, 0, -1, -1));
        }
    }
}

// ---- keys and mouse ----

bool TerminalEmulatorView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Plain Ctrl keys and Tab belong to the shell, not to the window's shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        // Keys on the number pad carry an extra modifier, which would defeat the exact comparisons
        // below.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::ControlModifier || mods == Qt::NoModifier || mods == Qt::ShiftModifier ||
            mods == Qt::AltModifier) {
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // running a shortcut.
            event->accept();
            return true;
        }
        if (mods == (Qt::ControlModifier | Qt::ShiftModifier) &&
            (key->key() == Qt::Key_C || key->key() == Qt::Key_V || key->key() == Qt::Key_A)) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // QWidget::event would use Tab and Shift+Tab to move the focus, so they are passed on
        // directly.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void TerminalEmulatorView::keyPressEvent(QKeyEvent* event) {
    if (!vt_) {
        event->ignore();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool alt = mods & Qt::AltModifier;
    if (mods & Qt::MetaModifier) {
        event->ignore();
        return;
    }
    if (ctrl && shift) {
        switch (event->key()) {
        case Qt::Key_C: copySelection(); return;
        case Qt::Key_V: paste(); return;
        case Qt::Key_A: selectAll(); return;
        default: event->ignore(); return;  // the application's shortcuts
        }
    }
    if (shift && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        // A page is one row less than the screen so that one line stays in sight: 24 rows scroll
        // by 23.
        const int step = std::max(1, rows_ - 1) * (event->key() == Qt::Key_PageUp ? 1 : -1);
        scrollOffset_ = std::clamp(scrollOffset_ + step, 0, static_cast<int>(scrollback_.size()));
        update();
        return;
    }
    int mod = VTERM_MOD_NONE;
    if (shift) mod |= VTERM_MOD_SHIFT;
    if (alt) mod |= VTERM_MOD_ALT;
    if (ctrl) mod |= VTERM_MOD_CTRL;
    const auto vmod = static_cast<VTermModifier>(mod);
    VTermKey key = VTERM_KEY_NONE;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: key = VTERM_KEY_ENTER; break;
    case Qt::Key_Tab: key = VTERM_KEY_TAB; break;
    case Qt::Key_Backtab: key = VTERM_KEY_TAB; break;
    case Qt::Key_Backspace: key = VTERM_KEY_BACKSPACE; break;
    case Qt::Key_Escape: key = VTERM_KEY_ESCAPE; break;
    case Qt::Key_Up: key = VTERM_KEY_UP; break;
    case Qt::Key_Down: key = VTERM_KEY_DOWN; break;
    case Qt::Key_Left: key = VTERM_KEY_LEFT; break;
    case Qt::Key_Right: key = VTERM_KEY_RIGHT; break;
    case Qt::Key_Insert: key = VTERM_KEY_INS; break;
    case Qt::Key_Delete: key = VTERM_KEY_DEL; break;
    case Qt::Key_Home: key = VTERM_KEY_HOME; break;
    case Qt::Key_End: key = VTERM_KEY_END; break;
    case Qt::Key_PageUp: key = VTERM_KEY_PAGEUP; break;
    case Qt::Key_PageDown: key = VTERM_KEY_PAGEDOWN; break;
    default:
        if (event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F12)
            key = static_cast<VTermKey>(VTERM_KEY_FUNCTION(event->key() - Qt::Key_F1 + 1));
    }
    scrollOffset_ = 0;
    if (key != VTERM_KEY_NONE) {
        // Qt reports Shift+Tab as a key of its own, Backtab; libvterm expects Tab with the Shift
        // modifier.
        vtermApi().keyboard_key(vt_, key, event->key() == Qt::Key_Backtab ? VTERM_MOD_SHIFT : vmod);
    } else if (ctrl && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
        // The plain lower-case letter is passed with the Ctrl modifier and libvterm forms the
        // control code: Ctrl+C goes in as 'c' and comes out as byte 3.
        vtermApi().keyboard_unichar(vt_, static_cast<uint32_t>('a' + (event->key() - Qt::Key_A)), vmod);
    } else if (ctrl && event->key() >= Qt::Key_BracketLeft && event->key() <= Qt::Key_Underscore) {
        // Qt's codes for these keys equal their ASCII values, from 0x5b for [ to 0x5f for _, so
        // they need no conversion.
        vtermApi().keyboard_unichar(vt_, static_cast<uint32_t>(event->key()), vmod);
    } else if (!event->text().isEmpty()) {
        // The text already holds Shift's effect; only Alt adds an escape.
        const auto textMod = static_cast<VTermModifier>(alt ? VTERM_MOD_ALT : VTERM_MOD_NONE);
        // Whole code points are sent, so a character that Qt stores as two UTF-16 units arrives as
        // one. Control characters other than Tab are left out.
        for (const char32_t ch : event->text().toUcs4())
            if (ch >= 0x20 || ch == 0x09) vtermApi().keyboard_unichar(vt_, static_cast<uint32_t>(ch), textMod);
    } else {
        // Pressing Ctrl or Shift alone ends here, before the selection is cleared. Otherwise
        // Ctrl+Shift+C would lose its selection before C was pressed.
        event->ignore();
        return;
    }
    selFrom_.reset();
    selTo_.reset();
    update();
}

void TerminalEmulatorView::wheelEvent(QWheelEvent* event) {
    // Qt counts wheel movement in eighths of a degree, and a usual notch is 120, so one notch
    // moves 120 / 40 = 3 lines. Turning the wheel up gives a positive value and goes further back.
    const int lines = event->angleDelta().y() / 40;
    scrollOffset_ = std::clamp(scrollOffset_ + lines, 0, static_cast<int>(scrollback_.size()));
    update();
    event->accept();
}

void TerminalEmulatorView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton) {
        selFrom_ = posAt(event->position().toPoint());
        // A selection needs both ends, so a click without a drag removes the old one and selects
        // nothing.
        selTo_.reset();
        update();
    }
    event->accept();
}

void TerminalEmulatorView::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && selFrom_) {
        selTo_ = posAt(event->position().toPoint());
        update();
    }
    event->accept();
}

void TerminalEmulatorView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The cursor is a filled block with focus and an outline without it, so each focus change
    // needs a repaint.
    update();
}

void TerminalEmulatorView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

}  // namespace tolvex
