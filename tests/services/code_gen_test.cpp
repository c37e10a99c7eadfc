// The code generator: golden text of every target for the ordinary shapes of a request, the
// escapes that keep hostile values inside their literals, and the curl text read back by the curl
// importer and by a shell. The snippets run by each language's own runtime: code_gen_run_test.cpp.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <map>

#include "core/text_util.h"
#include "services/codegen/code_gen.h"
#include "services/http/http_service.h"
#include "services/import/curl_import.h"
#include "support/echo_server.h"

namespace tolvex {
namespace {

// A request with no headers, body or parts, whose URL needs no escaping, so the goldens show it
// unchanged. Other tests take a copy as a blank and add one feature to it, such as a HEAD method,
// a repeated header or a Digest login. A change here reaches those tests as well as the "get"
// rows.
PreparedRequest codegenGetRequest() {
    PreparedRequest r;
    r.method = "GET";
    r.url = "https://api.example.test/items?q=1";
    return r;
}

// The raw-body shape. Its line breaks, double quotes and apostrophe tell the literal styles apart:
// the shell and PHP keep the line breaks and escape the apostrophe, Python's triple quotes keep
// both as they are, and fetch, C# and Go write `\n` and `\"`.
PreparedRequest codegenJsonRequest() {
    PreparedRequest r;
    r.method = "POST";
    r.url = "https://api.example.test/orders";
    // The charset parameter shows in the C# row, where StringContent gets `application/json` alone
    // beside its encoding argument; the other targets copy the whole header value.
    r.headers = {{"Authorization", "Bearer t"}, {"Content-Type", "application/json; charset=utf-8"}};
    r.body = "{\n  \"name\": \"O'Neil\"\n}";
    r.bodyPreview = r.body;
    return r;
}

// The multipart shape, with one text part and one file part. The goldens built from it take their
// content from the parts.
PreparedRequest codegenFormRequest() {
    PreparedRequest r;
    r.method = "POST";
    r.url = "https://api.example.test/upload";
    // The multipart Content-Type must not show up in the generated text, because each tool's own
    // form writer picks its boundary and a copied `boundary=x` would not match the body. X-Trace
    // is there to show that the other headers are kept.
    r.headers = {{"Content-Type", "multipart/form-data; boundary=x"}, {"X-Trace", "1"}};
    // Neither this text nor the preview below may appear in a snippet: with parts present, the
    // parts are what gets written.
    r.body = "--x";
    r.bodyPreview = "[multipart/form-data, 3 bytes]";
    // A part is given as name, file flag and value, the value being the text or the path of the
    // file. The backslash path must yield the file name `a b.png`, and the space in `up load`
    // makes Go drop it to form the identifiers `fileupload` and `partupload`.
    r.parts = std::vector<MultipartPart>{{"title", false, "say \"hi\""}, {"up load", true, "C:\\dir\\a b.png"}};
    return r;
}

// Every row disabled: the parts are there, empty.
PreparedRequest codegenEmptyFormRequest() {
    PreparedRequest r;
    r.method = "PUT";
    r.url = "https://x.test/";
    r.headers = {{"Content-Type", "multipart/form-data; boundary=x"}};
    // An empty list is not the same as the unset parts of the GET fixture. Seven targets still
    // build a form with nothing in it; curl writes no `--form` and leaves out the multipart
    // Content-Type too, giving a bare `curl -X PUT` line.
    r.parts = std::vector<MultipartPart>{};
    return r;
}

// Turns the name in a golden row into its fixture. The row name `emptyForm` has no branch of its
// own and relies on the final return, so any unlisted name also gets the empty form, and a new
// fixture needs its branch before that line.
PreparedRequest codegenFixture(const std::string& name) {
    if (name == "get") return codegenGetRequest();
    if (name == "json") return codegenJsonRequest();
    if (name == "form") return codegenFormRequest();
    return codegenEmptyFormRequest();
}

// One row of the golden table: a fixture name for codegenFixture, a target, and the complete text
// expected for that pair.
struct CodegenGolden {
    const char* request;
    CodeLang lang;
    const char* text;
};

// The lists are compared element by element, so the order counts as much as the wording. A new
// target changes this list, and codegenOracleName in code_gen_run_test.cpp, which picks a name
// from a fixed array by enum value, needs an entry in the same position.
TEST(CodeGen, TargetsInOrderWithTheirLabels) {
    std::vector<std::string> labels;
    for (CodeLang lang : kCodeLangs) labels.emplace_back(codeLangLabel(lang));
    EXPECT_EQ(labels, (std::vector<std::string>{"cURL", "JavaScript (fetch)", "Node.js (axios)", "Python (requests)",
                                                "PHP (cURL)", "C# (HttpClient)", "Go (net/http)", "Dart (http)"}));
}

// Four fixtures times eight targets, 32 rows, each compared as a whole. A changed space, comma or
// trailing line break in a generator therefore shows up here, while the tests further down look
// for fragments.
TEST(CodeGen, GoldenTextOfEveryTarget) {
    // The raw strings run up to `)~"`, so what stands in the table is the generated text character
    // for character: `\n` is a backslash and an n, not a line break. The Go rows are indented with
    // real tabs, which an editor must not turn into spaces.
    const CodegenGolden cases[] = {
        {"get", CodeLang::curl, R"~(curl -X GET 'https://api.example.test/items?q=1')~"},
        {"get", CodeLang::jsFetch, R"~(await fetch("https://api.example.test/items?q=1", {
  method: "GET",
});)~"},
        {"get", CodeLang::nodeAxios, R"~(import axios from 'axios';

const res = await axios.request({
  method: 'get',
  url: 'https://api.example.test/items?q=1',
});
console.log(res.status, res.data);)~"},
        {"get", CodeLang::python, R"~(import requests

url = "https://api.example.test/items?q=1"

response = requests.request(
    "GET", url,
)
print(response.status_code, response.text))~"},
        {"get", CodeLang::php, R"~(<?php
$ch = curl_init();

curl_setopt_array($ch, [
  CURLOPT_URL => 'https://api.example.test/items?q=1',
  CURLOPT_RETURNTRANSFER => true,
  CURLOPT_CUSTOMREQUEST => 'GET',
]);

$response = curl_exec($ch);
$status = curl_getinfo($ch, CURLINFO_HTTP_CODE);
curl_close($ch);

echo $status, "\n", $response;)~"},
        {"get", CodeLang::csharp, R"~(// .NET 6 or later (C# 10): the Program.cs of `dotnet new console`
using var client = new HttpClient();
using var request = new HttpRequestMessage(
    new HttpMethod("GET"),
    "https://api.example.test/items?q=1");

var response = await client.SendAsync(request);
Console.WriteLine((int)response.StatusCode);
Console.WriteLine(await response.Content.ReadAsStringAsync());)~"},
        {"get", CodeLang::go, R"~(package main

import (
	"fmt"
	"io"
	"net/http"
)

func main() {
	req, err := http.NewRequest("GET", "https://api.example.test/items?q=1", nil)
	if err != nil {
		panic(err)
	}

	res, err := http.DefaultClient.Do(req)
	if err != nil {
		panic(err)
	}
	defer res.Body.Close()
	data, _ := io.ReadAll(res.Body)
	fmt.Println(res.StatusCode)
	fmt.Println(string(data))
})~"},
        {"get", CodeLang::dartHttp, R"~(// Needs the http package: dart pub add http
import 'package:http/http.dart' as http;

void main() async {
  final res = await http.get(
    Uri.parse('https://api.example.test/items?q=1'),
  );
  print(res.statusCode);
  print(res.body);
})~"},
        {"json", CodeLang::curl, R"~(curl -X POST 'https://api.example.test/orders' \
  -H 'Authorization: Bearer t' \
  -H 'Content-Type: application/json; charset=utf-8' \
  --data '{
  "name": "O'\''Neil"
}')~"},
        {"json", CodeLang::jsFetch, R"~(await fetch("https://api.example.test/orders", {
  method: "POST",
  headers: {
    "Authorization": "Bearer t",
    "Content-Type": "application/json; charset=utf-8"
  },
  body: "{\n  \"name\": \"O'Neil\"\n}",
});)~"},
        {"json", CodeLang::nodeAxios, R"~(import axios from 'axios';

const res = await axios.request({
  method: 'post',
  url: 'https://api.example.test/orders',
  headers: {
    'Authorization': 'Bearer t',
    'Content-Type': 'application/json; charset=utf-8'
  },
  data: '{\n  "name": "O\'Neil"\n}',
});
console.log(res.status, res.data);)~"},
        {"json", CodeLang::python, R"~(import requests

url = "https://api.example.test/orders"
headers = {
    "Authorization": "Bearer t",
    "Content-Type": "application/json; charset=utf-8"
}

response = requests.request(
    "POST", url,
    headers=headers,
    data="""{
  "name": "O'Neil"
}""",
)
print(response.status_code, response.text))~"},
        {"json", CodeLang::php, R"~(<?php
$ch = curl_init();

curl_setopt_array($ch, [
  CURLOPT_URL => 'https://api.example.test/orders',
  CURLOPT_RETURNTRANSFER => true,
  CURLOPT_CUSTOMREQUEST => 'POST',
  CURLOPT_HTTPHEADER => [
    'Authorization: Bearer t',
    'Content-Type: application/json; charset=utf-8'
  ],
  CURLOPT_POSTFIELDS => '{
  "name": "O\'Neil"
}',
]);

