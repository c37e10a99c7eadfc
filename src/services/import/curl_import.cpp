#include "services/import/curl_import.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <map>

#include "core/text_util.h"
#include "core/url.h"
#include "l10n/strings.h"
#include "services/import/curl_words.h"

namespace tolvex {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string pick(const std::string& en, const std::string& es) { return str()->pick(en, es); }

// ---- options ---------------------------------------------------------------------------------

enum class Opt {
    request, header, data, dataBinary, dataRaw, dataUrlencode, json, form, formString, user, url, userAgent,
    cookie, referer, uploadFile, get, head, basic, digest, ntlm, negotiate, anyauth, oauth2Bearer, range,
    urlQuery, next, ignoredFlag, ignoredValue,
};

struct OptInfo {
    Opt opt;
    bool takesValue;
};

const std::map<std::string, OptInfo, std::less<>>& longOptions() {
    static const std::map<std::string, OptInfo, std::less<>> m = [] {
        std::map<std::string, OptInfo, std::less<>> out = {
            {"request", {Opt::request, true}},       {"header", {Opt::header, true}},
            {"data", {Opt::data, true}},             {"data-ascii", {Opt::data, true}},
            {"data-binary", {Opt::dataBinary, true}}, {"data-raw", {Opt::dataRaw, true}},
            {"data-urlencode", {Opt::dataUrlencode, true}}, {"json", {Opt::json, true}},
            {"form", {Opt::form, true}},             {"form-string", {Opt::formString, true}},
            {"user", {Opt::user, true}},             {"url", {Opt::url, true}},
            {"user-agent", {Opt::userAgent, true}},  {"cookie", {Opt::cookie, true}},
            {"referer", {Opt::referer, true}},       {"upload-file", {Opt::uploadFile, true}},
            {"get", {Opt::get, false}},              {"head", {Opt::head, false}},
            {"basic", {Opt::basic, false}},          {"digest", {Opt::digest, false}},
            {"ntlm", {Opt::ntlm, false}},            {"ntlm-wb", {Opt::ntlm, false}},
            {"negotiate", {Opt::negotiate, false}},  {"anyauth", {Opt::anyauth, false}},
            {"oauth2-bearer", {Opt::oauth2Bearer, true}}, {"range", {Opt::range, true}},
            {"url-query", {Opt::urlQuery, true}},    {"next", {Opt::next, false}},
        };
        // Options that change nothing curl sends in the request itself.
        for (const char* flag :
             {"location", "compressed", "silent", "insecure", "include", "verbose", "globoff", "fail", "show-error",
              "http1.0", "http1.1", "http2", "http2-prior-knowledge", "http3", "progress-bar", "no-buffer",
              "junk-session-cookies", "remote-name", "remote-name-all", "remote-header-name", "fail-with-body",
              "fail-early", "create-dirs", "raw", "path-as-is", "ipv4", "ipv6", "no-keepalive", "no-sessionid",
              "tcp-nodelay", "tcp-fastopen", "ssl", "ssl-reqd", "tlsv1", "tlsv1.0", "tlsv1.1", "tlsv1.2",
              "tlsv1.3", "sslv2", "sslv3", "retry-connrefused", "retry-all-errors", "location-trusted", "post301",
              "post302", "post303", "disable", "disable-eprt", "disable-epsv", "styled-output", "no-progress-meter",
              "trace-time", "xattr", "ignore-content-length", "proxy-insecure", "proxy-basic", "proxy-digest",
              "proxy-ntlm", "proxy-negotiate", "proxy-anyauth", "suppress-connect-headers", "ssl-no-revoke",
              "ssl-allow-beast", "cert-status", "false-start", "manual", "help", "version", "netrc",
              "netrc-optional", "list-only", "append", "crlf", "use-ascii", "parallel", "parallel-immediate",
              "tr-encoding", "alt-svc", "compressed-ssh", "ca-native", "proxy-http2", "haproxy-protocol"}) {
            out.emplace(flag, OptInfo{Opt::ignoredFlag, false});
        }
        for (const char* valued :
             {"output", "max-time", "connect-timeout", "retry", "retry-delay", "retry-max-time", "proxy", "cacert",
              "cert", "cert-type", "key", "key-type", "write-out", "limit-rate", "continue-at", "dump-header",
              "resolve", "interface", "speed-limit", "speed-time", "stderr", "cookie-jar", "config", "max-redirs",
              "proxy-user", "proxy-header", "capath", "ciphers", "connect-to", "dns-servers", "doh-url", "hsts",
              "keepalive-time", "local-port", "netrc-file", "noproxy", "output-dir", "pass", "pinnedpubkey",
              "proto", "proto-default", "proto-redir", "proxy-cacert", "proxy-cert", "proxy-key", "pubkey",
              "request-target", "socks4", "socks4a", "socks5", "socks5-hostname", "tls-max", "trace", "trace-ascii",
              "unix-socket", "abstract-unix-socket", "expect100-timeout", "happy-eyeballs-timeout-ms",
              "max-filesize", "create-file-mode", "crlfile", "engine", "ftp-port", "krb", "login-options",
              "mail-auth", "mail-from", "mail-rcpt", "preproxy", "proxy1.0", "sasl-authzid", "service-name",
              "time-cond", "tlspassword", "tlsuser", "aws-sigv4", "quote", "telnet-option", "parallel-max",
              "etag-compare", "etag-save", "curves", "tls13-ciphers", "proxy-ciphers", "delegation", "variable",
              "rate", "retry-delay", "ftp-account", "ftp-method", "hostpubmd5", "hostpubsha256"}) {
            out.emplace(valued, OptInfo{Opt::ignoredValue, true});
        }
        return out;
    }();
    return m;
}

// Single-letter options; `std::nullopt` for a letter curl does not know.
std::optional<OptInfo> shortOption(char c) {
    switch (c) {
        case 'X': return OptInfo{Opt::request, true};
        case 'H': return OptInfo{Opt::header, true};
        case 'd': return OptInfo{Opt::data, true};
        case 'F': return OptInfo{Opt::form, true};
        case 'u': return OptInfo{Opt::user, true};
        case 'A': return OptInfo{Opt::userAgent, true};
        case 'b': return OptInfo{Opt::cookie, true};
        case 'e': return OptInfo{Opt::referer, true};
        case 'T': return OptInfo{Opt::uploadFile, true};
        case 'r': return OptInfo{Opt::range, true};
        case 'G': return OptInfo{Opt::get, false};
        case 'I': return OptInfo{Opt::head, false};
        case ':': return OptInfo{Opt::next, false};
        default: break;
    }
    if (std::string_view("LsSkivgfNj#OJ0123456qZRlnpBMVha").find(c) != std::string_view::npos)
        return OptInfo{Opt::ignoredFlag, false};
    if (std::string_view("omxEwCDYycKPQtUz").find(c) != std::string_view::npos) return OptInfo{Opt::ignoredValue, true};
    return std::nullopt;
}

// ---- pieces of a request ---------------------------------------------------------------------

bool looksJson(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n\f\v");
    return b != std::string::npos && (s[b] == '{' || s[b] == '[');
}

bool looksForm(const std::string& s) {
    static const QRegularExpression re(QStringLiteral(R"(^[^=&\s]+=[^&\s]*(&[^=&\s]+=[^&\s]*)*$)"));
    return re.match(QString::fromStdString(s)).hasMatch();
}

// A header option's value as curl takes it: "Name: value"; "Name;" is a header with an empty
// value; "Name:" with nothing after it removes a header of curl's own and sends nothing.
std::optional<KeyValue> headerRow(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        const std::string t = trimmedAscii(text);
        if (t.size() > 1 && t.back() == ';' && t.find(';') == t.size() - 1) return KeyValue{trimmedAscii(t.substr(0, t.size() - 1)), ""};
        return std::nullopt;
    }
    if (colon == 0) return std::nullopt;
    std::string value = trimmedAscii(text.substr(colon + 1));
    if (value.empty()) return std::nullopt;
    return KeyValue{trimmedAscii(text.substr(0, colon)), std::move(value)};
}

