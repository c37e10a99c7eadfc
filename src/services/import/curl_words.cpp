#include "services/import/curl_words.h"

#include <algorithm>
#include <cstdint>

#include "core/url.h"
#include "core/text_util.h"

namespace tolvex {

namespace {

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads up to `most` digits of `base` at `i`; the count read goes to `count`.
std::uint32_t readDigits(std::string_view text, size_t& i, int base, int most, int& count) {
    std::uint32_t value = 0;
    count = 0;
    while (count < most && i < text.size()) {
        const int d = hexDigitValue(text[i]);
        if (d < 0 || d >= base) break;
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
        ++i;
        ++count;
    }
    return value;
}

// The body of $'…' from `i` (just after the opening quote) to its closing quote, with bash's
// escapes; `i` ends just after the closing quote (or at the end of an unclosed text).
void readAnsiC(std::string_view text, size_t& i, std::string& word) {
    while (i < text.size() && text[i] != '\'') {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            word += text[i++];
            continue;
        }
        const char e = text[i + 1];
        i += 2;
        int count = 0;
        switch (e) {
            case 'a': word += '\a'; break;
            case 'b': word += '\b'; break;
            case 'e':
            case 'E': word += '\x1b'; break;
            case 'f': word += '\f'; break;
            case 'n': word += '\n'; break;
            case 'r': word += '\r'; break;
            case 't': word += '\t'; break;
            case 'v': word += '\v'; break;
            case '\\':
            case '\'':
            case '"':
            case '?': word += e; break;
            case 'x': {
                // A byte, as bash writes it (not a character).
                const std::uint32_t v = readDigits(text, i, 16, 2, count);
                if (count == 0) word += "\\x";
                else word += static_cast<char>(v);
                break;
            }
            case 'u':
            case 'U': {
                std::uint32_t v = readDigits(text, i, 16, e == 'u' ? 4 : 8, count);
                if (count == 0) {
                    word += '\\';
                    word += e;
                    break;
                }
                // A surrogate pair written as two \u escapes stands for one character.
                if (v >= 0xD800 && v <= 0xDBFF && i + 1 < text.size() && text[i] == '\\' && text[i + 1] == 'u') {
                    size_t j = i + 2;
                    int lowCount = 0;
                    const std::uint32_t low = readDigits(text, j, 16, 4, lowCount);
                    if (lowCount == 4 && low >= 0xDC00 && low <= 0xDFFF) {
                        v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
                        i = j;
                    }
                }
                appendUtf8(word, v);
                break;
            }
            case 'c':
                if (i < text.size()) word += static_cast<char>(text[i++] & 0x1F);
                else word += "\\c";
                break;
            default:
                if (e >= '0' && e <= '7') {
                    --i;
                    word += static_cast<char>(readDigits(text, i, 8, 3, count) & 0xFF);
                } else {
                    word += '\\';
                    word += e;
                }
                break;
        }
    }
    if (i < text.size()) ++i;  // the closing quote
}

}  // namespace

bool isWindowsCommandLine(std::string_view text) {
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        const size_t end = text.find('\n', lineStart);
        if (end == std::string_view::npos) break;  // the last line does not count
        size_t last = end;
        while (last > lineStart && isAsciiSpace(text[last - 1])) --last;
        if (last > lineStart && text[last - 1] == '^') return true;
        lineStart = end + 1;
    }
    const size_t first = text.find_first_not_of(" \t\r\n", text.size() >= 4 ? 4 : text.size());
    return first != std::string_view::npos && text.substr(first, 2) == "^\"";
}

std::vector<std::string> posixWords(std::string_view text, std::string_view home) {
    std::vector<std::string> words;
    std::string word;
    bool open = false;
    auto finish = [&] {
        if (open) words.push_back(std::move(word));
        word.clear();
        open = false;
    };
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (isAsciiSpace(c)) {
            finish();
            ++i;
        } else if (c == '\\') {
            // An escaped line break joins the lines; any other escaped character is itself.
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                i += 2;
            } else if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
                i += 3;
            } else if (i + 1 < text.size()) {
                word += text[i + 1];
                open = true;
                i += 2;
            } else {
                ++i;
            }
        } else if (c == '\'') {
            const size_t close = text.find('\'', i + 1);
            const size_t end = close == std::string_view::npos ? text.size() : close;
            word.append(text.substr(i + 1, end - i - 1));
            open = true;
            i = close == std::string_view::npos ? text.size() : close + 1;
        } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '\'') {
            i += 2;
            readAnsiC(text, i, word);
            open = true;
        } else if (c == '"' || (c == '$' && i + 1 < text.size() && text[i + 1] == '"')) {
            i += c == '$' ? 2 : 1;
            open = true;
            while (i < text.size() && text[i] != '"') {
                // Inside double quotes a backslash escapes only $ ` " \ and a line break.
                if (text[i] == '\\' && i + 1 < text.size()) {
                    const char n = text[i + 1];
                    if (n == '\n') {
                        i += 2;
                        continue;
                    }
                    if (n == '$' || n == '`' || n == '"' || n == '\\') {
                        word += n;
                        i += 2;
                        continue;
                    }
                }
                word += text[i++];
            }
            if (i < text.size()) ++i;
        } else if (c == '#' && !open) {
            const size_t end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end;
        } else if (c == '~' && !open && (i + 1 == text.size() || text[i + 1] == '/' || isAsciiSpace(text[i + 1]))) {
            word.append(home.empty() ? std::string_view("~") : home);
            open = true;
            ++i;
        } else {
            word += c;
            open = true;
            ++i;
        }
    }
    finish();
    return words;
}

