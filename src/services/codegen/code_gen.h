#pragma once
// One prepared request as a ready-to-run snippet for one of eight targets. Pure text: no input or
// output, no state, no failure. Values are written as they are in the request (secrets included
// unless the caller masked them when preparing).
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/http/prepared_request.h"

namespace tolvex {

// In the order of the dialog's pills.
enum class CodeLang { curl, jsFetch, nodeAxios, python, php, csharp, go, dartHttp };

inline constexpr std::array<CodeLang, 8> kCodeLangs = {CodeLang::curl, CodeLang::jsFetch, CodeLang::nodeAxios,
                                                       CodeLang::python, CodeLang::php, CodeLang::csharp,
                                                       CodeLang::go, CodeLang::dartHttp};

// The display label ("cURL", "JavaScript (fetch)", ...).
std::string_view codeLangLabel(CodeLang lang);

std::string generateCode(CodeLang lang, const PreparedRequest& request);

// One word for a shell, as $'...' with quotes, backslashes and control characters escaped: no
// character of it can end the word, start a new command or expand.
std::string shellAnsiQuoted(std::string_view word);
// The request as one curl command line to type into a shell: every word quoted, the line
// started with a space so a shell that ignores such lines keeps resolved secrets out of its
// history. No line break at the end.
std::string terminalCurlCommand(const PreparedRequest& request);

namespace codegen {

// Rules every target shares.
using HeaderList = std::vector<std::pair<std::string, std::string>>;
// The headers written: with form parts, the multipart Content-Type is left to the target's own
// form machinery (it sets its own boundary).
HeaderList _hdrs(const PreparedRequest& request);
// A text body to write: none for form data, whose body text is only a summary.
bool _hasBody(const PreparedRequest& request);
// Shell single quotes: ' becomes '\''.
std::string _sqEsc(std::string_view text);
// Backslash doubled, " to \", line feed to \n.
std::string _dqEsc(std::string_view text);
// The file name of a path; backslashes count as separators.
std::string _basename(std::string_view path);
// Lines joined by line feeds, no final line break.
std::string joinLines(const std::vector<std::string>& lines);
// List entries: every entry but the last gets a comma.
void appendList(std::vector<std::string>& lines, const std::string& indent, const std::vector<std::string>& entries);

// Header pairs as map entries, `Q name Q: Q value Q`, each side through the escape.
std::vector<std::string> mapEntries(const HeaderList& headers, char quote, std::string (*escape)(std::string_view));

// The values of each header name (compared in any case) under its first spelling, in the order
// of first appearance: for targets that can send a name on several lines.
std::vector<std::pair<std::string, std::vector<std::string>>> groupedHeaders(const HeaderList& headers);
// A repeated name folded into its first place with the values joined by ", ", which HTTP reads
// as the same list: for targets whose headers are a map of one value per name.
HeaderList foldedHeaders(const HeaderList& headers);

// The URL as the transport sends it (percent-encoded), so every tool asks for the same target.
std::string wireUrl(const PreparedRequest& request);

// Escapes of each language's literals. For ordinary text they give what the common forms
// above give; they also cover what would break the literal in that language (carriage returns
// and other control characters, a quote escape the language does not know, interpolation).
enum class Literal { js, python, go, csharp, php, dart };
// Inside "...".
std::string dqLiteral(std::string_view text, Literal lang);
// Inside '...' (JavaScript, PHP, Dart).
std::string sqLiteral(std::string_view text, Literal lang);

std::string _curl(const PreparedRequest& request);
std::string _jsFetch(const PreparedRequest& request);
std::string _nodeAxios(const PreparedRequest& request);
std::string _python(const PreparedRequest& request);
std::string _php(const PreparedRequest& request);
std::string _csharp(const PreparedRequest& request);
std::string _go(const PreparedRequest& request);
std::string _dart(const PreparedRequest& request);

}  // namespace codegen

}  // namespace tolvex