bool hasHeader(const std::vector<KeyValue>& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const KeyValue& h) { return equalsIgnoreCaseAscii(h.key, name); });
}

// The rows of a form body, decoded; none when a piece does not decode to UTF-8 text or has no
// name (the request would then send something else than curl).
std::optional<std::vector<KeyValue>> formRows(const std::string& text) {
    std::vector<KeyValue> rows;
    size_t from = 0;
    while (from <= text.size()) {
        const auto amp = text.find('&', from);
        const std::string piece = text.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
        if (!piece.empty()) {
            const auto eq = piece.find('=');
            const auto name = formDecode(piece.substr(0, eq));
            const auto value = formDecode(eq == std::string::npos ? std::string() : piece.substr(eq + 1));
            if (!name || !value || name->empty() || !isValidUtf8(*name) || !isValidUtf8(*value)) return std::nullopt;
            rows.push_back(KeyValue{*name, *value});
        }
        if (amp == std::string::npos) break;
        from = amp + 1;
    }
    return rows;
}

// "?a=1" added to a URL, before any fragment.
std::string withQuery(const std::string& url, const std::string& query) {
    if (query.empty()) return url;
    const auto hash = url.find('#');
    const std::string base = url.substr(0, hash);
    return base + (base.find('?') == std::string::npos ? "?" : "&") + query;
}

