#include "models/flow.h"

#include "models/model_json.h"

namespace tolvex {

Json Flow::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    out["name"] = name;
    if (!description.empty()) out["description"] = description;
    Json list = Json::array();
    for (const auto& s : steps) list.push_back(s);
    out["steps"] = std::move(list);
    return out;
}

Flow Flow::fromJson(const Json& object) {
    Flow f;
    f.id = textAt(object, "id");
    f.name = textAt(object, "name");
    f.description = textAt(object, "description");
    const Json& steps = asList(jsonMember(object, "steps"));
    f.steps.reserve(steps.size());
    for (const auto& s : steps) {
        if (!s.is_object()) throw ModelFormatError("paso de flujo no válido");
        f.steps.push_back(s);
    }
    return f;
}

}  // namespace tolvex
