#pragma once
// A failed exchange as the explanation rules see it: what kind of failure, and its own words.
#include <string>

namespace tolvex {

struct SendError {
    enum class Kind {
        Socket,      // the connection could not be made, or was lost
        Tls,         // the secure connection failed (handshake, certificate)
        HttpClient,  // refused by the HTTP layer itself (redirect loop or limit, header texts)
        Format,      // a text that failed to parse, such as a malformed URL
        Other,       // anything else (a file error...): explained by its own text only
    };
    // What a socket failure was, as far as the transport knows it.
    enum class Cause { Unknown, Lookup, Refused, Reset, Unreachable };

    Kind kind = Kind::Other;
    Cause cause = Cause::Unknown;
    std::string detail;     // the error's text, shown as the technical detail
    std::string osMessage;  // the operating system's message, when the transport has one
    std::string host;       // the socket address's host name, when known
    std::string address;    // the socket address in numeric form, when known
};

}  // namespace tolvex