// ---- the walk --------------------------------------------------------------------------------

class CurlReader {
public:
    explicit CurlReader(const CurlSources& sources) : sources_(sources) {}

    std::optional<Result<CurlImport>> run(const std::vector<std::string>& words) {
        for (size_t i = 0; i < words.size() && !stopped_; ++i) {
            const std::string& w = words[i];
            auto nextWord = [&]() -> std::optional<std::string> {
                if (i + 1 >= words.size()) return std::nullopt;
                return words[++i];
            };
            if (w.size() > 2 && w.starts_with("--")) {
                longOption(w.substr(2), nextWord);
            } else if (w.size() > 1 && w[0] == '-') {
                // Short options combine (-sSL) and take their value glued or as the next word (-XPUT).
                for (size_t k = 1; k < w.size() && !stopped_; ++k) {
                    const auto info = shortOption(w[k]);
                    if (!info) continue;
                    if (!info->takesValue) {
                        apply(info->opt, std::nullopt);
                        continue;
                    }
                    std::optional<std::string> value;
                    if (k + 1 < w.size()) value = w.substr(k + 1);
                    else value = nextWord();
                    apply(info->opt, value);
                    break;
                }
            } else {
                plain_.push_back(w);
            }
            if (error_) return Result<CurlImport>(Error{*error_});
        }
        return finish();
    }

private:
    template <typename Next>
    void longOption(const std::string& name, Next&& nextWord) {
        const auto& options = longOptions();
        auto it = options.find(name);
        // "--no-x" switches a flag off: it sends nothing either way, except for the few that do.
        if (it == options.end() && name.starts_with("no-")) {
            auto flag = options.find(std::string_view(name).substr(3));
            if (flag != options.end() && !flag->second.takesValue) return;
        }
        if (it == options.end()) return;  // unknown: ignored, the next word is not taken
        std::optional<std::string> value;
        if (it->second.takesValue) value = nextWord();
        apply(it->second.opt, value);
    }

    void apply(Opt opt, const std::optional<std::string>& value) {
        switch (opt) {
            case Opt::request:
                if (value) method_ = toUpperAscii(*value);
                return;
            case Opt::header:
                if (value) addHeaderOption(*value);
                return;
            case Opt::data:
                if (value) addData(*value, DataKind::stripped);
                return;
            case Opt::dataBinary:
                if (value) addData(*value, DataKind::binary);
                return;
            case Opt::dataRaw:
                if (value) data_.push_back({*value, false});
                return;
            case Opt::dataUrlencode:
                if (value) {
                    if (auto encoded = urlencoded(*value, "--data-urlencode")) data_.push_back({*encoded, false});
                    urlencodedMarked_ = true;
                }
                return;
            case Opt::json:
                if (value) addData(*value, DataKind::json);
                return;
            case Opt::form:
            case Opt::formString:
                if (value) addForm(*value, opt == Opt::formString);
                return;
            case Opt::user: user_ = value; return;
            case Opt::url: url_ = value; return;
            case Opt::userAgent:
                if (value) headers_.push_back(KeyValue{"User-Agent", *value});
                return;
            case Opt::referer:
                // ";auto" only tells curl to update the referer on redirects.
                if (value) {
                    std::string ref = *value;
                    if (ref.ends_with(";auto")) ref.resize(ref.size() - 5);
                    if (!ref.empty()) headers_.push_back(KeyValue{"Referer", ref});
                }
                return;
            case Opt::range:
                if (value) headers_.push_back(KeyValue{"Range", "bytes=" + *value});
                return;
            case Opt::cookie:
                if (value) addCookie(*value);
                return;
            case Opt::uploadFile: uploadFile_ = value; return;
            case Opt::get: get_ = true; return;
            case Opt::head: head_ = true; return;
            case Opt::basic: authMethod_ = "basic"; return;
            case Opt::digest: authMethod_ = "Digest"; return;
            case Opt::ntlm: authMethod_ = "NTLM"; return;
            case Opt::negotiate: authMethod_ = "Negotiate"; return;
            case Opt::anyauth: authMethod_ = "any"; return;
            case Opt::oauth2Bearer: bearer_ = value; return;
            case Opt::urlQuery:
                if (value)
                    if (auto encoded = urlencoded(*value, "--url-query")) urlQueries_.push_back(*encoded);
                return;
            case Opt::next:
                stopped_ = true;
                notes_.push_back(pick("Only the first request of the command was imported (it goes on after --next).",
                                      "Solo se importó la primera petición del comando (sigue tras --next)."));
                return;
            case Opt::ignoredFlag:
            case Opt::ignoredValue: return;
        }
    }

