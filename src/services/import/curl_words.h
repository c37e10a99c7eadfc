#pragma once
// The words a shell hands to curl for a pasted command line. Commands are copied from terminals,
// documentation and browsers' "Copy as cURL", which write them for bash (single, double and
// $'…' quotes, backslash escapes and line continuations) or for the Windows command prompt
// (caret escapes, then the C runtime's argument rules).
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

// Whether the text is written for the Windows command prompt: a line other than the last ends
// with a caret, or the first word after "curl" opens with a caret-escaped quote.
bool isWindowsCommandLine(std::string_view text);

// The words of a bash command line. An unquoted "~" that starts a word, alone or before "/",
// becomes `home`. A "#" that starts a word comments out the rest of its line.
std::vector<std::string> posixWords(std::string_view text, std::string_view home);

// The words of a Windows command-prompt line: carets removed as cmd removes them (a caret before
// a line break joins the lines and takes the next character as it is), then words split as the C
// runtime splits them (quotes group, backslashes escape only a quote).
std::vector<std::string> windowsWords(std::string_view text);

// One -F value after "name=", read as curl reads it: the content (a quoted one loses its quotes
// and escapes; an unquoted one ends at the first ";") and the parameters after ";".
struct CurlFormValue {
    char source = 0;       // '@' a file sent as a file, '<' a file's text as the value, 0 the text itself
    std::string content;   // the text, or the file name
    std::string type;      // ";type=", empty when none
    std::string fileName;  // ";filename=", empty when none
};
CurlFormValue curlFormValue(std::string_view text);

// The media type curl gives a file part of that name when the command names none: a few
// extensions it knows (in any case), else application/octet-stream.
std::string curlFileType(std::string_view fileName);

}  // namespace tolvex
