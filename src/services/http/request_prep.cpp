// Turning a stored request into the request as sent.
#include <QFile>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <map>
#include <set>

#include <qcoro/qcorofuture.h>

#include "core/crypto.h"
#include "core/json.h"
#include "core/text_util.h"
#include "core/url.h"
#include "l10n/strings.h"
#include "services/http/http_service.h"
#include "services/oauth.h"
#include "core/worker_pool.h"

namespace tolvex {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

const QRegularExpression& pathParamRe() {
    static const QRegularExpression re(QStringLiteral("/:([A-Za-z_][A-Za-z0-9_]*)"));
    return re;
}

bool hasHeader(const Headers& headers, std::string_view name) {
    const std::string lname = toLowerAscii(name);
    for (const auto& [k, v] : headers) {
        if (toLowerAscii(k) == lname) return true;
    }
    return false;
}

std::string appendQuery(const std::string& url, const std::string& name, const std::string& value) {
    return url + (url.find('?') != std::string::npos ? "&" : "?") + formEncode(name) + "=" + formEncode(value);
}

std::string applyPathVars(const std::string& url, const std::vector<KeyValue>& pathVars, const VariableScope& scope) {
    if (pathVars.empty() || url.find(':') == std::string::npos) return url;
    std::map<std::string, std::string> values;
    for (const KeyValue& row : pathVars) {
        if (row.disabled || row.key.empty()) continue;
        values[row.key] = row.value;
    }
    if (values.empty()) return url;
    const auto q = url.find('?');
    const QString path = QString::fromStdString(url.substr(0, q));
    const std::string rest = q == std::string::npos ? std::string() : url.substr(q);
    std::string out;
    qsizetype last = 0;
    auto it = pathParamRe().globalMatch(path);
    while (it.hasNext()) {
        const auto m = it.next();
        out += path.mid(last, m.capturedStart() - last).toStdString();
        const auto found = values.find(m.captured(1).toStdString());
        if (found != values.end() && !found->second.empty()) out += "/" + resolveVars(found->second, scope);
        else out += m.captured(0).toStdString();
        last = m.capturedEnd();
    }
    out += path.mid(last).toStdString();
    return out + rest;
}

bool takesPart(const KeyValue& row) { return !row.disabled && !row.key.empty(); }

// The media type a form row names for its part ("contentType", as other tools write it); none
// when it names none, or one that would break the part's head.
std::optional<std::string> partType(const KeyValue& row) {
    if (!row.extra.is_object()) return std::nullopt;
    const auto it = row.extra.find("contentType");
    if (it == row.extra.end() || !it->is_string()) return std::nullopt;
    const std::string type = trimmed(it->get<std::string>());
    if (type.empty() || type.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    return type;
}
bool isFileRow(const KeyValue& row) { return row.type == "file" && row.src && !row.src->empty(); }

std::optional<std::string> readBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    return data.toStdString();
}

// None for a body that names no language: a file uploaded as it is, which carries no type.
std::optional<std::string> contentTypeForRaw(const std::string& language) {
    if (language.empty()) return std::nullopt;
    if (language == "json") return "application/json";
    if (language == "xml") return "application/xml";
    if (language == "html") return "text/html";
    if (language == "javascript") return "application/javascript";
    return "text/plain";
}

void applyAuth(PreparedRequest& out, const RequestData& request, const VariableScope& scope, const Auth& auth) {
    auto resolved = [&](std::string_view name) { return resolveVars(auth.param(name), scope); };
    const bool hasAuthorization = hasHeader(out.headers, "Authorization");
    const std::string& type = auth.type;
    if (type == "bearer") {
        const std::string token = resolved("token");
        if (!token.empty() && !hasAuthorization) out.headers.emplace_back("Authorization", "Bearer " + token);
    } else if (type == "basic") {
        if (!hasAuthorization) {
            out.headers.emplace_back("Authorization",
                                     "Basic " + base64Encode(resolved("username") + ":" + resolved("password")));
        }
    } else if (type == "apikey") {
        const std::string key = resolved("key");
        if (key.empty()) return;
        std::string in = toLowerAscii(auth.param("in"));
        if (in.empty()) in = "header";
        if (in == "query") out.url = appendQuery(out.url, key, resolved("value"));
        else if (!hasHeader(out.headers, key)) out.headers.emplace_back(key, resolved("value"));
    } else if (type == "oauth2") {
        const std::string token = resolved("accessToken");
        if (token.empty()) return;
        std::string addTo = toLowerAscii(auth.param("addTokenTo"));
        if (addTo.empty()) addTo = "header";
        if (addTo == "query") {
            out.url = appendQuery(out.url, "access_token", token);
        } else if (!hasAuthorization) {
            std::string prefix = trimmed(auth.param("headerPrefix"));
            if (prefix.empty()) prefix = trimmed(auth.param("tokenType"));
            if (prefix.empty()) prefix = "Bearer";
            out.headers.emplace_back("Authorization", trimmed(prefix + " " + token));
        }
    } else if (type == "oauth1") {
        TextPairs params;
        for (const auto& [k, v] : auth.params) params.emplace_back(k, resolveVars(v, scope));
        TextPairs form;
        if (request.body.mode == "urlencoded") {
            for (const KeyValue& row : request.body.urlencoded) {
                if (takesPart(row)) form.emplace_back(resolveVars(row.key, scope), resolveVars(row.value, scope));
            }
        }
        out.headers.emplace_back("Authorization", buildOAuth1Header(form, request.method, params, out.url));
    } else if (type == "digest") {
        if (!hasAuthorization) out.digest = DigestLogin{resolved("username"), resolved("password")};
    } else if (!type.empty() && type != "noauth" && type != "inherit") {
        // Hawk, AWS, NTLM and the like: sending without them would only look like success.
        throw HttpClientError(coreStr()->httpAutorizacionNoAplicable(type));
    }
}

void applyBody(PreparedRequest& out, const Body& body, const VariableScope& scope, const HttpService::FileBytes& files,
               bool ownContentType) {
    std::optional<std::string> contentType;
    if (body.mode == "raw") {
        std::string text = resolveVars(body.raw, scope);
        if (body.rawLanguage == "json") text = stripJsonComments(text);
        out.body = text;
        out.bodyPreview = text;
        contentType = contentTypeForRaw(body.rawLanguage);
    } else if (body.mode == "urlencoded") {
        std::string text;
        for (const KeyValue& row : body.urlencoded) {
            if (!takesPart(row)) continue;
            if (!text.empty()) text += '&';
            text += formEncode(resolveVars(row.key, scope)) + "=" + formEncode(resolveVars(row.value, scope));
        }
        out.body = text;
        out.bodyPreview = text;
        contentType = "application/x-www-form-urlencoded";
    } else if (body.mode == "formdata") {
        const std::string boundary = HttpService::newBoundary();
        out.body = HttpService::buildMultipart(body.formdata, scope, files, boundary);
        out.bodyPreview = "[multipart/form-data, " + std::to_string(out.body.size()) + " bytes]";
        std::vector<MultipartPart> parts;
        for (const KeyValue& row : body.formdata) {
            if (!takesPart(row)) continue;
            if (isFileRow(row)) parts.push_back({resolveVars(row.key, scope), true, *row.src});
            else parts.push_back({resolveVars(row.key, scope), false, resolveVars(row.value, scope)});
        }
        out.parts = std::move(parts);
        contentType = "multipart/form-data; boundary=" + boundary;
    } else if (body.mode == "graphql") {
        Json object = Json::object();
        object["query"] = resolveVars(body.graphqlQuery, scope);
        const std::string vars = trimmed(resolveVars(body.graphqlVariables, scope));
        if (!vars.empty()) {
            if (auto parsed = tryDecode(stripJsonComments(vars))) object["variables"] = *parsed;
            else object["variables"] = vars;
        }
        out.body = compactJson(object);
        out.bodyPreview = out.body;
        contentType = "application/json";
    }
    if (contentType && !ownContentType) out.headers.emplace_back("Content-Type", *contentType);
}

}  // namespace