$response = curl_exec($ch);
$status = curl_getinfo($ch, CURLINFO_HTTP_CODE);
curl_close($ch);

echo $status, "\n", $response;)~"},
        {"json", CodeLang::csharp, R"~(// .NET 6 or later (C# 10): the Program.cs of `dotnet new console`
using var client = new HttpClient();
using var request = new HttpRequestMessage(
    new HttpMethod("POST"),
    "https://api.example.test/orders");
request.Headers.TryAddWithoutValidation("Authorization", "Bearer t");
request.Content = new StringContent(
    "{\n  \"name\": \"O'Neil\"\n}",
    System.Text.Encoding.UTF8,
    "application/json");

var response = await client.SendAsync(request);
Console.WriteLine((int)response.StatusCode);
Console.WriteLine(await response.Content.ReadAsStringAsync());)~"},
        {"json", CodeLang::go, R"~(package main

import (
	"fmt"
	"io"
	"net/http"
	"strings"
)

func main() {
	body := strings.NewReader("{\n  \"name\": \"O'Neil\"\n}")
	req, err := http.NewRequest("POST", "https://api.example.test/orders", body)
	if err != nil {
		panic(err)
	}
	req.Header.Set("Authorization", "Bearer t")
	req.Header.Set("Content-Type", "application/json; charset=utf-8")

	res, err := http.DefaultClient.Do(req)
	if err != nil {
		panic(err)
	}
	defer res.Body.Close()
	data, _ := io.ReadAll(res.Body)
	fmt.Println(res.StatusCode)
	fmt.Println(string(data))
})~"},
        {"json", CodeLang::dartHttp, R"~(// Needs the http package: dart pub add http
import 'package:http/http.dart' as http;

void main() async {
  final res = await http.post(
    Uri.parse('https://api.example.test/orders'),
    headers: {
      'Authorization': 'Bearer t',
      'Content-Type': 'application/json; charset=utf-8'
    },
    body: '{\n  "name": "O\'Neil"\n}',
  );
  print(res.statusCode);
  print(res.body);
})~"},
        {"form", CodeLang::curl, R"~(curl -X POST 'https://api.example.test/upload' \
  -H 'X-Trace: 1' \
  --form 'title="say \"hi\""' \
  --form 'up load=@"C:\\dir\\a b.png"')~"},
        {"form", CodeLang::jsFetch, R"~(const form = new FormData();
form.append("title", "say \"hi\"");
form.append("up load", fileInput.files[0], "a b.png");

await fetch("https://api.example.test/upload", {
  method: "POST",
  headers: {
    "X-Trace": "1"
  },
  body: form,
});)~"},
        {"form", CodeLang::nodeAxios, R"~(import axios from 'axios';
import FormData from 'form-data';
import fs from 'fs';

const form = new FormData();
form.append('title', 'say "hi"');
form.append('up load', fs.createReadStream('C:\\dir\\a b.png'));

const res = await axios.request({
  method: 'post',
  url: 'https://api.example.test/upload',
  headers: {
    ...form.getHeaders(),
    'X-Trace': '1'
  },
  data: form,
});
console.log(res.status, res.data);)~"},
        {"form", CodeLang::python, R"~(import requests

url = "https://api.example.test/upload"
payload = {
    "title": "say \"hi\""
}
files = [
    ("up load", ("a b.png", open("C:\\dir\\a b.png", "rb"), "application/octet-stream"))
]
headers = {
    "X-Trace": "1"
}

response = requests.request(
    "POST", url,
    headers=headers,
    data=payload,
    files=files,
)
print(response.status_code, response.text))~"},
        {"form", CodeLang::php, R"~(<?php
$ch = curl_init();

curl_setopt_array($ch, [
  CURLOPT_URL => 'https://api.example.test/upload',
  CURLOPT_RETURNTRANSFER => true,
  CURLOPT_CUSTOMREQUEST => 'POST',
  CURLOPT_HTTPHEADER => [
    'X-Trace: 1'
  ],
  CURLOPT_POSTFIELDS => [
    'title' => 'say "hi"',
    'up load' => new CURLFile('C:\\dir\\a b.png', null, 'a b.png')
  ],
]);

$response = curl_exec($ch);
$status = curl_getinfo($ch, CURLINFO_HTTP_CODE);
curl_close($ch);

echo $status, "\n", $response;)~"},
        {"form", CodeLang::csharp, R"~(// .NET 6 or later (C# 10): the Program.cs of `dotnet new console`
using var client = new HttpClient();
using var request = new HttpRequestMessage(
    new HttpMethod("POST"),
    "https://api.example.test/upload");
request.Headers.TryAddWithoutValidation("X-Trace", "1");
var content = new MultipartFormDataContent();
content.Add(new StringContent("say \"hi\""), "title");
content.Add(new StreamContent(File.OpenRead("C:\\dir\\a b.png")), "up load", "a b.png");
request.Content = content;

var response = await client.SendAsync(request);
Console.WriteLine((int)response.StatusCode);
Console.WriteLine(await response.Content.ReadAsStringAsync());)~"},
        {"form", CodeLang::go, R"~(package main

import (
	"fmt"
	"io"
	"net/http"
	"bytes"
	"mime/multipart"
	"os"
)

func main() {
	body := &bytes.Buffer{}
	writer := multipart.NewWriter(body)
	writer.WriteField("title", "say \"hi\"")
	fileupload, _ := os.Open("C:\\dir\\a b.png")
	partupload, _ := writer.CreateFormFile("up load", "a b.png")
	io.Copy(partupload, fileupload)
	fileupload.Close()
	writer.Close()
	req, err := http.NewRequest("POST", "https://api.example.test/upload", body)
	if err != nil {
		panic(err)
	}
	req.Header.Set("X-Trace", "1")
	req.Header.Set("Content-Type", writer.FormDataContentType())

	res, err := http.DefaultClient.Do(req)
	if err != nil {
		panic(err)
	}
	defer res.Body.Close()
	data, _ := io.ReadAll(res.Body)
	fmt.Println(res.StatusCode)
	fmt.Println(string(data))
})~"},
        {"form", CodeLang::dartHttp, R"~(// Needs the http package: dart pub add http
import 'package:http/http.dart' as http;

void main() async {
  final req = http.MultipartRequest('POST', Uri.parse('https://api.example.test/upload'));
  req.headers['X-Trace'] = '1';
  req.fields['title'] = 'say "hi"';
  req.files.add(await http.MultipartFile.fromPath('up load', 'C:\\dir\\a b.png'));
  final res = await http.Response.fromStream(await req.send());
  print(res.statusCode);
  print(res.body);
})~"},
        {"emptyForm", CodeLang::curl, R"~(curl -X PUT 'https://x.test/')~"},
        {"emptyForm", CodeLang::jsFetch, R"~(const form = new FormData();

await fetch("https://x.test/", {
  method: "PUT",
  body: form,
});)~"},
        {"emptyForm", CodeLang::nodeAxios, R"~(import axios from 'axios';
import FormData from 'form-data';
import fs from 'fs';

const form = new FormData();

const res = await axios.request({
  method: 'put',
  url: 'https://x.test/',
  headers: {
    ...form.getHeaders(),
  },
  data: form,
});
console.log(res.status, res.data);)~"},
        {"emptyForm", CodeLang::python, R"~(import requests

url = "https://x.test/"
files = [

]

response = requests.request(
    "PUT", url,
    files=files,
)
print(response.status_code, response.text))~"},
        {"emptyForm", CodeLang::php, R"~(<?php
$ch = curl_init();

curl_setopt_array($ch, [
  CURLOPT_URL => 'https://x.test/',
  CURLOPT_RETURNTRANSFER => true,
  CURLOPT_CUSTOMREQUEST => 'PUT',
  CURLOPT_POSTFIELDS => [

  ],
]);

$response = curl_exec($ch);
$status = curl_getinfo($ch, CURLINFO_HTTP_CODE);
curl_close($ch);

echo $status, "\n", $response;)~"},
        {"emptyForm", CodeLang::csharp, R"~(// .NET 6 or later (C# 10): the Program.cs of `dotnet new console`
using var client = new HttpClient();
using var request = new HttpRequestMessage(
    new HttpMethod("PUT"),
    "https://x.test/");
var content = new MultipartFormDataContent();
request.Content = content;

var response = await client.SendAsync(request);
Console.WriteLine((int)response.StatusCode);
Console.WriteLine(await response.Content.ReadAsStringAsync());)~"},
        {"emptyForm", CodeLang::go, R"~(package main

import (
	"fmt"
	"io"
	"net/http"
	"bytes"
	"mime/multipart"
)

func main() {
	body := &bytes.Buffer{}
	writer := multipart.NewWriter(body)
	writer.Close()
	req, err := http.NewRequest("PUT", "https://x.test/", body)
	if err != nil {
		panic(err)
	}
	req.Header.Set("Content-Type", writer.FormDataContentType())

	res, err := http.DefaultClient.Do(req)
	if err != nil {
		panic(err)
	}
	defer res.Body.Close()
	data, _ := io.ReadAll(res.Body)
	fmt.Println(res.StatusCode)
	fmt.Println(string(data))
})~"},
        {"emptyForm", CodeLang::dartHttp, R"~(// Needs the http package: dart pub add http
import 'package:http/http.dart' as http;

void main() async {
  final req = http.MultipartRequest('PUT', Uri.parse('https://x.test/'));
  final res = await http.Response.fromStream(await req.send());
  print(res.statusCode);
  print(res.body);
})~"},
    };
    for (const CodegenGolden& c : cases) {
        const PreparedRequest request = codegenFixture(c.request);
        // generateCode returns a std::string, so this compares characters, not pointers. The
        // message names the failing row, for example `json / Go (net/http)`; the loop goes on, so
        // one run reports every row that differs.
        EXPECT_EQ(generateCode(c.lang, request), c.text) << c.request << " / " << codeLangLabel(c.lang);
    }
}

