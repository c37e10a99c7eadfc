#pragma once

namespace tolvex {

// The catalogue as JSON text (parsed once by mcp_catalogue.cpp).
const char* mcpCatalogueText();

}  // namespace tolvex
