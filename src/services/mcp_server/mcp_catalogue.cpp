/*
 * Builds the tool catalogue from embedded JSON text and tells which capability a tool has and
 * which permission a call needs. The text is parsed and expanded once into a static that the
 * listings and toolExists read. Capability comes from the name alone, by prefix and a few exact
 * names; authCapOf then looks at the arguments, so that a dry run or a status query asks for no
 * permission.
 */
#include "services/mcp_server/mcp_catalogue.h"

#include "core/text_util.h"
#include "services/mcp_server/mcp_catalogue_data.h"

namespace tolvex {

namespace {

// The definitions composed once; every listing hands out a copy.
const Json& composedCatalogue() {
    // If parsing or a missing key throws, the static stays uninitialised and the next call tries
    // again.
    static const Json tools = [] {
        const Json source = Json::parse(mcpCatalogueText());
        Json out = Json::array();
        for (const Json& entry : source.at("tools")) {
            Json tool = Json::object();
            tool["name"] = entry.at("name");
            tool["description"] = entry.at("description");
            Json schema = Json::object();
            schema["type"] = "object";
            Json properties = entry.at("inputSchema").at("properties");
            const std::string with = entry.value("with", "");
            if (with == "requestFields") {
                // Shared fields overwrite a property of the same name in the tool's own schema.
                for (const auto& [key, value] : source.at("requestFields").items()) properties[key] = value;
            } else if (with == "steps") {
                properties["steps"] = source.at("steps");
            }
            schema["properties"] = std::move(properties);
            if (entry.at("inputSchema").contains("required")) schema["required"] = entry.at("inputSchema").at("required");
            tool["inputSchema"] = std::move(schema);
            out.push_back(std::move(tool));
        }
        return out;
    }();
    return tools;
}

}  // namespace

namespace mcp {

Json toolDefs() { return composedCatalogue(); }

bool toolExists(const std::string& name) {
    for (const Json& tool : composedCatalogue())
        if (tool.at("name").get_ref<const std::string&>() == name) return true;
    return false;
}

std::string capOf(const std::string& name) {
    // Names that match nothing fall to WRITE, so a new reading tool without these prefixes has to
    // be listed here or its calls will ask for write permission.
    if (name.starts_with("list_") || name.starts_with("get_") || name == "generate_code" || name == "spec_drift" ||
        name == "git_status")
        return "READ";
    if (name.starts_with("run_")) return "EXEC";
    return "WRITE";
}

std::vector<McpToolUi> toolsForUi() {
    std::vector<McpToolUi> out;
    for (const Json& tool : composedCatalogue()) {
        const std::string name = tool.at("name").get<std::string>();
        out.push_back({capOf(name), name});
    }
    return out;
}

std::string authCapOf(const std::string& name, const Json& arguments) {
    if (!toolExists(name) || capOf(name) == "READ") return {};
    if (capOf(name) == "EXEC") return "exec";
    if (name == "mock_control") {
        // Only starting and stopping change anything; "status" is the default action.
        const Json action = arguments.is_object() ? arguments.value("action", Json()) : Json();
        const std::string text = action.is_string() ? action.get<std::string>() : action.is_null() ? "" : compactJson(action);
        return text == "start" || text == "stop" ? "write" : "";
    }
    // Has to agree with argFlag in applyBatch: just JSON true is a dry run, so the text "true"
    // still asks for write.
    if (name == "apply_batch" && arguments.is_object() && arguments.contains("dryRun") && arguments["dryRun"] == Json(true))
        return {};
    return "write";
}

}  // namespace mcp

}  // namespace tolvex