// Checks the helpers that several targets build on directly, so a failure here points to the cause
// of a string of broken goldens.
TEST(CodeGen, SharedRules) {
    // Inside single quotes the shell treats everything but the apostrophe as plain text. Each
    // apostrophe becomes `'\''`: close the quote, add an escaped apostrophe, open it again. The
    // backslash, the double quotes and the line break must come through untouched.
    EXPECT_EQ(codegen::_sqEsc("it's \\ \"x\"\n"), "it'\\''s \\ \"x\"\n");
    // The backslash is doubled, the quote gets a backslash and the line feed becomes `\n`, while
    // the tab and the carriage return pass through. The `\r` escapes checked in
    // HostileValuesStayInsideTheirLiterals are thus not the work of this helper alone.
    EXPECT_EQ(codegen::_dqEsc("a\\\"b\nc\td\r"), "a\\\\\\\"b\\nc\td\r");
    // Both separators count on every platform, since a path typed on Windows may be generated
    // elsewhere. A name without a separator is returned whole.
    EXPECT_EQ(codegen::_basename("C:\\dir\\a.png"), "a.png");
    EXPECT_EQ(codegen::_basename("/tmp/x/b c.txt"), "b c.txt");
    EXPECT_EQ(codegen::_basename("plain"), "plain");

    // A summary text never counts as a body; another Content-Type survives a form.
    PreparedRequest form = codegenFormRequest();
    // The second header differs from the fixture's in value and in the case of its name. It must
    // stay while the multipart one goes, so the filter cannot drop every Content-Type of a form by
    // name alone.
    form.headers.emplace_back("content-type", "text/plain");
    // The body here is `--x`, not empty, and the answer is still false, which keeps a target from
    // writing both a raw body and a form.
    EXPECT_FALSE(codegen::_hasBody(form));
    EXPECT_EQ(codegen::_hdrs(form), (codegen::HeaderList{{"X-Trace", "1"}, {"content-type", "text/plain"}}));
    PreparedRequest summary = codegenGetRequest();
    // No parts and no preview are set on this request, so the text itself is all there is to
    // recognise it as a summary rather than as something to send.
    summary.body = "[multipart/form-data, 10 bytes]";
    EXPECT_FALSE(codegen::_hasBody(summary));
    // Without parts a multipart Content-Type is an ordinary header.
    summary.headers = {{"Content-Type", "multipart/form-data; boundary=b"}};
    EXPECT_EQ(codegen::_hdrs(summary).size(), 1u);
}

