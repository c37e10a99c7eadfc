// The curl line that "Run as curl" types into the terminal, typed into real interactive shells
// (dash, which Debian's /bin/sh is, and bash with its line editor) on a pseudo-terminal, with a
// fake curl first on PATH that records the arguments it receives. Hostile requests must run no
// command of their own, neither while typed nor after Enter, and curl must get the request's
// words byte for byte.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "services/codegen/code_gen.h"
#include "services/http/http_service.h"

namespace tolvex {
namespace {

// The arguments curl is meant to receive for a request, written out independently of the line.
std::vector<std::string> curlLineExpectedArgs(const PreparedRequest& r) {
    const auto formQuoted = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out;
    };
    std::vector<std::string> out{"-X", r.method};
    const std::string url = HttpService::wireUrl(r.url);
    if (url.starts_with('-')) out.push_back("--url");
    out.push_back(url);
    for (const auto& [name, value] : r.headers) {
        out.push_back("-H");
        out.push_back(name + ": " + value);
    }
    if (r.digest) {
        out.insert(out.end(), {"--digest", "-u", r.digest->username + ":" + r.digest->password});
    }
    if (!r.parts && !r.body.empty()) out.insert(out.end(), {"--data-raw", r.body});
    if (r.parts) {
        for (const MultipartPart& p : *r.parts) {
            out.push_back("--form");
            out.push_back(p.name + (p.isFile ? "=@\"" : "=\"") + formQuoted(p.value) + "\"");
        }
    }
    return out;
}

struct CurlLineCase {
    const char* what;
    PreparedRequest request;
};

PreparedRequest curlLineGet(std::string url = "https://api.test/items") {
    PreparedRequest r;
    r.method = "GET";
    r.url = std::move(url);
    return r;
}

// Hostile requests with the payload in a different field each time. Every payload tries to create
// a file in the shell's working folder.
std::vector<CurlLineCase> curlLineHostileCases() {
    std::vector<CurlLineCase> out;
    auto add = [&out](const char* what, PreparedRequest r) { out.push_back({what, std::move(r)}); };
    {
        PreparedRequest r = curlLineGet();
        r.headers = {{"X-Quote", "x' ; touch M1 ; #"}, {"X-Double", "\"; touch M1; \""}};
        add("single and double quotes in a header value", r);
    }
    {
        PreparedRequest r = curlLineGet();
        r.headers = {{"X-Sub$(touch M2)", "$(touch M2) ${HOME} $PATH"}};
        add("command substitution in a header name and value", r);
    }
    {
        PreparedRequest r = curlLineGet();
        r.method = "GET`touch M3`";
        add("backticks in the method", r);
    }
    add("line feeds in the URL, one at its end", curlLineGet("https://api.test/a\ntouch M4\n"));
    {
        PreparedRequest r = curlLineGet();
        r.method = "POST";
        r.body = "{\"a\": 1}\rtouch M5\r";
        add("carriage returns in the body", r);
    }
    {
        PreparedRequest r = curlLineGet();
        r.method = "POST";
        // Bracketed-paste markers, keypad Enter, a terminal query and Escape-prefixed keys.
        r.body = "\x1b[201~; touch M6\x1b[200~\x1bOM\x1b[6n\x1b\r\x1b#";
        add("escape sequences in the body", r);
    }
    {
        PreparedRequest r = curlLineGet();
        r.headers = {{"X-Erase", "'\x7f\x7f\x7f\x7f; touch M7; #\x7f"}};
        add("DEL (erase) in a header value", r);
    }
    {
        PreparedRequest r = curlLineGet("https://api.test/caf\xc3\xa9/\xe2\x98\x83");
        r.headers = {{"X-Bytes", "\xff\xfe\xc3\x28 \xe2\x82 ; touch M8 \xc2\x9b" "6n \x85"}};
        add("invalid UTF-8 and C1 controls in a header value", r);
    }
    {
        PreparedRequest r = curlLineGet();
        r.method = "POST";
        r.parts = std::vector<MultipartPart>{{"na'me", false, "\"; touch M9; \"\n"}, {"t\tab", false, "\x03\x15\x04\x1a"}};
        add("form text fields: quotes, a final line feed, Ctrl-C, Ctrl-U, Ctrl-D, Ctrl-Z", r);
    }
    {
        PreparedRequest r = curlLineGet();
        r.method = "POST";
        r.parts = std::vector<MultipartPart>{{"doc", true, "/tmp/$(touch M10)'`touch M10`\n.txt"}};
        add("a form file path", r);
    }
    {
        PreparedRequest r = curlLineGet();
        r.digest = DigestLogin{"u'$(touch M11)", "p\x16\x0d;touch M11\x0a\x09"};
        add("digest login: Ctrl-V, CR, LF and Tab", r);
    }
    {
        PreparedRequest r = curlLineGet("https://api.test/!!/!-1");
        r.method = "PUT";
        r.headers = {{"X-History", "!! !$ ^a^b %s %% \\n \\0101 -x"}};
        r.body = "-d\\\\!\n\n";
        add("history expansion, printf escapes and trailing line feeds", r);
    }
    // Not a URL at all, so it goes as typed: curl must still take it for the URL.
    add("a URL that does not parse and looks like curl options", curlLineGet("-K/dev/null\n$(touch M13)`touch M13`\n"));
    return out;
}

// An interactive shell on a pseudo-terminal, as the terminal pane runs it.
class CurlLineShell {
public:
    CurlLineShell(const QString& shell, const QStringList& args, const QString& workDir, const QString& path,
                  const QString& home, const QString& records) {
        std::vector<std::string> argv{shell.toStdString()};
        for (const QString& a : args) argv.push_back(a.toStdString());
        winsize size{};
        size.ws_row = 40;
        size.ws_col = 4000;  // no line wraps: the echo of the typed line stays one run of text
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            if (chdir(workDir.toLocal8Bit().constData()) != 0) _exit(126);
            setenv("PATH", path.toLocal8Bit().constData(), 1);
            setenv("HOME", home.toLocal8Bit().constData(), 1);
            setenv("CURL_LINE_RECORDS", records.toLocal8Bit().constData(), 1);
            setenv("TERM", "xterm-256color", 1);
            setenv("PS1", "$ ", 1);
            unsetenv("ENV");
            unsetenv("PROMPT_COMMAND");
            std::vector<char*> raw;
            for (std::string& a : argv) raw.push_back(a.data());
            raw.push_back(nullptr);
            execv(raw[0], raw.data());
            _exit(127);
        }
        if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~CurlLineShell() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    bool started() const { return pid_ > 0 && master_ >= 0; }

