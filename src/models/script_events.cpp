/*
 * Converts between a node's event array and the two script texts it edits, and lists the scripts
 * that run for one kind. parseEvents takes the two texts out of the array and keeps the array
 * itself only when the texts alone could not rebuild it. eventsToJson merges the texts back, and
 * scriptsToRun adds the further events of the kind. These agree on which event is the edited one
 * because each asks editedIndex, so a kept array must reach them in its original order.
 */
#include "models/script_events.h"

#include "core/text_util.h"
#include "models/model_json.h"

namespace tolvex {

namespace {

std::string listenOf(const Json& event) { return textAt(event, "listen"); }
bool isDisabled(const Json& event) { return isJsonTrue(jsonMember(event, "disabled")); }

std::string codeOf(const Json& event) {
    const Json& exec = jsonMember(jsonMember(event, "script"), "exec");
    // An "exec" that is not an array is read as one text, with no joining.
    if (!exec.is_array()) return jsonText(exec);
    std::string code;
    bool first = true;
    for (const auto& line : exec) {
        if (!first) code += '\n';
        first = false;
        code += jsonText(line);
    }
    return code;
}

// Keeps empty pieces, so codeOf joins the result back to the same text: "a\n" gives ["a", ""], and
// an empty script gives [""].
Json execLines(const std::string& code) {
    Json exec = Json::array();
    size_t start = 0;
    while (true) {
        const size_t nl = code.find('\n', start);
        if (nl == std::string::npos) {
            exec.push_back(code.substr(start));
            break;
        }
        exec.push_back(code.substr(start, nl - start));
        start = nl + 1;
    }
    return exec;
}

Json scriptEvent(const char* listen, const std::string& code) {
    Json script = Json::object();
    script["type"] = "text/javascript";
    script["exec"] = execLines(code);
    Json ev = Json::object();
    ev["listen"] = listen;
    ev["script"] = std::move(script);
    return ev;
}

// Position of the event a node edits for the kind: its first enabled one; -1 when none.
long editedIndex(const Json& events, std::string_view listen) {
    const Json& list = asList(events);
    for (size_t i = 0; i < list.size(); ++i)
        if (listenOf(list[i]) == listen && !isDisabled(list[i])) return static_cast<long>(i);
    return -1;
}

// The kept event with the script as it is now; unchanged when the script still reads the same.
Json withCode(const Json& event, const std::string& code) {
    // Compares the joined text, not the JSON, so an "exec" stored in another shape is not
    // rewritten while its script is unedited.
    if (codeOf(event) == code) return event;
    Json out = event;
    // "exec" can only be set on an object, so a missing or differently typed "script" is replaced
    // first.
    if (!out["script"].is_object()) out["script"] = Json::object();
    out["script"]["exec"] = execLines(code);
    return out;
}

}  // namespace

ParsedEvents parseEvents(const Json& events) {
    ParsedEvents out;
    const Json& list = asList(events);
    if (const long pre = editedIndex(list, "prerequest"); pre >= 0) out.preRequest = codeOf(list[pre]);
    if (const long test = editedIndex(list, "test"); test >= 0) out.test = codeOf(list[test]);
    // Rebuilds the array from the two texts and compares: one extra key, a disabled event or
    // another order is enough to keep the original.
    if (!list.empty() && eventsToJson(out.preRequest, out.test) != list) out.kept = list;
    return out;
}

Json eventsToJson(const std::string& preRequest, const std::string& test, const Json& kept) {
    Json out = Json::array();
    const bool writePre = !isBlank(preRequest);
    const bool writeTest = !isBlank(test);
    const Json& list = asList(kept);
    const long pre = editedIndex(list, "prerequest");
    const long tst = editedIndex(list, "test");
    // With no enabled event to carry it, a new pre-request script goes before the kept events; a
    // new test script goes after them.
    if (pre < 0 && writePre) out.push_back(scriptEvent("prerequest", preRequest));
    for (size_t i = 0; i < list.size(); ++i) {
        const long at = static_cast<long>(i);
        // An edited event goes when its script was cleared; one that was blank as read stays.
        if (at == pre) {
            if (writePre || codeOf(list[i]) == preRequest) out.push_back(withCode(list[i], preRequest));
        } else if (at == tst) {
            if (writeTest || codeOf(list[i]) == test) out.push_back(withCode(list[i], test));
        } else {
            out.push_back(list[i]);
        }
    }
    if (tst < 0 && writeTest) out.push_back(scriptEvent("test", test));
    return out;
}

std::vector<std::string> scriptsToRun(const std::string& edited, const Json& kept, std::string_view listen) {
    std::vector<std::string> out{edited};
    const Json& list = asList(kept);
    const long first = editedIndex(list, listen);
    for (size_t i = 0; i < list.size(); ++i) {
        // The event at `first` is skipped because `edited` already stands for it, possibly with
        // newer text.
        if (static_cast<long>(i) == first || listenOf(list[i]) != listen || isDisabled(list[i])) continue;
        out.push_back(codeOf(list[i]));
    }
    return out;
}

}  // namespace tolvex