// Looks for fragments, each covering a rule of one or more targets. Several requests are changed
// step by step and used again (`plain`, `put`, `files`), so the order of the statements matters.
TEST(CodeGen, TargetDetails) {
    // C#: the media type is the first content type up to its parameters; no content type at all.
    PreparedRequest plain = codegenJsonRequest();
    // This replaces the whole header list, Authorization included, which leaves the content type
    // as the one header.
    plain.headers = {{"Content-Type", "text/plain"}};
    EXPECT_NE(generateCode(CodeLang::csharp, plain).find("    System.Text.Encoding.UTF8,\n    \"text/plain\");"), std::string::npos);
    plain.headers.clear();
    // The `);` directly after the encoding shows that no media type argument is written when the
    // request names no content type.
    EXPECT_NE(generateCode(CodeLang::csharp, plain).find("    System.Text.Encoding.UTF8);\n"), std::string::npos);

    // Dart: the function map; a method it has no function for, or a body on get or head (which
    // take none), goes out as a plain request with that method and body.
    PreparedRequest put = codegenJsonRequest();
    put.method = "PUT";
    EXPECT_NE(generateCode(CodeLang::dartHttp, put).find("await http.put("), std::string::npos);
    // The body of the JSON fixture is still set here, and that is what moves GET and HEAD away
    // from their functions; the "get" golden, which has no body, does use `http.get`.
    for (const char* method : {"GET", "HEAD", "OPTIONS"}) {
        put.method = method;
        const std::string plainRequest = generateCode(CodeLang::dartHttp, put);
        EXPECT_EQ(plainRequest.find("await http.get("), std::string::npos) << plainRequest;
        EXPECT_EQ(plainRequest.find("await http.head("), std::string::npos) << plainRequest;
        EXPECT_NE(plainRequest.find("  final req = http.Request('" + std::string(method) + "', Uri.parse('"), std::string::npos)
            << plainRequest;
        // The line break and the two spaces in front tie the match to a statement of its own, so
        // the body cannot be found by chance inside another literal.
        EXPECT_NE(plainRequest.find("\n  req.body = '"), std::string::npos) << plainRequest;
        EXPECT_NE(plainRequest.find("  final res = await http.Response.fromStream(await req.send());"), std::string::npos);
    }
    // Without the body HEAD goes back to `http.head`. OPTIONS stays a plain request either way,
    // because it is the missing function that decides there, not the body.
    put.body.clear();
    put.method = "HEAD";
    EXPECT_NE(generateCode(CodeLang::dartHttp, put).find("await http.head("), std::string::npos);
    put.method = "OPTIONS";
    EXPECT_NE(generateCode(CodeLang::dartHttp, put).find("http.Request('OPTIONS'"), std::string::npos);

    // Python: a body beyond ASCII is sent as UTF-8, an ASCII one is written as it stands.
    PreparedRequest accented = codegenJsonRequest();
    // Python's http.client encodes a str body as Latin-1, where `é` is the single byte E9 and not
    // the UTF-8 pair C3 A9. Encoding in the snippet itself settles which bytes go out.
    accented.body = "{\"name\": \"caf\u00e9\"}";
    EXPECT_NE(generateCode(CodeLang::python, accented).find("\"\"\".encode(\"utf-8\"),"), std::string::npos);
    EXPECT_EQ(generateCode(CodeLang::python, codegenJsonRequest()).find(".encode("), std::string::npos);

    // Go: part ids from letters and digits, "X" when none; a repeated id gets a number so the
    // program still compiles; "os" only with a file to open.
    PreparedRequest files = codegenFormRequest();
    // The three names try the three ways to an identifier: `a-b` gives `ab`, the real `ab` is then
    // taken and becomes `ab_2`, and `--` has no letter or digit left and becomes `X`.
    files.parts = std::vector<MultipartPart>{{"a-b", true, "/f1"}, {"ab", true, "/f2"}, {"--", true, "/f3"}};
    const std::string go = generateCode(CodeLang::go, files);
    // Just the variable names are reduced; CreateFormFile still gets the part's real name `a-b`,
    // and `f1`, the last piece of `/f1`.
    EXPECT_NE(go.find("\tfileab, _ := os.Open(\"/f1\")\n\tpartab, _ := writer.CreateFormFile(\"a-b\", \"f1\")\n"
                      "\tio.Copy(partab, fileab)\n\tfileab.Close()"),
              std::string::npos);
    // Without the suffix, a second `fileab, _ :=` would declare no new variable, which Go rejects.
    EXPECT_NE(go.find("\tfileab_2, _ := os.Open(\"/f2\")"), std::string::npos);
    EXPECT_NE(go.find("\tfileX, _ := os.Open(\"/f3\")"), std::string::npos);
    files.parts = std::vector<MultipartPart>{{"t", false, "v"}};
    // Go refuses to compile an import that is not used, so a form of text parts must leave `os`
    // out.
    EXPECT_EQ(generateCode(CodeLang::go, files).find("\"os\""), std::string::npos);

    // Python: text parts alone go as file entries without a file name, or requests would send
    // them url-encoded; beside a file they stay in the payload.
    files.parts = std::vector<MultipartPart>{{"t", false, "v"}, {"u", false, "w"}};
    const std::string py = generateCode(CodeLang::python, files);
    EXPECT_NE(py.find("files = [\n    (\"t\", (None, \"v\")),\n    (\"u\", (None, \"w\"))\n]"), std::string::npos) << py;
    EXPECT_EQ(py.find("payload"), std::string::npos) << py;
    // One file added to the same two text parts switches them back to the payload, so the choice
    // depends on the form as a whole and not on the single part.
    files.parts->push_back({"f", true, "/f"});
    EXPECT_NE(generateCode(CodeLang::python, files).find("    data=payload,\n    files=files,"), std::string::npos);

    // HEAD: curl and PHP ask for the head alone instead of waiting for a body.
    PreparedRequest head = codegenGetRequest();
    head.method = "HEAD";
    // `-X HEAD` would change just the word in the request line, and curl would still wait for the
    // body that a Content-Length announces. `--head` tells it that none will come.
    EXPECT_EQ(generateCode(CodeLang::curl, head), "curl --head 'https://api.example.test/items?q=1'");
    const std::string php = generateCode(CodeLang::php, head);
    // CURLOPT_NOBODY makes libcurl send HEAD by itself, so the custom method is left out; set
    // alone, it would rename the request and still expect a body.
    EXPECT_NE(php.find("  CURLOPT_NOBODY => true,\n"), std::string::npos) << php;
    EXPECT_EQ(php.find("CURLOPT_CUSTOMREQUEST"), std::string::npos) << php;

    // The URL as the transport sends it: spaces and non-ASCII percent-encoded.
    PreparedRequest spaced = codegenGetRequest();
    // Each non-ASCII character becomes the escapes of its UTF-8 bytes: `é` is C3 A9, `ñ` is C3 B1
    // and the emoji is F0 9F 98 80. A space is `%20` in the path and in the query alike, not `+`,
    // while `?`, `&` and `=` keep their role as separators.
    spaced.url = "http://h.test/a b/caf\u00e9?q=caf\u00e9 \u00f1&e=\U0001F600";
    const std::string encoded = "http://h.test/a%20b/caf%C3%A9?q=caf%C3%A9%20%C3%B1&e=%F0%9F%98%80";
    // The encoded URL holds no quote, backslash or dollar sign, so no target has to escape it and
    // one search string fits them all.
    for (CodeLang lang : kCodeLangs) {
        const std::string text = generateCode(lang, spaced);
        EXPECT_NE(text.find(encoded), std::string::npos) << codeLangLabel(lang) << "\n" << text;
    }

    // A repeated header: kept as separate lines where the tool can send them, joined by ", "
    // where its headers are a map of one value per name.
    PreparedRequest dup = codegenGetRequest();
    // `X-Dup` and `x-dup` are one header, since HTTP ignores the case of names. Another header
    // stands between them, so a repeat must be found wherever it comes, not just next to the
    // first.
    dup.headers = {{"X-Dup", "one"}, {"X-Other", "a"}, {"x-dup", "two"}};
    EXPECT_NE(generateCode(CodeLang::curl, dup).find("-H 'X-Dup: one' \\\n  -H 'X-Other: a' \\\n  -H 'x-dup: two'"), std::string::npos);
    // The array stands in the place of the first occurrence and under its spelling; Node sends one
    // header line for each element.
    EXPECT_NE(generateCode(CodeLang::nodeAxios, dup).find("    'X-Dup': ['one', 'two'],\n    'X-Other': 'a'\n"), std::string::npos);
    // The repeat needs Add, as a second Set would replace `one` with `two`.
    EXPECT_NE(generateCode(CodeLang::go, dup).find("\treq.Header.Set(\"X-Dup\", \"one\")\n\treq.Header.Set(\"X-Other\", \"a\")\n"
                                                   "\treq.Header.Add(\"x-dup\", \"two\")"),
              std::string::npos);
    // In a map literal a repeated key would leave just the last value, so the values are joined
    // before the entry is written. The name keeps the spelling of its first occurrence here and in
    // the two checks below.
    EXPECT_NE(generateCode(CodeLang::jsFetch, dup).find("    \"X-Dup\": \"one, two\",\n    \"X-Other\": \"a\"\n"), std::string::npos);
    EXPECT_NE(generateCode(CodeLang::python, dup).find("    \"X-Dup\": \"one, two\",\n    \"X-Other\": \"a\"\n"), std::string::npos);
    EXPECT_NE(generateCode(CodeLang::dartHttp, dup).find("      'X-Dup': 'one, two',\n      'X-Other': 'a'\n"), std::string::npos);

    // fetch: each file part takes its own file of the input.
    PreparedRequest two = codegenFormRequest();
    // The text part in the middle shows that the index counts files, not parts: `b` is the third
    // part but takes `files[1]`.
    two.parts = std::vector<MultipartPart>{{"a", true, "/x/one.bin"}, {"t", false, "v"}, {"b", true, "/x/two.bin"}};
    const std::string fetch = generateCode(CodeLang::jsFetch, two);
    EXPECT_NE(fetch.find("form.append(\"a\", fileInput.files[0], \"one.bin\");\nform.append(\"t\", \"v\");\n"
                         "form.append(\"b\", fileInput.files[1], \"two.bin\");"),
              std::string::npos)
        << fetch;

    // curl: the login of Digest authentication, which no header carries.
    PreparedRequest digest = codegenGetRequest();
    // A Digest answer depends on a nonce from the server's challenge, so it cannot be written
    // ahead as a header; curl gets the login and works it out. The apostrophe in the password goes
    // through the shell quoting, from `p'w` to `p'\''w`.
    digest.digest = DigestLogin{"ana", "p'w"};
    EXPECT_EQ(generateCode(CodeLang::curl, digest),
              "curl -X GET 'https://api.example.test/items?q=1' \\\n  --digest -u 'ana:p'\\''w'");
}

