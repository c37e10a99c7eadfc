#include "services/import/curl_import.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <set>

#include "core/text_util.h"

namespace tolvex {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string stripDq(const std::string& s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

std::string unquoteForm(const std::string& s) {
    if (!(s.size() >= 2 && s.front() == '"' && s.back() == '"')) return s;
    return replaceAll(replaceAll(s.substr(1, s.size() - 2), "\\\"", "\""), "\\\\", "\\");
}

bool looksJson(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n\f\v");
    return b != std::string::npos && (s[b] == '{' || s[b] == '[');
}

bool looksForm(const std::string& s) {
    static const QRegularExpression re(QStringLiteral(R"(^[^=&\s]+=[^&\s]*(&[^=&\s]+=[^&\s]*)*$)"));
    return re.match(QString::fromStdString(s)).hasMatch();
}

KeyValue row(std::string key, std::string value, std::string type = "text") {
    KeyValue kv;
    kv.key = std::move(key);
    kv.value = std::move(value);
    kv.type = std::move(type);
    return kv;
}

std::optional<KeyValue> parseFormField(const std::string& text) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    const std::string name = text.substr(0, eq);
    const std::string rest = text.substr(eq + 1);
    if (!rest.empty() && (rest[0] == '@' || rest[0] == '<')) {
        std::string path = rest.substr(1);
        path = path.substr(0, path.find(';'));
        KeyValue kv = row(name, "", "file");
        kv.src = stripDq(path);
        return kv;
    }
    return row(name, unquoteForm(rest));
}

const std::set<std::string>& ignoredFlags() {
    static const std::set<std::string> s = {
        "-L", "--location", "--compressed", "-s", "--silent", "-k", "--insecure", "-i", "--include",
        "-v", "--verbose", "-g", "--globoff", "-f", "--fail", "-S", "--show-error", "--http1.1", "--http2",
        "-#", "--progress-bar", "-N", "--no-buffer", "-j", "--junk-session-cookies"};
    return s;
}

const std::set<std::string>& ignoredWithValue() {
    static const std::set<std::string> s = {
        "-o", "--output", "-m", "--max-time", "--connect-timeout", "--retry", "--retry-delay", "--retry-max-time",
        "-e", "--referer", "-x", "--proxy", "-T", "--upload-file", "--cacert", "--cert", "--cert-type", "-E",
        "--key", "-w", "--write-out", "--limit-rate", "-C", "--continue-at", "-D", "--dump-header", "--resolve",
        "--interface", "-Y", "--speed-limit", "-y", "--speed-time", "--stderr"};
    return s;
}

}  // namespace

std::vector<std::string> _tokenize(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool open = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!quote) {
            if (c == '"' || c == '\'') {
                quote = c;
                open = true;
            } else if (c == '\\') {
                // dropped
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                if (open) words.push_back(std::move(word));
                word.clear();
                open = false;
            } else {
                word += c;
                open = true;
            }
            continue;
        }
        if (c == quote) {
            quote = 0;
        } else if (quote == '"' && c == '\\') {
            if (i + 1 < text.size()) word += text[++i];
            else word += c;
        } else {
            word += c;
        }
    }
    if (open) words.push_back(std::move(word));
    return words;
}

std::optional<RequestData> parseCurl(const std::string& input) {
    const std::string text = trimmedAscii(input);
    if (toLowerAscii(text).rfind("curl", 0) != 0) return std::nullopt;
    if (text.size() > 4 && !isSpace(text[4])) return std::nullopt;
    const auto words = _tokenize(text.substr(4));

    RequestData req;
    std::optional<std::string> method, user, urlOption;
    std::vector<std::string> data, plain;
    std::vector<KeyValue> form;
    bool urlencoded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= words.size()) return std::nullopt;
            return words[++i];
        };
        if (w == "-X" || w == "--request") {
            if (auto v = value()) method = toUpperAscii(*v);
        } else if (w == "-H" || w == "--header") {
            if (auto v = value()) {
                const auto colon = v->find(':');
                if (colon != std::string::npos && colon != 0)
                    req.headers.push_back(row(trimmedAscii(v->substr(0, colon)), trimmedAscii(v->substr(colon + 1))));
            }
        } else if (w == "-d" || w == "--data" || w == "--data-raw" || w == "--data-binary" || w == "--data-ascii") {
            if (auto v = value()) data.push_back(*v);
        } else if (w == "--data-urlencode") {
            if (auto v = value()) {
                data.push_back(*v);
                urlencoded = true;
            }
        } else if (w == "-F" || w == "--form" || w == "--form-string") {
            if (auto v = value())
                if (auto f = parseFormField(*v)) form.push_back(*f);
        } else if (w == "-u" || w == "--user") {
            user = value();
        } else if (w == "--url") {
            urlOption = value();
        } else if (w == "-A" || w == "--user-agent") {
            if (auto v = value()) req.headers.push_back(row("User-Agent", *v));
        } else if (w == "-b" || w == "--cookie") {
            if (auto v = value()) req.headers.push_back(row("Cookie", *v));
        } else if (ignoredFlags().count(w)) {
        } else if (ignoredWithValue().count(w)) {
            value();
        } else if (!w.empty() && w[0] == '-') {
        } else {
            plain.push_back(w);
        }
    }

    std::string url;
    if (urlOption) url = *urlOption;
    else {
        auto it = std::find_if(plain.begin(), plain.end(), [](const std::string& p) { return p.find("://") != std::string::npos; });
        if (it != plain.end()) url = *it;
        else if (!plain.empty()) url = plain.front();
    }
    if (url.empty()) return std::nullopt;
    req.url = url;
    req.method = method && !method->empty() ? *method : (!data.empty() || !form.empty() ? "POST" : "GET");

    if (!form.empty()) {
        std::erase_if(req.headers, [](const KeyValue& h) {
            return equalsIgnoreCaseAscii(h.key, "content-type") &&
                   toLowerAscii(h.value).find("multipart/form-data") != std::string::npos;
        });
        req.body.mode = "formdata";
        req.body.formdata = form;
    } else if (!data.empty()) {
        std::string joined;
        for (size_t i = 0; i < data.size(); ++i) joined += (i ? "&" : "") + data[i];
        std::string contentType;
        for (const KeyValue& h : req.headers)
            if (toLowerAscii(h.key) == "content-type") {
                contentType = toLowerAscii(h.value);
                break;
            }
        const bool asForm = urlencoded || contentType.find("x-www-form-urlencoded") != std::string::npos ||
                            (contentType.empty() && !looksJson(joined) && looksForm(joined));
        if (asForm) {
            req.body.mode = "urlencoded";
            size_t from = 0;
            while (from <= joined.size()) {
                const auto amp = joined.find('&', from);
                const std::string piece = joined.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
                if (!piece.empty()) {
                    const auto eq = piece.find('=');
                    req.body.urlencoded.push_back(eq == std::string::npos ? row(piece, "")
                                                                          : row(piece.substr(0, eq), piece.substr(eq + 1)));
                }
                if (amp == std::string::npos) break;
                from = amp + 1;
            }
        } else {
            req.body.mode = "raw";
            req.body.raw = joined;
            req.body.rawLanguage = looksJson(joined) ? "json" : "text";
        }
    }

    if (user) {
        const auto colon = user->find(':');
        req.auth.type = "basic";
        req.auth.setParam("username", colon == std::string::npos ? *user : user->substr(0, colon));
        req.auth.setParam("password", colon == std::string::npos ? std::string() : user->substr(colon + 1));
    }
    return req;
}

}  // namespace tolvex
