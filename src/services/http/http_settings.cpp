#include "services/http/http_service.h"

namespace tolvex {

namespace {
bool gAllowInsecure = false;
}  // namespace

bool HttpService::allowInsecure() { return gAllowInsecure; }
void HttpService::setAllowInsecure(bool value) { gAllowInsecure = value; }

}  // namespace tolvex