// Values that would end their literal, run a command or be read as an escape stay data.
TEST(CodeGen, HostileValuesStayInsideTheirLiterals) {
    PreparedRequest r;
    // A plain method is written bare by curl, as in the `-X GET` of the goldens, while this one
    // must come out in quotes because `;` would end the command. Axios still writes it in lower
    // case as a whole.
    r.method = "GET;touch x";
    r.url = "https://h.test/a'b";
    r.headers = {{"X-Q", "it's \"q\" \\ $name"}};
    // The body combines what different languages react to: three quotes that would close a Python
    // string, `$name` that Dart and the shell would expand, `\x` that begins an escape, and a
    // quote at the very end, next to the closing delimiter.
    r.body = "a\"\"\"b\n$name\\x\"";
    // The fragments of a target are searched for one by one, so their order in the text is not
    // checked. A body that keeps its real line break, as in curl, Python and PHP, is split into
    // two entries.
    struct Case {
        CodeLang lang;
        std::vector<std::string> lines;
    } cases[] = {
        {CodeLang::curl,
         {"curl -X 'GET;touch x' 'https://h.test/a'\\''b' \\", "  -H 'X-Q: it'\\''s \"q\" \\ $name' \\",
          "  --data 'a\"\"\"b", "$name\\x\"'"}},
        {CodeLang::jsFetch,
         {"  method: \"GET;touch x\",", "    \"X-Q\": \"it's \\\"q\\\" \\\\ $name\"",
          "  body: \"a\\\"\\\"\\\"b\\n$name\\\\x\\\"\","}},
        {CodeLang::nodeAxios,
         {"  method: 'get;touch x',", "  url: 'https://h.test/a\\'b',", "    'X-Q': 'it\\'s \"q\" \\\\ $name'",
          "  data: 'a\"\"\"b\\n$name\\\\x\"',"}},
        {CodeLang::python,
         {"    \"GET;touch x\", url,", "    \"X-Q\": \"it's \\\"q\\\" \\\\ $name\"", "    data=\"\"\"a\\\"\\\"\"b",
          "$name\\\\x\\\"\"\"\","}},
        {CodeLang::php,
         {"  CURLOPT_URL => 'https://h.test/a\\'b',", "  CURLOPT_CUSTOMREQUEST => 'GET;touch x',",
          "    'X-Q: it\\'s \"q\" \\\\ $name'", "  CURLOPT_POSTFIELDS => 'a\"\"\"b", "$name\\\\x\"',"}},
        {CodeLang::csharp,
         {"    new HttpMethod(\"GET;touch x\"),", "request.Headers.TryAddWithoutValidation(\"X-Q\", \"it's \\\"q\\\" \\\\ $name\");",
          "    \"a\\\"\\\"\\\"b\\n$name\\\\x\\\"\","}},
        {CodeLang::go,
         {"\tbody := strings.NewReader(\"a\\\"\\\"\\\"b\\n$name\\\\x\\\"\")",
          "\treq, err := http.NewRequest(\"GET;touch x\", \"https://h.test/a'b\", body)"}},
        {CodeLang::dartHttp,
         {"final req = http.Request('GET;touch x', Uri.parse('https://h.test/a\\'b'));",
          "req.headers['X-Q'] = 'it\\'s \"q\" \\\\ \\$name';", "req.body = 'a\"\"\"b\\n\\$name\\\\x\"';"}},
    };
    // Python shows the finest case. In `a"""b` the first two quotes get a backslash and the third
    // stays bare, which is enough to leave no run of three, and the last quote of the body is
    // escaped so that it cannot join the closing `"""`. Dart alone writes `\$name`, because its
    // single-quoted strings interpolate; those of PHP and JavaScript do not.
    for (const Case& c : cases) {
        const std::string text = generateCode(c.lang, r);
        for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << codeLangLabel(c.lang) << "\n" << line << "\n---\n" << text;
    }

    // Carriage returns and other control characters are escapes in every double-quoted literal.
    PreparedRequest cr = codegenJsonRequest();
    // This body has a carriage return, a line feed and a control character, to be written in the
    // form each language knows.
    cr.body = "a\r\nb\x01";
    // The line feed stays a real line break in the triple-quoted string, but the carriage return
    // has to be an escape: Python reads a CR LF pair in its source as a plain line feed, and the
    // `\r` would be lost.
    EXPECT_NE(generateCode(CodeLang::python, cr).find("data=\"\"\"a\\r\nb\\x01\"\"\","), std::string::npos);
    EXPECT_NE(generateCode(CodeLang::jsFetch, cr).find("body: \"a\\r\\nb\\u0001\","), std::string::npos);
    EXPECT_NE(generateCode(CodeLang::go, cr).find("strings.NewReader(\"a\\r\\nb\\x01\")"), std::string::npos);
    EXPECT_NE(generateCode(CodeLang::dartHttp, cr).find("body: 'a\\r\\nb\\x01',"), std::string::npos);
    // Go wants UTF-8 source: a stray byte is written as its escape, real characters as they are.
    cr.body = "\xff\xc3\xa9";
    // The byte FF cannot occur in UTF-8, so it becomes the four characters `\xff`. The pair C3 A9
    // after it is a valid `é` and stays as two raw bytes.
    EXPECT_NE(generateCode(CodeLang::go, cr).find("strings.NewReader(\"\\xff\xc3\xa9\")"), std::string::npos);
    // A body starting with @ is sent as text, never read from a file by curl.
    cr.body = "@/etc/passwd";
    // `--data` takes a leading `@` as the name of a file to read, and `--data-raw` does not. The
    // goldens keep the plain `--data` for a body that begins otherwise.
    EXPECT_NE(generateCode(CodeLang::curl, cr).find("--data-raw '@/etc/passwd'"), std::string::npos);
}

