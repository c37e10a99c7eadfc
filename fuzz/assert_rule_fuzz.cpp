// Declarative assertions: target, operator and expected value read against a response body
// (parts separated by form feeds), and the stored rule read from JSON.
#include "fuzz_input.h"
#include "services/assertions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvex;
    const auto parts = fuzz::splitParts(fuzz::asText(data, size), 4);
    AssertRule rule;
    rule.target = parts[0];
    rule.op = parts[1];
    rule.value = parts[2];
    HttpResult result;
    result.statusCode = 200;
    result.headers = {{"Content-Type", "application/json"}, {"X-Trace", parts[2]}};
    result.bodyText = parts[3];
    result.setBodyBytes(parts[3]);
    result.elapsedMs = 12;
    (void)evaluateAsserts({rule}, result);
    (void)ruleHolds(rule, result);
    if (auto json = tryDecode(parts[0])) (void)AssertRule::fromJson(*json).toJson();
    return 0;
}