    enum class DataKind { stripped, binary, json };

    struct Piece {
        std::string text;
        bool json = false;
    };

    // The absolute path of a file the command names.
    std::string pathOf(const std::string& name) const {
        const QString p = QString::fromStdString(name);
        if (QFileInfo(p).isAbsolute()) return name;
        return QDir(QString::fromStdString(sources_.currentDir)).absoluteFilePath(p).toStdString();
    }

    // The content of a file that curl would send; an error stops the import.
    std::optional<std::string> readForSending(const std::string& name, const std::string& option, bool mustBeText) {
        if (name == "-") {
            error_ = pick("The command reads standard input (" + option + "), which a pasted command does not have.",
                          "El comando lee la entrada estándar (" + option + "), que un comando pegado no tiene.");
            return std::nullopt;
        }
        const std::string path = pathOf(name);
        Result<std::string> bytes = sources_.readFile ? sources_.readFile(path) : Result<std::string>(Error{"no reader"});
        if (!bytes) {
            error_ = pick("Couldn't read the file \"" + path + "\" for " + option + ": " + bytes.error(),
                          "No se pudo leer el archivo \"" + path + "\" para " + option + ": " + bytes.error());
            return std::nullopt;
        }
        if (mustBeText && !isValidUtf8(*bytes)) {
            error_ = pick("The file \"" + path + "\" for " + option + " is not UTF-8 text, so the request can't carry it.",
                          "El archivo \"" + path + "\" para " + option + " no es texto UTF-8 y la petición no puede llevarlo.");
            return std::nullopt;
        }
        return std::move(bytes.value());
    }

    void addData(const std::string& value, DataKind kind) {
        const char* option = kind == DataKind::json ? "--json" : kind == DataKind::binary ? "--data-binary" : "-d";
        std::string text = value;
        if (value.starts_with("@")) {
            auto content = readForSending(value.substr(1), option, true);
            if (!content) return;
            text = std::move(*content);
            // -d sends a file without its line breaks; --data-binary and --json as it is.
            if (kind == DataKind::stripped) std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
        }
        data_.push_back({std::move(text), kind == DataKind::json});
        if (kind == DataKind::json) jsonMarked_ = true;
    }

    // --data-urlencode and --url-query: "content", "=content", "name=content", "@file", "name@file";
    // the content is encoded as curl encodes it, the name is sent as written.
    std::optional<std::string> urlencoded(const std::string& value, const std::string& option) {
        const auto at = value.find_first_of("=@");
        if (at == std::string::npos) return formEncode(value);
        const std::string name = value.substr(0, at);
        std::string content = value.substr(at + 1);
        if (value[at] == '@') {
            auto file = readForSending(content, option, true);
            if (!file) return std::nullopt;
            content = std::move(*file);
        }
        return name.empty() ? formEncode(content) : name + "=" + formEncode(content);
    }

