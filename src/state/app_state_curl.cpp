// A curl command pasted into a request tab.
#include "services/import/curl_import.h"
#include "state/app_state.h"

namespace tolvex {

bool AppState::applyCurl(RequestTab& tab, const std::string& text) {
    auto parsed = parseCurl(text);
    if (!parsed) return false;
    tab.update([&parsed](RequestData& request) {
        request.method = parsed->method;
        request.url = parsed->url;
        request.headers = parsed->headers;
        request.body = parsed->body;
        if (parsed->auth.type != "inherit") request.auth = parsed->auth;
    });
    return true;
}

}  // namespace tolvex