// What "Copy cURL" gives is read back by the curl importer as the same request.
TEST(CodeGen, CurlTextImportsAsTheSameRequest) {
    std::vector<PreparedRequest> requests{codegenGetRequest(), codegenJsonRequest()};
    // A request with something to quote in every field: an apostrophe and a space in the URL, and
    // quotes, a backslash, `$HOME` and backticks in the header or the body. The text has to pass
    // through shell quoting and back without a changed character.
    PreparedRequest odd = codegenJsonRequest();
    odd.method = "PATCH";
    odd.url = "https://api.example.test/it's?a=b c";
    odd.headers.emplace_back("X-Quote", "say \"it's\" \\ $HOME");
    odd.body = "line 1\nit's \"q\" \\ $HOME `id`";
    requests.push_back(odd);
    PreparedRequest form = codegenFormRequest();
    // A text part is used alone because the loop below compares the `value` of each row, which is
    // where its content is read back.
    form.parts = std::vector<MultipartPart>{{"title", false, "say \"hi\" \\ o'k"}};
    requests.push_back(form);
    for (const PreparedRequest& sent : requests) {
        const std::string text = generateCode(CodeLang::curl, sent);
        const auto back = parseCurl(text);
        // This must stop the test, as the result is dereferenced right after.
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(back->method, sent.method) << text;
        // The URL as it goes on the wire.
        EXPECT_EQ(back->url, HttpService::wireUrl(sent.url)) << text;
        std::vector<std::pair<std::string, std::string>> headers;
        for (const auto& h : back->headers) headers.emplace_back(h.key, h.value);
        // Compared with the filtered headers rather than `sent.headers`, since the curl text
        // leaves out the multipart Content-Type of a form. The importer may not add one of its own
        // either, and order and spelling must match.
        EXPECT_EQ(headers, codegen::_hdrs(sent)) << text;
        if (sent.parts) {
            // The rows are read by index below, so a shorter list has to end the test here.
            ASSERT_EQ(back->body.formdata.size(), sent.parts->size()) << text;
            for (size_t i = 0; i < sent.parts->size(); ++i) {
                EXPECT_EQ(back->body.formdata[i].key, (*sent.parts)[i].name);
                EXPECT_EQ(back->body.formdata[i].value, (*sent.parts)[i].value);
            }
        } else {
            // For the GET request both sides are empty, which shows that the importer makes up no
            // body.
            EXPECT_EQ(back->body.raw, sent.body) << text;
        }
    }
}