    void addHeaderOption(const std::string& value) {
        if (!value.starts_with("@")) {
            if (auto h = headerRow(value)) headers_.push_back(std::move(*h));
            return;
        }
        // -H @file: one header per line.
        auto content = readForSending(value.substr(1), "-H", true);
        if (!content) return;
        for (const QString& line : QString::fromStdString(*content).split(QLatin1Char('\n'))) {
            if (auto h = headerRow(line.toStdString())) headers_.push_back(std::move(*h));
        }
    }

    void addForm(const std::string& text, bool literal) {
        const auto eq = text.find('=');
        if (eq == std::string::npos || eq == 0) return;
        const std::string name = text.substr(0, eq);
        const std::string rest = text.substr(eq + 1);
        if (literal) {
            form_.push_back(KeyValue{name, rest});
            return;
        }
        const CurlFormValue value = curlFormValue(rest);
        KeyValue kv{name, value.content};
        std::string type = value.type;
        if (value.source == '@') {
            // A file sent as a file: read when the request is sent, with the type curl gives it.
            kv.value.clear();
            kv.type = "file";
            kv.src = value.content.empty() ? value.content : pathOf(value.content);
            // application/octet-stream, curl's type for a name it knows nothing of, is the default.
            if (type.empty()) {
                const std::string guess = curlFileType(QFileInfo(QString::fromStdString(value.content)).fileName().toStdString());
                if (guess != "application/octet-stream") type = guess;
            }
            if (!value.fileName.empty()) {
                notes_.push_back(pick("The file of the form field \"" + name + "\" is sent under its own name, not as \"" +
                                          value.fileName + "\" (filename=).",
                                      "El archivo del campo \"" + name + "\" se envía con su propio nombre, no como \"" +
                                          value.fileName + "\" (filename=)."));
            }
        } else if (value.source == '<') {
            // A file's content sent as the field's text.
            auto content = readForSending(value.content, "-F", true);
            if (!content) return;
            kv.value = std::move(*content);
        }
        // The part's type, as the form row of other tools keeps it.
        if (!type.empty()) kv.extra = Json{{"contentType", type}};
        form_.push_back(std::move(kv));
    }

    void addCookie(const std::string& value) {
        if (value.find('=') != std::string::npos) {
            cookieText_ += (cookieText_.empty() ? "" : ";") + value;
            return;
        }
        cookieFiles_.push_back(value);
    }

