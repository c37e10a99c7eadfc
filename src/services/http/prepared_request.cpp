#include "services/http/prepared_request.h"

namespace tolvex {

std::optional<std::string> headerWithLineBreak(const std::vector<std::pair<std::string, std::string>>& headers) {
    for (const auto& [name, value] : headers) {
        if (name.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
            return name;
    }
    return std::nullopt;
}

}  // namespace tolvex