// The full path of a program found on the PATH, or an empty string when there is none, which the
// tests below use to skip themselves.
QString codegenTool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

// A method that is no plain word reaches no shell: the command runs one curl and nothing else.
TEST(CodeGen, CurlMethodIsNeverRunAsACommand) {
    const QString bash = codegenTool("bash");
    if (bash.isEmpty() || codegenTool("curl").isEmpty()) GTEST_SKIP() << "curl or bash not installed";
    // Gives curl a local address to talk to, so the command needs no network.
    test::EchoServer echo;
    ASSERT_TRUE(echo.start());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each method tries another piece of shell syntax: a command separator, a background job, both
    // forms of command substitution, and an apostrophe meant to close the quoting before a pipe.
    for (const char* method : {"GET;touch x", "GET&touch x", "GET$(touch x)", "GET`touch x`", "GET'|touch x"}) {
        PreparedRequest r;
        r.method = method;
        r.url = echo.url("/anything");
        QFile snippet(dir.filePath("method.sh"));
        // One script file serves all the methods, so the text of the round before has to be cut
        // off first.
        ASSERT_TRUE(snippet.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The options can simply be appended because the generated text does not end with a line
        // break; after one they would be a command of their own.
        snippet.write(QByteArray::fromStdString(generateCode(CodeLang::curl, r) + " --silent --output /dev/null\n"));
        // QFile buffers what it writes, and closing puts the whole script on disk before bash
        // opens it.
        snippet.close();
        QProcess p;
        // `touch x` names a relative path, so a command that did run would leave its file in this
        // folder, where the checks below look.
        p.setWorkingDirectory(dir.path());
        p.start(bash, {snippet.fileName()});
        // The exit code is not checked, as such a method need not succeed as a request; the test
        // is about what else the line ran. The folder is not emptied between rounds, so a file
        // left by one method also fails the ones after it.
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_FALSE(QFile::exists(dir.filePath("x"))) << method;
        // With a substitution cut apart at the wrong place, the closing backtick or bracket could
        // end up as part of the file name, so those two names are looked for as well.
        EXPECT_FALSE(QFile::exists(dir.filePath("x`"))) << method;
        EXPECT_FALSE(QFile::exists(dir.filePath("x)"))) << method;
    }
}


// The line typed into the terminal: bash hands curl exactly the request's words, whatever they
// hold, and the line starts with a space.
TEST(CodeGen, TerminalCurlLineIsQuotedWordForWord) {
    const QString bash = codegenTool("bash");
    if (bash.isEmpty()) GTEST_SKIP() << "bash is not installed";
    // Every field holds something that bash would act on or a terminal would take as a key:
    // separators, substitutions, quotes, a tab, control characters and line breaks.
    PreparedRequest r;
    r.method = "GET;touch /tmp/codegen-x";
    r.url = "https://x.test/a?b=$(id)&c=`id`";
    r.headers = {{"X-Quote", "it's \\ \"q\""}, {"X-Ctl", std::string("a\tb\x01c\x7f") + "\n$HOME"}};
    r.body = "{\"k\": \"v\r\n\"}";
    const std::string line = terminalCurlCommand(r);
    // Searching backwards from position 0 makes this a test of the beginning of the line. The
    // `$'...'` form lets control characters be written as escapes, and a quoted command name is
    // not subject to alias expansion.
    EXPECT_EQ(line.rfind(" $'curl'", 0), 0u) << line;
    // A terminal takes a raw line feed or carriage return as the Enter key and would run half a
    // command, so those in the header and in the body must be written as escapes.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    QProcess p;
    // A shell function named `curl` takes the place of the program and prints its arguments, which
    // is why bash is the one tool this test needs. Each word ends with a NUL, the one byte an
    // argument cannot contain; line breaks would not do, as the values hold some.
    p.start(bash, {"-c", QString::fromStdString("curl() { printf '%s\\0' \"$@\"; };" + line)});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray out = p.readAllStandardOutput();
    std::vector<std::string> words;
    for (const QByteArray& w : out.split('\0')) words.push_back(w.toStdString());
    // The output ends with a NUL, so splitting gives one empty piece more than there are words.
    // Just that piece is removed, and an empty argument in last place would still be seen.
    if (!words.empty() && words.back().empty()) words.pop_back();
    // The full argument list, in order. The body goes with `--data-raw` here although it does not
    // begin with `@`, unlike the `--data` of the snippet text.
    const std::vector<std::string> expected{"-X", r.method, r.url, "-H", "X-Quote: it's \\ \"q\"",
                                            "-H", "X-Ctl: " + r.headers[1].second, "--data-raw", r.body};
    EXPECT_EQ(words, expected);
}

}  // namespace
}  // namespace tolvex
