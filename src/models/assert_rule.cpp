/*
 * Maps one assertion record to JSON and back; the enabled state is stored by absence, so a reader
 * has to take a missing "disabled" as enabled, as fromJson does.
 */
#include "models/assert_rule.h"

#include "models/model_json.h"

namespace tolvex {

Json AssertRule::toJson() const {
    Json out = Json::object();
    out["target"] = target;
    out["op"] = op;
    out["value"] = value;
    if (disabled) out["disabled"] = true;
    return out;
}

AssertRule AssertRule::fromJson(const Json& object) {
    AssertRule rule;
    rule.target = textAt(object, "target");
    rule.op = textAt(object, "op", "equals");
    rule.value = textAt(object, "value");
    rule.disabled = isJsonTrue(jsonMember(object, "disabled"));
    return rule;
}

}  // namespace tolvex
