#pragma once
// A curl command line, as copied from documentation, browser tools or a terminal, turned into
// the request curl would send: method, URL, headers, body and authorisation. No state; files the
// command names (-d @file, -T file, -b cookie file...) are read through `CurlSources`, and what
// cannot be taken is said, never guessed silently.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "models/request.h"

namespace tolvex {

// What the command's file references are read from.
struct CurlSources {
    // The bytes of the file at an absolute path, or an error text.
    std::function<Result<std::string>(const std::string& path)> readFile;
    std::string currentDir;       // relative paths are taken from here
    std::string homeDir;          // an unquoted "~" at the start of a word
    std::int64_t nowSeconds = 0;  // expired cookies of a cookie file are not sent

    // The local disk, the process's current folder, $HOME and the clock.
    static CurlSources local();
};

struct CurlImport {
    RequestData request;
    // What curl would do that the request does not carry (one sentence each, in the interface
    // language); empty when the request is what curl would send.
    std::vector<std::string> notes;
};

// None when the text is not a curl command or names no URL; an error when it is one whose request
// cannot be built as curl would send it (a file to send that cannot be read, standard input).
std::optional<Result<CurlImport>> importCurl(const std::string& text, const CurlSources& sources = CurlSources::local());

// The request of a command that imports without an error, or none.
std::optional<RequestData> parseCurl(const std::string& text);

// The words of a command line, after "curl": bash quoting, or the Windows command prompt's when
// the text is written for it.
std::vector<std::string> _tokenize(const std::string& text, const std::string& home = {});

}  // namespace tolvex
