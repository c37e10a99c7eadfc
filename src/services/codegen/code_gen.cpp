/*
 * Turns a prepared request into text: a snippet in a chosen language, or a one-line shell command.
 * generateCode picks the writer for the language. A writer filters the headers through _hdrs,
 * groups or folds repeated names where its target needs that, and escapes every value for the
 * literal it lands in. Most writers gather lines in a vector and join them at the end; the curl
 * writer appends to one string. _hasBody is false once form parts exist, so a writer emits a text
 * body or a form, not both. No state is kept between calls.
 */
#include "services/codegen/code_gen.h"

#include <algorithm>

#include <cstdio>

#include "core/text_util.h"
#include "services/http/http_service.h"

namespace tolvex {

// The views point at string literals, which live as long as the program, so a caller may keep
// them.
std::string_view codeLangLabel(CodeLang lang) {
    switch (lang) {
        case CodeLang::curl: return "cURL";
        case CodeLang::jsFetch: return "JavaScript (fetch)";
        case CodeLang::nodeAxios: return "Node.js (axios)";
        case CodeLang::python: return "Python (requests)";
        case CodeLang::php: return "PHP (cURL)";
        case CodeLang::csharp: return "C# (HttpClient)";
        case CodeLang::go: return "Go (net/http)";
        case CodeLang::dartHttp: return "Dart (http)";
    }
    // Reached just for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new language lacks a case.
    return "cURL";
}

std::string generateCode(CodeLang lang, const PreparedRequest& request) {
    switch (lang) {
        case CodeLang::curl: return codegen::_curl(request);
        case CodeLang::jsFetch: return codegen::_jsFetch(request);
        case CodeLang::nodeAxios: return codegen::_nodeAxios(request);
        case CodeLang::python: return codegen::_python(request);
        case CodeLang::php: return codegen::_php(request);
        case CodeLang::csharp: return codegen::_csharp(request);
        case CodeLang::go: return codegen::_go(request);
        case CodeLang::dartHttp: return codegen::_dart(request);
    }
    // Same fallback as the label: a value outside the enumerators gives the curl command, so label
    // and code still agree.
    return codegen::_curl(request);
}

namespace codegen {

HeaderList _hdrs(const PreparedRequest& request) {
    HeaderList out;
    for (const auto& header : request.headers) {
        // All three conditions must hold. With parts, "Content-Type: multipart/form-data;
        // boundary=x" is dropped, because its boundary would not match the one the target
        // generates. "Content-Type: application/json" stays, and so does a multipart type on a
        // request without parts.
        if (request.parts && equalsIgnoreCaseAscii(header.first, "content-type") &&
            toLowerAscii(header.second).find("multipart/form-data") != std::string::npos)
            continue;
        out.push_back(header);
    }
    return out;
}

bool _hasBody(const PreparedRequest& request) {
    // Parts that are present but empty still count as a form. A body that starts with "[multipart"
    // is taken for the summary text and not written, even when parts is unset.
    return !request.parts && !request.body.empty() && !request.body.starts_with("[multipart");
}

std::string _sqEsc(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // A shell cannot escape a quote inside single quotes, so this closes the string, adds an
        // escaped quote and opens it again: it's becomes it'\''s. The caller supplies the outer
        // quotes.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out;
}

std::string _dqEsc(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string _basename(std::string_view path) {
    // The last separator of either kind wins: "C:\tmp/a.txt" gives "a.txt". A path without one
    // comes back whole, and "dir/" gives an empty name.
    const size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The break goes before every line but the first, so an empty string in the list shows up
        // as a blank line. The writers use emplace_back() with no argument for that.
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

void appendList(std::vector<std::string>& lines, const std::string& indent, const std::vector<std::string>& entries) {
    // An empty list adds nothing. For the entries a, b and an indent of two spaces the lines are "
    // a," and "  b".
    for (size_t i = 0; i < entries.size(); ++i) lines.push_back(indent + entries[i] + (i + 1 < entries.size() ? "," : ""));
}

// The escape must suit the quote passed with it: dqLiteral for a double quote, sqLiteral for a
// single one. It is a plain function pointer, so a lambda handed in here must capture nothing.
std::vector<std::string> mapEntries(const HeaderList& headers, char quote, std::string (*escape)(std::string_view)) {
    std::vector<std::string> out;
    const std::string q(1, quote);
    for (const auto& [name, value] : headers) out.push_back(q + escape(name) + q + ": " + q + escape(value) + q);
    return out;
}

std::vector<std::pair<std::string, std::vector<std::string>>> groupedHeaders(const HeaderList& headers) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& [name, value] : headers) {
        // A linear search instead of a map keeps the names in request order, and the values of one
        // name in the order they came.
        auto same = std::find_if(out.begin(), out.end(), [&](const auto& g) { return equalsIgnoreCaseAscii(g.first, name); });
        if (same == out.end()) out.push_back({name, {value}});
        else same->second.push_back(value);
    }
    return out;
}

HeaderList foldedHeaders(const HeaderList& headers) {
    HeaderList out;
    for (const auto& [name, values] : groupedHeaders(headers)) {
        // A group is created with its first value, so front() is valid for each one. "Accept: a"
        // followed by "accept: b" ends as one entry, Accept with "a, b".
        std::string joined = values.front();
        for (size_t i = 1; i < values.size(); ++i) joined += ", " + values[i];
        out.emplace_back(name, std::move(joined));
    }
    return out;
}

std::string wireUrl(const PreparedRequest& request) { return HttpService::wireUrl(request.url); }

namespace {

// A control character in the escape the language reads: \xNN or \u00NN.
std::string codegenControlEscape(unsigned char c, Literal lang) {
    char buf[8];
    if (lang == Literal::js || lang == Literal::csharp) std::snprintf(buf, sizeof buf, "\\u%04x", c);
    else std::snprintf(buf, sizeof buf, "\\x%02x", c);
    return buf;
}

// Tab is left out, so it goes into the literals as it stands. Line feed and carriage return do
// count, so callers that want \n or \r must test for them first.
bool codegenIsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

}  // namespace

std::string dqLiteral(std::string_view text, Literal lang) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // One pass over the input: backslashes added by an escape are not looked at again, so
        // nothing is escaped twice. The named escapes come before the control test, which would
        // otherwise turn a line feed into a numeric escape.
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (codegenIsControl(c)) out += codegenControlEscape(c, lang);
        else if (c >= 0x80 && lang == Literal::go) {
            // Go source must be UTF-8; a stray byte goes in as an escape, which Go keeps as that byte.
            const size_t len = utf8SequenceLength(text, i);
            // Zero means that no valid sequence starts here: a lone byte 0xff becomes the four
            // characters \xff, and the scan goes on with the next byte.
            if (len == 0) {
                out += codegenControlEscape(c, lang);
            } else {
                out.append(text.substr(i, len));
                // The loop adds one more itself. For a two-byte character len is 2, so i moves by
                // 1 here and by 1 in the loop header.
                i += len - 1;
            }
        } else out += static_cast<char>(c);
    }
    return out;
}

