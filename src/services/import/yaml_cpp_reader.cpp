// The YAML reader over yaml-cpp, built into its own module (libtolvex_yaml.so): see yaml_reader.h.
#include <QRegularExpression>
#include <QString>

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include "core/input_limits.h"
#include "l10n/limit_texts.h"
#include "l10n/strings.h"
#include "services/import/yaml_reader.h"

namespace tolvex {

namespace {

struct NotJson {};
// The document nests or expands past what a reader walks; said to the user.
struct SpecTooLarge {
    std::string message;
};

Json plainScalar(const std::string& text) {
    static const QRegularExpression integer(QStringLiteral("^[-+]?(0|[1-9][0-9]*)$"));
    static const QRegularExpression real(QStringLiteral("^[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?$"));
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return nullptr;
    if (text == "true" || text == "True" || text == "TRUE") return true;
    if (text == "false" || text == "False" || text == "FALSE") return false;
    const QString q = QString::fromStdString(text);
    if (integer.match(q).hasMatch()) {
        bool ok = false;
        const qlonglong v = q.toLongLong(&ok);
        if (ok) return static_cast<std::int64_t>(v);
        return q.toDouble();
    }
    if (real.match(q).hasMatch()) return q.toDouble();
    return text;
}

// Aliases make a node appear wherever they point, so a small text can stand for an exponential
// number of values: `budget` counts them down.
Json fromYaml(const YAML::Node& node, int& budget, int depth = 0) {
    if (depth > kMaxJsonDepth)
        throw SpecTooLarge{nestedTooDeepText(str()->pick("The document", "El documento"), kMaxJsonDepth)};
    if (--budget < 0) {
        throw SpecTooLarge{str()->pick("The document's aliases expand to more than a million values",
                                       "Los alias del documento se expanden a más de un millón de valores")};
    }
    switch (node.Type()) {
        case YAML::NodeType::Null:
        case YAML::NodeType::Undefined: return nullptr;
        case YAML::NodeType::Scalar:
            // A quoted scalar ("!" tag) is always text; a plain one is resolved like JSON would.
            return node.Tag() == "!" ? Json(node.Scalar()) : plainScalar(node.Scalar());
        case YAML::NodeType::Sequence: {
            Json out = Json::array();
            for (const auto& child : node) out.push_back(fromYaml(child, budget, depth + 1));
            return out;
        }
        case YAML::NodeType::Map: {
            Json out = Json::object();
            for (const auto& entry : node) {
                const YAML::Node& key = entry.first;
                if (!key.IsScalar()) throw NotJson{};
                const Json k = key.Tag() == "!" ? Json(key.Scalar()) : plainScalar(key.Scalar());
                // JSON keys are texts. Most real documents write response codes unquoted (200:),
                // so an integer key is kept as written; other non-text keys (true, null, 1.5)
                // still make the document unreadable.
                if (!k.is_string() && !k.is_number_integer()) throw NotJson{};
                out[key.Scalar()] = fromYaml(entry.second, budget, depth + 1);
            }
            return out;
        }
    }
    return nullptr;
}

Result<std::optional<Json>> readYamlMap(const std::string& text) {
    using Doc = std::optional<Json>;
    try {
        const YAML::Node root = YAML::Load(text);
        if (!root.IsMap()) return Doc();
        int budget = kMaxSpecValues;
        return Doc(fromYaml(root, budget));
    } catch (const YAML::DeepRecursion&) {
        return Error{nestedTooDeepText(str()->pick("The document", "El documento"), kMaxJsonDepth)};
    } catch (const YAML::Exception&) {
        return Doc();
    } catch (const NotJson&) {
        return Doc();
    } catch (const SpecTooLarge& e) {
        return Error{e.message};
    }
}

// Loading this code makes it the reader of every YAML document.
const bool yamlReaderInstalled = [] {
    installYamlMapReader(&readYamlMap);
    return true;
}();

}  // namespace

}  // namespace tolvex
