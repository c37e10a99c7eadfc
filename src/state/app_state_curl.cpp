// A curl command pasted into a request tab.
#include "services/import/curl_import.h"
#include "state/app_state.h"

namespace tolvex {

// Fills a request tab from a pasted curl command in a single update; text that is not curl, or
// that fails to parse, returns before the tab is touched.
AppState::CurlApplied AppState::applyCurl(RequestTab& tab, const std::string& text) {
    auto imported = importCurl(text);
    if (!imported) return {};
    if (!imported->ok()) return {.wasCurl = true, .error = imported->error()};
    const RequestData& parsed = imported->value().request;
    tab.update([&parsed](RequestData& request) {
        request.method = parsed.method;
        request.url = parsed.url;
        request.headers = parsed.headers;
        request.body = parsed.body;
        // A parsed type of "inherit" leaves the tab's own auth in place.
        if (parsed.auth.type != "inherit") request.auth = parsed.auth;
    });
    return {.wasCurl = true, .notes = imported->value().notes};
}

}  // namespace tolvex