std::string sqLiteral(std::string_view text, Literal lang) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') out += "\\\\";
        else if (c == '\'') out += "\\'";
        else if (lang == Literal::php) out += ch;  // PHP single quotes know only \\ and \'
        else if (c == '$' && lang == Literal::dart) out += "\\$";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (codegenIsControl(c)) out += codegenControlEscape(c, lang);
        else out += ch;
    }
    return out;
}

namespace {

// A word the shell takes as it stands: ordinary methods stay unquoted, anything else is quoted.
bool codegenIsShellWord(std::string_view text) {
    // An empty word is refused so that it gets quoted; unquoted it would vanish and the next
    // argument would take its place.
    if (text.empty()) return false;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// A value inside the double quotes of a --form spec: curl reads \" and \\ there.
std::string codegenCurlFormQuoted(std::string_view text) {
    std::string out;
    for (char c : text) {
        // This is the inner of two layers. A value a"b becomes a\"b for curl's own parser, and the
        // caller then quotes the whole spec for the shell.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The body between Python's """ quotes: its line breaks stay, but no escape sequence is read
// from it, no run of quotes can close the string early, and a carriage return survives.
std::string codegenPythonBody(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') out += "\\\\";
        else if (c == '"' && (i + 1 == text.size() || text[i + 1] == '"')) out += "\\\"";
        else if (c == '\r') out += "\\r";
        else if (c != '\n' && codegenIsControl(c)) out += codegenControlEscape(c, Literal::python);
        else out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

std::string _curl(const PreparedRequest& request) {
    // GET stays bare, while a method with a space or a shell character is put in single quotes.
    const std::string method = codegenIsShellWord(request.method) ? request.method : "'" + _sqEsc(request.method) + "'";
    // -X HEAD would make curl wait for a body that never comes; --head asks for the head alone.
    const std::string start = request.method == "HEAD" ? "curl --head" : "curl -X " + method;
    std::string out = start + " '" + _sqEsc(wireUrl(request)) + "'";
    // Each option goes on its own line: the backslash right before the line break makes the shell
    // read on. Nothing may come between the two.
    auto segment = [&out](const std::string& text) { out += " \\\n  " + text; };
    for (const auto& [name, value] : _hdrs(request)) segment("-H '" + _sqEsc(name) + ": " + _sqEsc(value) + "'");
    // Digest is answered by the transport, so no header carries it: curl gets the login.
    if (request.digest) segment("--digest -u '" + _sqEsc(request.digest->username + ":" + request.digest->password) + "'");
    if (_hasBody(request)) {
        // --data would read a file for a body starting with @.
        const char* option = request.body.starts_with('@') ? "--data-raw '" : "--data '";
        segment(option + _sqEsc(request.body) + "'");
    }
    if (request.parts) {
        for (const MultipartPart& part : *request.parts) {
            // After the equals sign, @ makes curl upload the file at that path. Without it the
            // quoted value is sent as text, and since the quote comes first, a text value that
            // starts with @ is not read as a file.
            const std::string spec = part.isFile ? part.name + "=@\"" + codegenCurlFormQuoted(part.value) + "\""
                                                 : part.name + "=\"" + codegenCurlFormQuoted(part.value) + "\"";
            segment("--form '" + _sqEsc(spec) + "'");
        }
    }
    return out;
}

}  // namespace codegen

std::string shellAnsiQuoted(std::string_view word) {
    static const char* const hex = "0123456789abcdef";
    std::string out = "$'";
    for (const char ch : word) {
        const auto c = static_cast<unsigned char>(ch);
        // Inside $'...' a backslash is the escape character, so it needs one itself, just like the
        // quote. An escape character, 0x1b, becomes \x1b; bytes from 0x80 up pass unchanged.
        if (ch == '\\' || ch == '\'') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        } else {
            out += ch;
        }
    }
    return out + "'";
}

// Collects raw words first and quotes them all in one place at the end, so no value may be
// shell-escaped on the way. The form specs still get curl's inner quoting, because curl parses
// those itself.
std::string terminalCurlCommand(const PreparedRequest& request) {
    using namespace codegen;
    std::vector<std::string> words{"curl", "-X", request.method, request.url};
    for (const auto& [name, value] : _hdrs(request)) {
        words.emplace_back("-H");
        words.push_back(name + ": " + value);
    }
    if (request.digest) {
        words.emplace_back("--digest");
        words.emplace_back("-u");
        words.push_back(request.digest->username + ":" + request.digest->password);
    }
    if (_hasBody(request)) {
        // The raw option takes the body literally, so one that starts with @ needs no special case
        // here.
        words.emplace_back("--data-raw");
        words.push_back(request.body);
    }
    if (request.parts) {
        for (const MultipartPart& part : *request.parts) {
            words.emplace_back("--form");
            words.push_back(part.isFile ? part.name + "=@\"" + codegenCurlFormQuoted(part.value) + "\""
                                        : part.name + "=\"" + codegenCurlFormQuoted(part.value) + "\"");
        }
    }
    std::string out;
    // The space before each word also produces the leading space of the line: it begins " $'curl'
    // $'-X'". A line feed inside a value becomes \x0a, so the command stays on one line.
    for (const std::string& w : words) out += " " + shellAnsiQuoted(w);
    return out;
}

namespace codegen {

std::string _jsFetch(const PreparedRequest& request) {
    auto dq = [](std::string_view text) { return dqLiteral(text, Literal::js); };
    std::vector<std::string> lines;
    if (request.parts) {
        lines.push_back("const form = new FormData();");
        // One file chosen in the input per file part, in order.
        int fileIndex = 0;
        for (const MultipartPart& part : *request.parts) {
            if (part.isFile)
                lines.push_back("form.append(\"" + dq(part.name) + "\", fileInput.files[" + std::to_string(fileIndex++) + "], \"" +
                                dq(_basename(part.value)) + "\");");
            else lines.push_back("form.append(\"" + dq(part.name) + "\", \"" + dq(part.value) + "\");");
        }
        lines.emplace_back();
    }
    lines.push_back("await fetch(\"" + dq(wireUrl(request)) + "\", {");
    lines.push_back("  method: \"" + dq(request.method) + "\",");
    // fetch keeps one value per name and joins a repeated one itself.
    const HeaderList headers = foldedHeaders(_hdrs(request));
    if (!headers.empty()) {
        lines.push_back("  headers: {");
        // dq captures nothing, so it converts to the function pointer that mapEntries takes.
        const std::vector<std::string> entries = mapEntries(headers, '"', dq);
        appendList(lines, "    ", entries);
        lines.push_back("  },");
    }
    if (_hasBody(request)) lines.push_back("  body: \"" + dq(request.body) + "\",");
    if (request.parts) lines.push_back("  body: form,");
    lines.push_back("});");
    return joinLines(lines);
}

std::string _nodeAxios(const PreparedRequest& request) {
    auto sq = [](std::string_view text) { return sqLiteral(text, Literal::js); };
    // An ES module, as top-level await requires.
    std::vector<std::string> lines{"import axios from 'axios';"};
    if (request.parts) {
        lines.push_back("import FormData from 'form-data';");
        lines.push_back("import fs from 'fs';");
        lines.emplace_back();
        lines.push_back("const form = new FormData();");
        for (const MultipartPart& part : *request.parts) {
            if (part.isFile) lines.push_back("form.append('" + sq(part.name) + "', fs.createReadStream('" + sq(part.value) + "'));");
            else lines.push_back("form.append('" + sq(part.name) + "', '" + sq(part.value) + "');");
        }
    }
    lines.emplace_back();
    lines.push_back("const res = await axios.request({");
    lines.push_back("  method: '" + sq(toLowerAscii(request.method)) + "',");
    lines.push_back("  url: '" + sq(wireUrl(request)) + "',");
    const HeaderList headers = _hdrs(request);
    // A form needs the headers block even when the request has no headers left, because the
    // multipart type with its boundary comes from form.getHeaders().
    if (request.parts || !headers.empty()) {
        lines.push_back("  headers: {");
        // The spread comes first, so a request header written after it wins if both use the same
        // key.
        if (request.parts) lines.push_back("    ...form.getHeaders(),");
        // A repeated name takes an array: Node sends each value on a line of its own.
        std::vector<std::string> entries;
        for (const auto& [name, values] : groupedHeaders(headers)) {
            // A single value stays a plain string. Two values a and b are rebuilt below as the
            // array ['a', 'b'].
            std::string value = "'" + sq(values.front()) + "'";
            if (values.size() > 1) {
                value = "[";
                for (size_t i = 0; i < values.size(); ++i) value += (i ? ", '" : "'") + sq(values[i]) + "'";
                value += "]";
            }
            entries.push_back("'" + sq(name) + "': " + value);
        }
        appendList(lines, "    ", entries);
        lines.push_back("  },");
    }
    if (_hasBody(request)) lines.push_back("  data: '" + sq(request.body) + "',");
    if (request.parts) lines.push_back("  data: form,");
    lines.push_back("});");
    lines.push_back("console.log(res.status, res.data);");
    return joinLines(lines);
}

std::string _python(const PreparedRequest& request) {
    auto dq = [](std::string_view text) { return dqLiteral(text, Literal::python); };
    std::vector<std::string> lines{"import requests", "", "url = \"" + dq(wireUrl(request)) + "\""};
    bool anyText = false;
    if (request.parts) {
        std::vector<std::string> fields;
        std::vector<std::string> files;
        // Must be known before the loop, since it decides where every text part goes. With one
        // text part and one file the text lands in payload; with text parts alone they all land in
        // files.
        const bool anyFile = std::ranges::any_of(*request.parts, [](const MultipartPart& p) { return p.isFile; });
        for (const MultipartPart& part : *request.parts) {
            if (part.isFile)
                files.push_back("(\"" + dq(part.name) + "\", (\"" + dq(_basename(part.value)) + "\", open(\"" + dq(part.value) +
                                "\", \"rb\"), \"application/octet-stream\"))");
            // requests sends plain fields as multipart only beside a file: alone, each goes as a
            // file entry without a file name, or the form would go url-encoded.
            else if (!anyFile) files.push_back("(\"" + dq(part.name) + "\", (None, \"" + dq(part.value) + "\"))");
            else fields.push_back("\"" + dq(part.name) + "\": \"" + dq(part.value) + "\"");
        }
        anyText = !fields.empty();
        if (anyText) {
            lines.push_back("payload = {");
            appendList(lines, "    ", fields);
            lines.push_back("}");
        }
        lines.push_back("files = [");
        // The list is empty just when the form has no parts at all; the snippet then shows an
        // empty list with a blank line in it.
        if (files.empty()) lines.emplace_back();
        appendList(lines, "    ", files);
        lines.push_back("]");
    }
    // requests keeps one value per name.
    const HeaderList headers = foldedHeaders(_hdrs(request));
    if (!headers.empty()) {
        lines.push_back("headers = {");
        const std::vector<std::string> entries = mapEntries(headers, '"', dq);
        appendList(lines, "    ", entries);
        lines.push_back("}");
    }
    lines.emplace_back();
    lines.push_back("response = requests.request(");
    lines.push_back("    \"" + dq(request.method) + "\", url,");
    if (!headers.empty()) lines.push_back("    headers=headers,");
    if (_hasBody(request)) {
        // requests would send a text body as Latin-1 (and refuse what Latin-1 lacks); the body
        // goes out as UTF-8, as it does from here.
        const bool ascii = std::ranges::all_of(request.body, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // A body of plain ASCII needs no encode call, as its bytes are the same in Latin-1 and
        // UTF-8.
        lines.push_back("    data=\"\"\"" + codegenPythonBody(request.body) + "\"\"\"" + (ascii ? "" : ".encode(\"utf-8\")") + ",");
    }
    // Cannot clash with the data argument above, because _hasBody is false for a form. The payload
    // name exists in the snippet just when anyText is set.
    if (request.parts && anyText) lines.push_back("    data=payload,");
    if (request.parts) lines.push_back("    files=files,");
    lines.push_back(")");
    lines.push_back("print(response.status_code, response.text)");
    return joinLines(lines);
}

}  // namespace codegen

}  // namespace tolvex
