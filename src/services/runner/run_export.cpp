/*
 * Writes run results as CSV or JSON text, in the order given. Both writers pass the URL and the
 * error through the mask first, and the CSV writer quotes afterwards, so commas or quotes in the
 * masked text are still handled.
 */
#include "services/runner/run_export.h"

#include "core/json.h"

namespace tolvex {

std::string csvField(const std::string& value) {
    // A lone carriage return is quoted too: a reader that takes CR as a line end would
    // otherwise split the record.
    if (value.find_first_of("\",\n\r") == std::string::npos) return value;
    std::string out = "\"";
    for (char c : value) {
        // An inner quote gets a second one in front: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string runResultsCsv(const std::vector<RunResult>& results, const SecretMask& mask) {
    // An empty std::function throws when called, so without a mask the text passes unchanged.
    auto masked = [&mask](const std::string& s) { return mask ? mask(s) : s; };
    std::string out = "name,method,url,status,ms,tests_passed,tests_total,error\n";
    for (const RunResult& r : results) {
        // A result without an error still gets its last, empty column, so the column count matches
        // the header.
        out += csvField(r.name) + ',' + r.method + ',' + csvField(masked(r.url)) + ',' + std::to_string(r.status) +
               ',' + std::to_string(r.ms) + ',' + std::to_string(r.passed()) + ',' +
               std::to_string(r.tests.size()) + ',' + (r.error ? csvField(masked(*r.error)) : std::string()) + '\n';
    }
    return out;
}

std::string runResultsJson(const std::vector<RunResult>& results, const SecretMask& mask) {
    auto masked = [&mask](const std::string& s) { return mask ? mask(s) : s; };
    // Made an array up front, so a run without results gives an empty array and not null.
    Json array = Json::array();
    for (const RunResult& r : results) {
        Json o = Json::object();
        o["name"] = r.name;
        o["method"] = r.method;
        o["url"] = masked(r.url);
        o["status"] = r.status;
        o["ms"] = r.ms;
        o["testsPassed"] = r.passed();
        o["testsTotal"] = static_cast<std::int64_t>(r.tests.size());
        if (r.error) o["error"] = masked(*r.error);
        array.push_back(std::move(o));
    }
    return prettyJson(array);
}

}  // namespace tolvex
