// The PHP, C#, Go and Dart targets of the code generator.
#include <algorithm>
#include <map>

#include "core/text_util.h"
#include "services/codegen/code_gen.h"

namespace tolvex::codegen {

std::string _php(const PreparedRequest& request) {
    // PHP single quotes do not interpolate, so a $ in a URL, header or body stays as it is.
    auto sq = [](std::string_view text) { return sqLiteral(text, Literal::php); };
    std::vector<std::string> lines{"<?php", "$ch = curl_init();", "", "curl_setopt_array($ch, ["};
    lines.push_back("  CURLOPT_URL => '" + sq(wireUrl(request)) + "',");
    lines.push_back("  CURLOPT_RETURNTRANSFER => true,");
    // A custom HEAD would make libcurl wait for a body that never comes.
    if (request.method == "HEAD") lines.push_back("  CURLOPT_NOBODY => true,");
    else lines.push_back("  CURLOPT_CUSTOMREQUEST => '" + sq(request.method) + "',");
    const HeaderList headers = _hdrs(request);
    if (!headers.empty()) {
        lines.push_back("  CURLOPT_HTTPHEADER => [");
        std::vector<std::string> entries;
        // libcurl takes whole "Name: value" lines, so name and value are escaped together as one
        // string. A repeated name simply gives two lines, and no folding is needed.
        for (const auto& [name, value] : headers) entries.push_back("'" + sq(name + ": " + value) + "'");
        appendList(lines, "    ", entries);
        lines.push_back("  ],");
    }
    // The type of this option picks the format: a string is sent as it is, while the array below
    // makes libcurl build a multipart form. A request gets just one of the two, because _hasBody
    // is false for a form.
    if (_hasBody(request)) lines.push_back("  CURLOPT_POSTFIELDS => '" + sq(request.body) + "',");
    if (request.parts) {
        lines.push_back("  CURLOPT_POSTFIELDS => [");
        std::vector<std::string> entries;
        for (const MultipartPart& part : *request.parts) {
            // The arguments are the path to read, the media type and the name to send. The null
            // leaves the type to PHP, and the base name keeps the local directories out of the
            // upload: "/tmp/a.txt" is sent as "a.txt".
            if (part.isFile) entries.push_back("'" + sq(part.name) + "' => new CURLFile('" + sq(part.value) + "', null, '" + sq(_basename(part.value)) + "')");
            else entries.push_back("'" + sq(part.name) + "' => '" + sq(part.value) + "'");
        }
        // Keeps a form without parts a valid, empty array, with a blank line between the brackets.
        if (entries.empty()) lines.emplace_back();
        appendList(lines, "    ", entries);
        lines.push_back("  ],");
    }
    lines.push_back("]);");
    lines.emplace_back();
    lines.push_back("$response = curl_exec($ch);");
    lines.push_back("$status = curl_getinfo($ch, CURLINFO_HTTP_CODE);");
    lines.push_back("curl_close($ch);");
    lines.emplace_back();
    // The PHP string here has double quotes because PHP reads \n as a line break only there. The
    // C++ escape \\n writes the two characters into the snippet.
    lines.push_back("echo $status, \"\\n\", $response;");
    return joinLines(lines);
}

// Builds the request in steps, since HttpClient separates request headers from content: first the
// message, then the headers, then the content with its type.
std::string _csharp(const PreparedRequest& request) {
    auto dq = [](std::string_view text) { return dqLiteral(text, Literal::csharp); };
    // Top-level statements, using declarations and the implicit usings of a new console project.
    std::vector<std::string> lines{"// .NET 6 or later (C# 10): the Program.cs of `dotnet new console`",
                                   "using var client = new HttpClient();", "using var request = new HttpRequestMessage("};
    lines.push_back("    new HttpMethod(\"" + dq(request.method) + "\"),");
    lines.push_back("    \"" + dq(wireUrl(request)) + "\");");
    // HttpClient keeps the content type on the content, never among the request headers.
    std::optional<std::string> mediaType;
    for (const auto& [name, value] : _hdrs(request)) {
        if (equalsIgnoreCaseAscii(name, "content-type")) continue;
        // The plain Add method checks the value's format and throws on one it cannot parse. This
        // one takes the text as given, and a repeated name adds another value.
        lines.push_back("request.Headers.TryAddWithoutValidation(\"" + dq(name) + "\", \"" + dq(value) + "\");");
    }
    // Looks for the content type that the loop above skipped. The first one found wins, and a
    // request without one leaves mediaType unset.
    for (const auto& [name, value] : request.headers) {
        if (!equalsIgnoreCaseAscii(name, "content-type")) continue;
        // StringContent takes a bare media type and adds the charset itself, so parameters are
        // cut: "text/plain; charset=x" gives "text/plain". Without a semicolon find returns npos
        // and the value stays whole.
        mediaType = value.substr(0, value.find(';'));
        break;
    }
    if (_hasBody(request)) {
        lines.push_back("request.Content = new StringContent(");
        lines.push_back("    \"" + dq(request.body) + "\",");
        if (mediaType) {
            lines.push_back("    System.Text.Encoding.UTF8,");
            lines.push_back("    \"" + dq(*mediaType) + "\");");
        } else {
            // With no type given, StringContent falls back to its own default, text/plain.
            lines.push_back("    System.Text.Encoding.UTF8);");
        }
    }
    if (request.parts) {
        // This object makes its own boundary and content type, so mediaType plays no part for a
        // form.
        lines.push_back("var content = new MultipartFormDataContent();");
        for (const MultipartPart& part : *request.parts) {
            if (part.isFile)
                lines.push_back("content.Add(new StreamContent(File.OpenRead(\"" + dq(part.value) + "\")), \"" + dq(part.name) +
                                "\", \"" + dq(_basename(part.value)) + "\");");
            else lines.push_back("content.Add(new StringContent(\"" + dq(part.value) + "\"), \"" + dq(part.name) + "\");");
        }
        lines.push_back("request.Content = content;");
    }
    lines.emplace_back();
    lines.push_back("var response = await client.SendAsync(request);");
    // The cast prints the number: without it the enum would show as a name such as OK instead of
    // 200.
    lines.push_back("Console.WriteLine((int)response.StatusCode);");
    lines.push_back("Console.WriteLine(await response.Content.ReadAsStringAsync());");
    return joinLines(lines);
}

std::string _go(const PreparedRequest& request) {
    auto dq = [](std::string_view text) { return dqLiteral(text, Literal::go); };
    const bool parts = request.parts.has_value();
    const bool body = _hasBody(request);
    const std::string url = wireUrl(request);
    // Settled before the import list is written, because the imports come first in the snippet but
    // depend on the parts.
    bool anyFile = false;
    if (parts)
        for (const MultipartPart& part : *request.parts) anyFile = anyFile || part.isFile;
    // These three imports are used in every variant: fmt and io print and read the response at the
    // end, and net/http sends the request. The others are added under the same conditions as the
    // code that uses them.
    std::vector<std::string> lines{"package main", "", "import (", "\t\"fmt\"", "\t\"io\"", "\t\"net/http\""};
    if (parts) {
        lines.push_back("\t\"bytes\"");
        lines.push_back("\t\"mime/multipart\"");
        // Go refuses an import it does not use: "os" only opens files.
        if (anyFile) lines.push_back("\t\"os\"");
    }
    // A form writes into a bytes.Buffer instead, so strings would be an unused import there.
    if (!parts && body) lines.push_back("\t\"strings\"");
    lines.push_back(")");
    lines.emplace_back();
    lines.push_back("func main() {");
    if (parts) {
        lines.push_back("\tbody := &bytes.Buffer{}");
        lines.push_back("\twriter := multipart.NewWriter(body)");
        std::map<std::string, int> used;
        for (const MultipartPart& part : *request.parts) {
            if (!part.isFile) {
                lines.push_back("\twriter.WriteField(\"" + dq(part.name) + "\", \"" + dq(part.value) + "\")");
                continue;
            }
            // Builds the tail of the Go variable names from the letters and digits of the part
            // name: "my-file" gives filemyfile and partmyfile. A leading digit is fine because the
            // word file or part stands before it.
            std::string id;
            for (char c : part.name)
                if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) id += c;
            // A name with no letter or digit shares the X entry with a part really named X, so the
            // count below keeps those apart too.
            if (id.empty()) id = "X";
            // A second := of the same names would not compile; later parts get a number.
            const int seen = ++used[id];
            // The second part named a becomes a_2. The underscore cannot come from a part name,
            // since the filter above drops it, so a part named a2 does not collide.
            if (seen > 1) id += "_" + std::to_string(seen);
            lines.push_back("\tfile" + id + ", _ := os.Open(\"" + dq(part.value) + "\")");
            lines.push_back("\tpart" + id + ", _ := writer.CreateFormFile(\"" + dq(part.name) + "\", \"" + dq(_basename(part.value)) + "\")");
            lines.push_back("\tio.Copy(part" + id + ", file" + id + ")");
            lines.push_back("\tfile" + id + ".Close()");
        }
        // Closing the writer adds the final boundary, so it must come before the request is made:
        // NewRequest takes the content length from the buffer as it stands then.
        lines.push_back("\twriter.Close()");
        lines.push_back("\treq, err := http.NewRequest(\"" + dq(request.method) + "\", \"" + dq(url) + "\", body)");
    } else if (body) {
        lines.push_back("\tbody := strings.NewReader(\"" + dq(request.body) + "\")");
        lines.push_back("\treq, err := http.NewRequest(\"" + dq(request.method) + "\", \"" + dq(url) + "\", body)");
    } else {
        // The literal nil tells Go that there is no body. No body variable is declared in this
        // variant, as Go refuses an unused one.
        lines.push_back("\treq, err := http.NewRequest(\"" + dq(request.method) + "\", \"" + dq(url) + "\", nil)");
    }
    lines.insert(lines.end(), {"\tif err != nil {", "\t\tpanic(err)", "\t}"});
    // Set would replace an earlier value of the name: a repeated one is added as a line of its own.
    HeaderList written;
    // Go through the headers in request order: for "Accept: a" and "accept: b" the first is
    // written with Set and the second with Add, so both are sent.
    for (const auto& [name, value] : _hdrs(request)) {
        const bool again = std::ranges::any_of(written, [&](const auto& h) { return equalsIgnoreCaseAscii(h.first, name); });
        lines.push_back(std::string("\treq.Header.") + (again ? "Add" : "Set") + "(\"" + dq(name) + "\", \"" + dq(value) + "\")");
        written.emplace_back(name, value);
    }
    // Comes after the request's own headers, so Set replaces a content type that _hdrs let
    // through. The value must come from the writer, which knows the boundary.
    if (parts) lines.push_back("\treq.Header.Set(\"Content-Type\", writer.FormDataContentType())");
    lines.emplace_back();
    // The := is legal although err exists already, because res is new in the same statement.
    lines.insert(lines.end(), {"\tres, err := http.DefaultClient.Do(req)", "\tif err != nil {", "\t\tpanic(err)", "\t}",
                               "\tdefer res.Body.Close()", "\tdata, _ := io.ReadAll(res.Body)", "\tfmt.Println(res.StatusCode)",
                               "\tfmt.Println(string(data))", "}"});
    return joinLines(lines);
}

