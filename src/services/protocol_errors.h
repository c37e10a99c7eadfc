#pragma once
// The errors the gRPC and MCP layers raise besides their own exception types: an argument the
// call cannot work with, and request text that is not in the expected JSON shape. The execution
// branch catches them and shows their text.
#include <stdexcept>
#include <string>

namespace tolvex {

class InvalidArgumentError : public std::invalid_argument {
public:
    explicit InvalidArgumentError(const std::string& message) : std::invalid_argument(message) {}
};

class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tolvex