std::string HttpService::newBoundary() {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return "----VelmoraBoundary" + std::to_string(us);
}

std::string HttpService::buildMultipart(const std::vector<KeyValue>& rows, const VariableScope& scope,
                                        const FileBytes& fileBytes, const std::string& boundary) {
    std::string out;
    for (const KeyValue& row : rows) {
        if (!takesPart(row)) continue;
        out += "--" + boundary + "\r\n";
        const std::string name = resolveVars(row.key, scope);
        if (isFileRow(row)) {
            const std::string& path = *row.src;
            const auto slash = path.rfind('/');
            std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
            if (fileName.empty()) fileName = "archivo";
            std::optional<std::string> bytes;
            if (auto it = fileBytes.find(path); it != fileBytes.end()) bytes = it->second;
            else bytes = readBytes(path);
            if (!bytes) throw HttpClientError(coreStr()->httpArchivoFormDataError(row.key, path));
            out += "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName + "\"\r\n";
            out += "Content-Type: " + partType(row).value_or("application/octet-stream") + "\r\n\r\n";
            out += *bytes;
            out += "\r\n";
        } else {
            out += "Content-Disposition: form-data; name=\"" + name + "\"\r\n";
            if (const auto type = partType(row)) out += "Content-Type: " + *type + "\r\n";
            out += "\r\n";
            out += resolveVars(row.value, scope);
            out += "\r\n";
        }
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

PreparedRequest HttpService::prepare(const RequestData& request, const VariableScope& scope, const Auth& auth,
                                     const FileBytes& fileBytes) {
    PreparedRequest out;
    out.url = applyPathVars(trimmed(resolveVars(request.url, scope)), request.pathVars, scope);
    for (const KeyValue& row : request.headers) {
        if (row.disabled || isBlank(row.key)) continue;
        out.headers.emplace_back(resolveVars(row.key, scope), resolveVars(row.value, scope));
    }
    applyAuth(out, request, scope, auth);
    applyBody(out, request.body, scope, fileBytes, hasHeader(out.headers, "content-type"));
    out.method = toUpperAscii(request.method);
    // A line break would let a header (or a variable's value) write extra header lines.
    if (auto bad = headerWithLineBreak(out.headers)) throw HttpClientError(coreStr()->httpCabeceraInvalida(*bad));
    return out;
}

std::vector<std::string> HttpService::pathParamNames(const std::string& url) {
    const QString path = QString::fromStdString(url.substr(0, url.find('?')));
    std::vector<std::string> names;
    std::set<std::string> seen;
    auto it = pathParamRe().globalMatch(path);
    while (it.hasNext()) {
        std::string name = it.next().captured(1).toStdString();
        if (seen.insert(name).second) names.push_back(std::move(name));
    }
    return names;
}

QCoro::Task<HttpService::FileBytes> HttpService::preloadFormFiles(const RequestData& request) {
    std::vector<std::string> paths = request.formFilesRead();
    if (paths.empty()) co_return FileBytes{};
    // The future is a named local: GCC 12 mishandles temporaries inside a co_await expression.
    QFuture<FileBytes> reading = QtConcurrent::run(workerPool(), [paths = std::move(paths)] {
        FileBytes files;
        for (const std::string& path : paths) {
            if (auto bytes = readBytes(path)) files.emplace(path, std::move(*bytes));
        }
        return files;
    });
    FileBytes files = co_await reading;
    co_return files;
}

}  // namespace tolvex