namespace {

// The http package's function for a method; empty for a method it has none for.
std::string codegenDartFunction(const std::string& method) {
    // The match is exact, so a method spelled "get" finds no function and is sent through
    // http.Request as written.
    if (method == "GET") return "get";
    if (method == "POST") return "post";
    if (method == "PUT") return "put";
    if (method == "PATCH") return "patch";
    if (method == "DELETE") return "delete";
    if (method == "HEAD") return "head";
    // The empty string is a signal for _dart, which reads it as a method without a function.
    return {};
}

}  // namespace

std::string _dart(const PreparedRequest& request) {
    auto sq = [](std::string_view text) { return sqLiteral(text, Literal::dart); };
    // A Dart program runs from main; its statements are indented inside it.
    std::vector<std::string> lines{"// Needs the http package: dart pub add http", "import 'package:http/http.dart' as http;", "",
                                   "void main() async {"};
    // The package's headers are a map of one value per name.
    const HeaderList headers = foldedHeaders(_hdrs(request));
    const std::string url = wireUrl(request);
    const std::string function = codegenDartFunction(request.method);
    // http.get and http.head take no body, and other methods have no function: a plain request.
    const bool plainRequest = !request.parts && (function.empty() || (_hasBody(request) && (function == "get" || function == "head")));
    if (plainRequest) {
        lines.push_back("  final req = http.Request('" + sq(request.method) + "', Uri.parse('" + sq(url) + "'));");
        for (const auto& [name, value] : headers) lines.push_back("  req.headers['" + sq(name) + "'] = '" + sq(value) + "';");
        if (_hasBody(request)) lines.push_back("  req.body = '" + sq(request.body) + "';");
        // send() yields a streamed response. Reading it into http.Response gives res the same
        // statusCode and body as the short call, so the print lines at the end fit all three
        // branches.
        lines.push_back("  final res = await http.Response.fromStream(await req.send());");
    } else if (!request.parts) {
        lines.push_back("  final res = await http." + function + "(");
        lines.push_back("    Uri.parse('" + sq(url) + "'),");
        if (!headers.empty()) {
            lines.push_back("    headers: {");
            // Single quotes to match sq, which also escapes the dollar sign that Dart would
            // interpolate in a header value.
            const std::vector<std::string> entries = mapEntries(headers, '\'', sq);
            appendList(lines, "      ", entries);
            lines.push_back("    },");
        }
        if (_hasBody(request)) lines.push_back("    body: '" + sq(request.body) + "',");
        lines.push_back("  );");
    } else {
        // MultipartRequest takes the method as text, so a form needs no function lookup and works
        // for a method such as PURGE too.
        lines.push_back("  final req = http.MultipartRequest('" + sq(request.method) + "', Uri.parse('" + sq(url) + "'));");
        for (const auto& [name, value] : headers) lines.push_back("  req.headers['" + sq(name) + "'] = '" + sq(value) + "';");
        // Text goes into the fields map and files into a list. fromPath reads the file
        // asynchronously, hence the await, which the async main of the snippet allows.
        for (const MultipartPart& part : *request.parts) {
            if (part.isFile)
                lines.push_back("  req.files.add(await http.MultipartFile.fromPath('" + sq(part.name) + "', '" + sq(part.value) + "'));");
            else lines.push_back("  req.fields['" + sq(part.name) + "'] = '" + sq(part.value) + "';");
        }
        lines.push_back("  final res = await http.Response.fromStream(await req.send());");
    }
    lines.push_back("  print(res.statusCode);");
    lines.push_back("  print(res.body);");
    lines.push_back("}");
    return joinLines(lines);
}

}  // namespace tolvex::codegen
