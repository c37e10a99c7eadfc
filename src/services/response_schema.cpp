/*
 * Infers response shapes from an item's saved examples. camposPorCodigo decodes each example's
 * body, has _recorrer and _agregar call each other to flatten it into field paths, and keeps one
 * list per status code. The field list is passed down by reference and also bounds the walk, since
 * both functions stop once it is full. _escribirTipo is a separate path that writes a decoded
 * value as nested type text.
 */
#include "services/response_schema.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>

#include "core/text_util.h"
#include "models/model_json.h"

namespace tolvex {

namespace {

std::string _tipo(const Json& value) {
    if (value.is_null()) return "null";
    if (value.is_string()) return "string";
    if (value.is_boolean()) return "boolean";
    if (value.is_number()) return "number";
    if (value.is_array()) return "array";
    return "object";
}

// The first `limit` characters (code points, so UTF-8 is never cut inside a character).
std::string _muestra(const Json& value) {
    if (value.is_object()) return "{…}";
    if (value.is_array()) return "[" + std::to_string(value.size()) + "]";
    const std::string text = jsonText(value, "null");
    constexpr std::size_t kLimit = 40;
    std::size_t chars = 0, cut = 0;
    while (cut < text.size()) {
        // Tested before the step, so a text of exactly 40 characters comes back whole and only a
        // 41st brings the ellipsis.
        if (chars == kLimit) return text.substr(0, cut) + "…";
        const auto lead = static_cast<unsigned char>(text[cut]);
        // The lead byte gives the sequence length: 0xC3 steps 2, 0xE2 steps 3. A stray
        // continuation byte steps 1, so the loop always advances.
        cut += lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        ++chars;
    }
    return text;
}

void _recorrer(const Json& value, const std::string& parent, std::vector<SchemaField>& out);

// The field is added before its children, so a parent stands ahead of them in the list.
void _agregar(const Json& value, const std::string& path, std::vector<SchemaField>& out) {
    if (out.size() >= kMaxSchemaFields) return;
    out.push_back(SchemaField{path, _tipo(value), _muestra(value)});
    if (value.is_object() || value.is_array()) _recorrer(value, path, out);
}

// The value itself gets no field here, which is why a root object or array is not listed.
void _recorrer(const Json& value, const std::string& parent, std::vector<SchemaField>& out) {
    if (out.size() >= kMaxSchemaFields) return;
    if (value.is_object()) {
        for (const auto& [key, child] : value.items()) {
            // Such keys cannot be written as a target path.
            if (key.find('.') != std::string::npos || key.find('[') != std::string::npos) continue;
            // Paths grow as "data", "data.items", "data.items[0]", "data.items[0].id".
            _agregar(child, parent.empty() ? key : parent + "." + key, out);
        }
    } else if (value.is_array() && !value.empty()) {
        // The first element stands for the whole array; keys found only in later elements are not
        // listed.
        _agregar(value.front(), parent + "[0]", out);
    }
}

// Text such as " 404 " gives 404, while "200 OK" is not a whole number and gives 0.
int exampleCode(const Json& example) {
    const Json& code = jsonMember(example, "code");
    if (code.is_number_integer()) return code.get<int>();
    bool ok = false;
    const int parsed = QString::fromStdString(jsonText(code)).trimmed().toInt(&ok);
    return ok ? parsed : 0;
}

}  // namespace

std::optional<Json> _decodificar(const std::string& text) {
    auto decoded = tryDecode(trimmedAscii(text));
    if (!decoded || !(decoded->is_object() || decoded->is_array())) return std::nullopt;
    return decoded;
}

std::vector<std::pair<int, std::vector<SchemaField>>> camposPorCodigo(const Item& item) {
    std::vector<std::pair<int, std::vector<SchemaField>>> byCode;
    for (const Json& example : item.responsesRaw) {
        const int code = exampleCode(example);
        const std::string body = textAt(example, "body");
        if (trimmedAscii(body).empty()) continue;
        const auto decoded = _decodificar(body);
        if (!decoded) continue;
        std::vector<SchemaField> fields;
        _recorrer(*decoded, "", fields);
        // A body like {} or [] has no fields, so it makes no entry for its code.
        if (fields.empty()) continue;
        // A vector with a linear search keeps the codes in order of appearance. Examples 200 (3
        // fields), 404, 200 (5 fields) give 200 with five fields, then 404.
        auto it = std::find_if(byCode.begin(), byCode.end(), [&](const auto& entry) { return entry.first == code; });
        if (it == byCode.end()) byCode.emplace_back(code, std::move(fields));
        else if (it->second.size() < fields.size()) it->second = std::move(fields);
    }
    return byCode;
}

void _escribirTipo(const Json& value, std::string& out, int depth) {
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$"));
    if (value.is_object()) {
        out += "{\n";
        for (const auto& [key, child] : value.items()) {
            // Members sit one level deeper than the braces, hence depth + 1 indents; the closing
            // brace gets depth.
            for (int i = 0; i <= depth; ++i) out += "  ";
            out += identifier.match(QString::fromStdString(key)).hasMatch() ? key : "'" + key + "'";
            out += ": ";
            _escribirTipo(child, out, depth + 1);
            out += ";\n";
        }
        for (int i = 0; i < depth; ++i) out += "  ";
        out += "}";
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "unknown[]";
            return;
        }
        // The depth stays the same because "[]" is only a suffix: {"ids":[1,2]} gives "ids:
        // number[];".
        _escribirTipo(value.front(), out, depth);
        out += "[]";
    } else if (value.is_null()) {
        // A null in an example does not tell which type the field has otherwise.
        out += "unknown";
    } else {
        out += _tipo(value);
    }
}

}  // namespace tolvex