    // Cookies of a Netscape cookie file (the format curl writes with -c) that curl would send to
    // the URL; a file that cannot be read sends none, as with curl, and is noted.
    std::string fileCookies(const std::string& url) {
        const QUrl target(QString::fromStdString(url.find("://") == std::string::npos ? "http://" + url : url));
        const std::string host = target.host().toLower().toStdString();
        const std::string path = target.path().isEmpty() ? "/" : target.path().toStdString();
        const bool secureContext = target.scheme() == QLatin1String("https") || host == "localhost" ||
                                   host == "127.0.0.1" || host == "::1";
        struct Entry {
            std::string domain, path, name, value;
            size_t order;
        };
        std::vector<Entry> entries;
        for (const std::string& name : cookieFiles_) {
            const std::string file = pathOf(name);
            Result<std::string> content = sources_.readFile ? sources_.readFile(file) : Result<std::string>(Error{""});
            if (!content) {
                notes_.push_back(pick("The cookie file \"" + file + "\" (-b) couldn't be read, so no cookies were taken from it.",
                                      "No se pudo leer el archivo de cookies \"" + file + "\" (-b); no se tomó ninguna cookie de él."));
                continue;
            }
            for (const QString& rawLine : QString::fromStdString(*content).split(QLatin1Char('\n'))) {
                QString line = rawLine;
                if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
                if (line.startsWith(QLatin1String("#HttpOnly_"))) line = line.mid(10);
                else if (line.startsWith(QLatin1Char('#')) || line.trimmed().isEmpty()) continue;
                const QStringList f = line.split(QLatin1Char('\t'));
                if (f.size() < 7) continue;
                std::string domain = f[0].toLower().toStdString();
                if (domain.starts_with(".")) domain.erase(0, 1);
                const bool tail = f[1].compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
                const bool domainOk = host == domain || (tail && host.ends_with("." + domain));
                const std::string cookiePath = f[2].isEmpty() ? "/" : f[2].toStdString();
                const bool pathOk = path.starts_with(cookiePath) &&
                                    (path.size() == cookiePath.size() || cookiePath.ends_with("/") || path[cookiePath.size()] == '/');
                const bool secure = f[3].compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
                const qint64 expires = f[4].toLongLong();
                const bool live = expires == 0 || expires > sources_.nowSeconds;
                if (domainOk && pathOk && live && (!secure || secureContext))
                    entries.push_back({domain, cookiePath, f[5].toStdString(), f[6].toStdString(), entries.size()});
            }
        }
        // curl's order: longer paths first, then longer domains, then longer names, then the later one.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
            if (a.domain.size() != b.domain.size()) return a.domain.size() > b.domain.size();
            if (a.name.size() != b.name.size()) return a.name.size() > b.name.size();
            return a.order > b.order;
        });
        std::string out;
        for (const Entry& e : entries) out += (out.empty() ? "" : "; ") + e.name + "=" + e.value;
        return out;
    }

    std::optional<Result<CurlImport>> finish() {
        std::string url;
        if (url_) {
            url = *url_;
        } else {
            auto it = std::find_if(plain_.begin(), plain_.end(), [](const std::string& p) { return p.find("://") != std::string::npos; });
            if (it != plain_.end()) url = *it;
            else if (!plain_.empty()) url = plain_.front();
        }
        if (url.empty()) return std::nullopt;

        CurlImport out;
        RequestData& req = out.request;
        std::string body;
        bool hasBody = false;
        if (uploadFile_) {
            auto content = readForSending(*uploadFile_, "-T", true);
            if (!content) return Result<CurlImport>(Error{*error_});
            body = std::move(*content);
            hasBody = true;
            // A URL ending in "/" (or without a path) gets the file's name, as curl sends it.
            const std::string base = url.substr(0, url.find_first_of("?#"));
            const auto scheme = base.find("://");
            const bool noPath = base.find('/', scheme == std::string::npos ? 0 : scheme + 3) == std::string::npos;
            if (base.ends_with("/") || noPath) {
                const std::string file = QFileInfo(QString::fromStdString(*uploadFile_)).fileName().toStdString();
                url = base + (noPath ? "/" : "") + percentEncode(file) + url.substr(base.size());
            }
        }

        std::string joined;
        for (size_t i = 0; i < data_.size(); ++i) joined += (i > 0 && !data_[i].json ? "&" : "") + data_[i].text;
        if (get_ && !data_.empty()) url = withQuery(url, joined);
        for (const std::string& q : urlQueries_) url = withQuery(url, q);
        req.url = url;
        req.headers = headers_;

        if (method_ && !method_->empty()) req.method = *method_;
        else if (head_) req.method = "HEAD";
        else if (get_) req.method = "GET";
        else if (uploadFile_) req.method = "PUT";
        else if (!data_.empty() || !form_.empty()) req.method = "POST";
        else req.method = "GET";

        std::string contentType;
        for (const KeyValue& h : req.headers) {
            if (equalsIgnoreCaseAscii(h.key, "content-type")) {
                contentType = toLowerAscii(h.value);
                break;
            }
        }
        if (!form_.empty()) {
            std::erase_if(req.headers, [](const KeyValue& h) {
                return equalsIgnoreCaseAscii(h.key, "content-type") &&
                       toLowerAscii(h.value).find("multipart/form-data") != std::string::npos;
            });
            req.body.mode = "formdata";
            req.body.formdata = form_;
        } else if (!data_.empty() && !get_) {
            // The type curl sends: the command's own, else JSON for --json, else a form.
            const std::string sentType =
                !contentType.empty() ? contentType : jsonMarked_ ? "application/json" : "application/x-www-form-urlencoded";
            std::optional<std::vector<KeyValue>> rows;
            if (sentType.find("x-www-form-urlencoded") != std::string::npos && !looksJson(joined) &&
                (urlencodedMarked_ || !contentType.empty() || looksForm(joined))) {
                rows = formRows(joined);
            }
            if (rows) {
                req.body.mode = "urlencoded";
                req.body.urlencoded = std::move(*rows);
            } else {
                body = joined;
                hasBody = true;
            }
            if (!rows && contentType.empty()) req.headers.push_back(KeyValue{"Content-Type", sentType});
            if (jsonMarked_ && !hasHeader(req.headers, "accept")) req.headers.push_back(KeyValue{"Accept", "application/json"});
        }
        if (hasBody && req.body.mode == "none") {
            req.body.mode = "raw";
            req.body.raw = body;
            // An uploaded file (-T) goes as it is, with no content type; data as JSON or text.
            if (uploadFile_ && data_.empty()) req.body.rawLanguage = "";
            else req.body.rawLanguage = looksJson(body) ? "json" : "text";
        }

        std::string cookies = fileCookies(url);
        if (!cookieText_.empty()) cookies += (cookies.empty() ? "" : "; ") + cookieText_;
        if (!cookies.empty()) req.headers.push_back(KeyValue{"Cookie", cookies});

        if (bearer_) {
            req.auth.type = "bearer";
            req.auth.setParam("token", *bearer_);
        }
        if (user_) {
            const auto colon = user_->find(':');
            const std::string name = colon == std::string::npos ? *user_ : user_->substr(0, colon);
            const std::string password = colon == std::string::npos ? std::string() : user_->substr(colon + 1);
            if (authMethod_ == "Digest") {
                // The transport answers the server's Digest challenge with this login, as curl does.
                req.auth.type = "digest";
                req.auth.setParam("username", name);
                req.auth.setParam("password", password);
            } else if (authMethod_ == "basic" || authMethod_ == "any") {
                req.auth.type = "basic";
                req.auth.setParam("username", name);
                req.auth.setParam("password", password);
                if (authMethod_ == "any") {
                    notes_.push_back(pick("curl would pick the authentication the server asks for (--anyauth); the user was imported as Basic.",
                                          "curl elegiría la autenticación que pida el servidor (--anyauth); el usuario se importó como Basic."));
                }
            } else {
                notes_.push_back(pick(authMethod_ + " authentication (--" + toLowerAscii(authMethod_) +
                                          ") isn't available, so the user and password were not imported.",
                                      "La autenticación " + authMethod_ + " (--" + toLowerAscii(authMethod_) +
                                          ") no está disponible; el usuario y la contraseña no se importaron."));
            }
        }
        if (error_) return Result<CurlImport>(Error{*error_});
        out.notes = std::move(notes_);
        return Result<CurlImport>(std::move(out));
    }

    const CurlSources& sources_;
    std::optional<std::string> error_;
    bool stopped_ = false;
    std::optional<std::string> method_, user_, url_, uploadFile_, bearer_;
    std::string authMethod_ = "basic";
    bool get_ = false, head_ = false, urlencodedMarked_ = false, jsonMarked_ = false;
    std::vector<KeyValue> headers_, form_;
    std::vector<Piece> data_;
    std::vector<std::string> plain_, urlQueries_, cookieFiles_, notes_;
    std::string cookieText_;
};

}  // namespace