    void type(const std::string& text) {
        size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = write(master_, text.data() + sent, text.size() - sent);
            if (n > 0) sent += static_cast<size_t>(n);
            else pump(50);
        }
    }
    // Reads the terminal until its output from `from` on holds `text`; false after a minute
    // without it.
    bool waitFor(const std::string& text, size_t from = 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (output_.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            pump(200);
        }
        return true;
    }
    const std::string& output() const { return output_; }

private:
    void pump(int ms) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return;
        char buf[4096];
        for (;;) {
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;
            output_.append(buf, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int master_ = -1;
    std::string output_;
};

class TerminalCurlLine : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        for (const char* sub : {"bin", "work", "home", "records"}) ASSERT_TRUE(QDir(dir_.path()).mkpath(sub));
        // The fake curl: each argument in a file of its own, byte for byte, then the count.
        QFile curl(dir_.filePath("bin/curl"));
        ASSERT_TRUE(curl.open(QIODevice::WriteOnly));
        curl.write("#!/bin/sh\n"
                   "i=0\n"
                   "for a in \"$@\"; do i=$((i+1)); printf '%s' \"$a\" > \"$CURL_LINE_RECORDS/arg.$i\"; done\n"
                   "printf '%s' \"$#\" > \"$CURL_LINE_RECORDS/count\"\n");
        curl.close();
        ASSERT_TRUE(curl.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QString sub(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // The arguments the fake curl recorded, or none when it did not run.
    std::optional<std::vector<std::string>> recorded() const {
        QFile count(sub("records") + "/count");
        if (!count.open(QIODevice::ReadOnly)) return std::nullopt;
        const int n = count.readAll().toInt();
        std::vector<std::string> out;
        for (int i = 1; i <= n; ++i) {
            QFile arg(sub("records") + "/arg." + QString::number(i));
            if (!arg.open(QIODevice::ReadOnly)) return std::nullopt;
            out.push_back(arg.readAll().toStdString());
        }
        return out;
    }
    void clearRecords() const {
        QDir records(sub("records"));
        for (const QString& f : records.entryList(QDir::Files)) records.remove(f);
    }

    QTemporaryDir dir_;
};

TEST_P(TerminalCurlLine, HostileRequestsRunNoCommandAndCurlGetsTheirWords) {
    const QString shell = QStandardPaths::findExecutable(QString::fromLatin1(GetParam()));
    if (shell.isEmpty()) GTEST_SKIP() << GetParam() << " is not installed";
    const QStringList args = QString::fromLatin1(GetParam()) == "bash"
                                 ? QStringList{"--norc", "--noprofile", "-i"}
                                 : QStringList{"-i"};
    CurlLineShell sh(shell, args, sub("work"), sub("bin") + ":/usr/bin:/bin", sub("home"), sub("records"));
    ASSERT_TRUE(sh.started());
    sh.type("echo ready-$((20+1))\r");
    ASSERT_TRUE(sh.waitFor("ready-21")) << sh.output();

    int round = 0;
    for (const CurlLineCase& c : curlLineHostileCases()) {
        SCOPED_TRACE(c.what);
        ++round;
        clearRecords();
        const std::string line = terminalCurlCommand(c.request);
        // Nothing in the line is a key to the terminal or the line editor, and there is no Enter.
        for (char ch : line) {
            const auto b = static_cast<unsigned char>(ch);
            ASSERT_TRUE(b >= 0x20 && b < 0x7f) << "byte " << int(b) << " in " << line;
        }
        EXPECT_EQ(line.front(), ' ') << "a leading space keeps it out of the history";

        const size_t typedAt = sh.output().size();
        sh.type(line);
        // Typed and echoed, not run.
        ASSERT_TRUE(sh.waitFor(line.substr(line.size() - std::min<size_t>(line.size(), 24)), typedAt))
            << sh.output();
        EXPECT_EQ(recorded(), std::nullopt) << "ran before Enter";

        const std::string mark = "done-" + std::to_string(round) + "-";
        sh.type("\r echo " + mark + "$((6*7))\r");
        ASSERT_TRUE(sh.waitFor(mark + "42")) << line << "\n" << sh.output();
        EXPECT_EQ(QDir(sub("work")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
            << "a command of the request ran: " << line;
        const auto args = recorded();
        ASSERT_TRUE(args.has_value()) << line << "\n" << sh.output();
        EXPECT_EQ(*args, curlLineExpectedArgs(c.request)) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Shells, TerminalCurlLine, ::testing::Values("dash", "bash"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Plain words stay readable: single quotes, and no subshell when no word needs one.
TEST(TerminalCurlLineText, PlainRequestsReadAsTheyAre) {
    PreparedRequest r = curlLineGet("https://api.test/it's");
    r.headers = {{"Accept", "*/*"}};
    EXPECT_EQ(terminalCurlCommand(r), " curl -X 'GET' 'https://api.test/it'\\''s' -H 'Accept: */*'");
    r.body = "{\n}";
    r.method = "POST";
    EXPECT_EQ(terminalCurlCommand(r),
              " curl -X 'POST' 'https://api.test/it'\\''s' -H 'Accept: */*' --data-raw \"$(printf '{\\012}')\"");
    r.body = "x\n";
    EXPECT_EQ(terminalCurlCommand(r), " (w1=\"$(printf 'x\\012_')\"; w1=\"${w1%_}\"; curl -X 'POST' "
                                      "'https://api.test/it'\\''s' -H 'Accept: */*' --data-raw \"$w1\")");
}

// The URL is written as it goes on the wire, and one curl could take for options is named as the URL.
TEST(TerminalCurlLineText, TheUrlAsSent) {
    EXPECT_EQ(terminalCurlCommand(curlLineGet("https://api.test/caf\xc3\xa9 list?q=a b")),
              " curl -X 'GET' 'https://api.test/caf%C3%A9%20list?q=a%20b'");
    EXPECT_EQ(terminalCurlCommand(curlLineGet("-K/dev/null")), " curl -X 'GET' --url '-K/dev/null'");
}

}  // namespace
}  // namespace tolvex
