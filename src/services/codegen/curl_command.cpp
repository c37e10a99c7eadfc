/*
 * Builds one string: the method and URL first, then a continued line for each header, for the
 * digest credentials, and for either the form parts or the body. Whatever is placed between single
 * quotes goes through sq, so the shell passes it on as one literal word.
 */
#include "services/codegen/curl_command.h"

#include <cctype>

#include "core/text_util.h"

namespace tolvex {

namespace {

// The shell's way of putting a quote inside a single-quoted word.
std::string sq(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the word is closed, an escaped quote
        // added and the word reopened: it's becomes it'\''s.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out;
}

}  // namespace

std::string curlCommand(const PreparedRequest& prepared) {
    std::string out = "curl -X " + prepared.method + " '" + sq(prepared.url) + "'";
    auto segment = [&out](const std::string& text) { out += " \\\n  " + text; };
    const bool form = prepared.parts.has_value();
    for (const auto& [name, value] : prepared.headers) {
        // curl writes its own multipart content type, with its own boundary.
        if (form && equalsIgnoreCaseAscii(name, "content-type") &&
            toLowerAscii(value).find("multipart/form-data") != std::string::npos)
            continue;
        segment("-H '" + sq(name) + ": " + sq(value) + "'");
    }
    if (prepared.digest) segment("--digest -u '" + sq(prepared.digest->username + ":" + prepared.digest->password) + "'");
    if (form) {
        for (const MultipartPart& part : *prepared.parts) {
            std::string field;
            if (part.isFile) {
                field = part.name + "=@\"" + part.value + "\"";
            } else {
                std::string value;
                for (char c : part.value) {
                    // This escape is for curl's own quoted form values; sq is applied afterwards,
                    // for the shell. The double quotes also keep a leading @ in the text from
                    // being read as a file name.
                    if (c == '"') value += "\\\"";
                    else value += c;
                }
                field = part.name + "=\"" + value + "\"";
            }
            segment("--form '" + sq(field) + "'");
        }
    } else if (!prepared.body.empty()) {
        segment("--data '" + sq(prepared.body) + "'");
    }
    return out;
}

}  // namespace tolvex