CurlSources CurlSources::local() {
    CurlSources s;
    s.readFile = [](const std::string& path) -> Result<std::string> {
        QFile f(QString::fromStdString(path));
        if (!f.open(QIODevice::ReadOnly)) return Error{f.errorString().toStdString()};
        const QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError) return Error{f.errorString().toStdString()};
        return bytes.toStdString();
    };
    s.currentDir = QDir::currentPath().toStdString();
    s.homeDir = QDir::homePath().toStdString();
    s.nowSeconds = QDateTime::currentSecsSinceEpoch();
    return s;
}

std::vector<std::string> _tokenize(const std::string& text, const std::string& home) {
    return isWindowsCommandLine(text) ? windowsWords(text) : posixWords(text, home);
}

std::optional<Result<CurlImport>> importCurl(const std::string& input, const CurlSources& sources) {
    const std::string text = trimmedAscii(input);
    if (toLowerAscii(text).rfind("curl", 0) != 0) return std::nullopt;
    if (text.size() > 4 && !isSpace(text[4])) return std::nullopt;
    std::vector<std::string> words = _tokenize(text, sources.homeDir);
    if (!words.empty()) words.erase(words.begin());  // "curl" itself
    return CurlReader(sources).run(words);
}

std::optional<RequestData> parseCurl(const std::string& text) {
    auto imported = importCurl(text);
    if (!imported || !imported->ok()) return std::nullopt;
    return std::move(imported->value().request);
}

}  // namespace tolvex