std::vector<std::string> windowsWords(std::string_view text) {
    // cmd: carets go, quotes that cmd sees switch its own quoting (inside which a caret is plain).
    std::string line;
    bool cmdQuoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            cmdQuoted = !cmdQuoted;
            line += c;
        } else if (c == '^' && !cmdQuoted) {
            size_t next = i + 1;
            const bool lineBreak = next < text.size() && (text[next] == '\n' || text[next] == '\r');
            if (lineBreak) {
                if (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ++next;
                ++next;
            }
            // The character after the caret (after a joined line break: the next line's first
            // character) is taken as it is, also a quote.
            if (next < text.size()) line += text[next];
            i = next;
        } else {
            line += c;
        }
    }

    // The C runtime: blanks split outside quotes; 2n backslashes before a quote are n and the quote
    // groups, 2n+1 are n and a literal quote; other backslashes are plain; "" inside quotes is ".
    std::vector<std::string> words;
    std::string word;
    bool open = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (isAsciiSpace(c) && !quoted) {
            if (open) words.push_back(std::move(word));
            word.clear();
            open = false;
            ++i;
        } else if (c == '\\') {
            size_t n = 0;
            while (i + n < line.size() && line[i + n] == '\\') ++n;
            if (i + n < line.size() && line[i + n] == '"') {
                word.append(n / 2, '\\');
                if (n % 2 == 1) {
                    word += '"';
                    i += n + 1;
                } else {
                    i += n;
                }
            } else {
                word.append(n, '\\');
                i += n;
            }
            open = true;
        } else if (c == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                word += '"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            open = true;
        } else {
            word += c;
            open = true;
            ++i;
        }
    }
    if (open) words.push_back(std::move(word));
    return words;
}

namespace {

// A word of a -F value up to `;`: between double quotes (\" and \\ escaped) when it opens with one
// and the quote closes; else the text up to the next ";". `at` moves to the ";" or the end.
std::string curlFormWord(std::string_view text, size_t& at) {
    if (at < text.size() && text[at] == '"') {
        std::string word;
        for (size_t i = at + 1; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
                word += text[++i];
            } else if (text[i] == '"') {
                // Anything between the closing quote and the next ";" is dropped, as curl does.
                at = text.find(';', i + 1);
                if (at == std::string_view::npos) at = text.size();
                return word;
            } else {
                word += text[i];
            }
        }
        // No closing quote: the quote is an ordinary character.
    }
    const size_t end = std::min(text.find(';', at), text.size());
    std::string word(text.substr(at, end - at));
    at = end;
    return word;
}

}  // namespace

CurlFormValue curlFormValue(std::string_view text) {
    CurlFormValue out;
    size_t at = 0;
    if (!text.empty() && (text[0] == '@' || text[0] == '<')) {
        out.source = text[0];
        at = 1;
    }
    out.content = curlFormWord(text, at);
    while (at < text.size()) {
        ++at;  // the ";"
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("type=")) {
            at += 5;
            out.type = trimmedAscii(curlFormWord(text, at));
        } else if (rest.starts_with("filename=")) {
            at += 9;
            out.fileName = curlFormWord(text, at);
        } else {
            // headers=, encoder= and unknown parameters change nothing the request keeps.
            curlFormWord(text, at);
        }
    }
    return out;
}

std::string curlFileType(std::string_view fileName) {
    static const std::pair<const char*, const char*> known[] = {
        {".gif", "image/gif"},   {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},     {".png", "image/png"},
        {".svg", "image/svg+xml"}, {".txt", "text/plain"}, {".htm", "text/html"},     {".html", "text/html"},
        {".pdf", "application/pdf"}, {".xml", "application/xml"},
    };
    const std::string lower = toLowerAscii(fileName);
    for (const auto& [extension, type] : known)
        if (lower.ends_with(extension)) return type;
    return "application/octet-stream";
}

}  // namespace tolvex
