// The code generator: golden text of every target for the ordinary shapes of a request, the
// escapes that keep hostile values inside their literals, the curl text read back by the curl
// importer, and the snippets run by the real tools against a loopback echo server.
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
#include "services/import/curl_import.h"
#include "support/echo_server.h"
#include "support/peer_process.h"

namespace tolvex {
namespace {

PreparedRequest codegenGetRequest() {
    PreparedRequest r;
    r.method = "GET";
    r.url = "https://api.example.test/items?q=1";
    return r;
}

PreparedRequest codegenJsonRequest() {
    PreparedRequest r;
    r.method = "POST";
    r.url = "https://api.example.test/orders";
    r.headers = {{"Authorization", "Bearer t"}, {"Content-Type", "application/json; charset=utf-8"}};
    r.body = "{\n  \"name\": \"O'Neil\"\n}";
    r.bodyPreview = r.body;
    return r;
}

PreparedRequest codegenFormRequest() {
    PreparedRequest r;
    r.method = "POST";
    r.url = "https://api.example.test/upload";
    r.headers = {{"Content-Type", "multipart/form-data; boundary=x"}, {"X-Trace", "1"}};
    r.body = "--x";
    r.bodyPreview = "[multipart/form-data, 3 bytes]";
    r.parts = std::vector<MultipartPart>{{"title", false, "say \"hi\""}, {"up load", true, "C:\\dir\\a b.png"}};
    return r;
}

// Every row disabled: the parts are there, empty.
PreparedRequest codegenEmptyFormRequest() {
    PreparedRequest r;
    r.method = "PUT";
    r.url = "https://x.test/";
    r.headers = {{"Content-Type", "multipart/form-data; boundary=x"}};
    r.parts = std::vector<MultipartPart>{};
    return r;
}

PreparedRequest codegenFixture(const std::string& name) {
    if (name == "get") return codegenGetRequest();
    if (name == "json") return codegenJsonRequest();
    if (name == "form") return codegenFormRequest();
    return codegenEmptyFormRequest();
}

struct CodegenGolden {
    const char* request;
    CodeLang lang;
    const char* text;
};

TEST(CodeGen, TargetsInOrderWithTheirLabels) {
    std::vector<std::string> labels;
    for (CodeLang lang : kCodeLangs) labels.emplace_back(codeLangLabel(lang));
    EXPECT_EQ(labels, (std::vector<std::string>{"cURL", "JavaScript (fetch)", "Node.js (axios)", "Python (requests)",
                                                "PHP (cURL)", "C# (HttpClient)", "Go (net/http)", "Dart (http)"}));
}

TEST(CodeGen, GoldenTextOfEveryTarget) {
    const CodegenGolden cases[] = {
        {"get", CodeLang::curl, R"~(curl -X GET 'https://api.example.test/items?q=1')~"},
        {"get", CodeLang::jsFetch, R"~(await fetch("https://api.example.test/items?q=1", {
  method: "GET",
});)~"},
        {"get", CodeLang::nodeAxios, R"~(const axios = require('axios');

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
        {"get", CodeLang::csharp, R"~(using var client = new HttpClient();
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
        {"get", CodeLang::dartHttp, R"~(import 'package:http/http.dart' as http;

final res = await http.get(
  Uri.parse('https://api.example.test/items?q=1'),
);
print(res.statusCode);
print(res.body);)~"},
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
        {"json", CodeLang::nodeAxios, R"~(const axios = require('axios');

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
        {"json", CodeLang::csharp, R"~(using var client = new HttpClient();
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
        {"json", CodeLang::dartHttp, R"~(import 'package:http/http.dart' as http;

final res = await http.post(
  Uri.parse('https://api.example.test/orders'),
  headers: {
    'Authorization': 'Bearer t',
    'Content-Type': 'application/json; charset=utf-8'
  },
  body: '{\n  "name": "O\'Neil"\n}',
);
print(res.statusCode);
print(res.body);)~"},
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
        {"form", CodeLang::nodeAxios, R"~(const axios = require('axios');
const FormData = require('form-data');
const fs = require('fs');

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
        {"form", CodeLang::csharp, R"~(using var client = new HttpClient();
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
        {"form", CodeLang::dartHttp, R"~(import 'package:http/http.dart' as http;

final req = http.MultipartRequest('POST', Uri.parse('https://api.example.test/upload'));
req.headers['X-Trace'] = '1';
req.fields['title'] = 'say "hi"';
req.files.add(await http.MultipartFile.fromPath('up load', 'C:\\dir\\a b.png'));
final res = await http.Response.fromStream(await req.send());
print(res.statusCode);
print(res.body);)~"},
        {"emptyForm", CodeLang::curl, R"~(curl -X PUT 'https://x.test/')~"},
        {"emptyForm", CodeLang::jsFetch, R"~(const form = new FormData();

await fetch("https://x.test/", {
  method: "PUT",
  body: form,
});)~"},
        {"emptyForm", CodeLang::nodeAxios, R"~(const axios = require('axios');
const FormData = require('form-data');
const fs = require('fs');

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
        {"emptyForm", CodeLang::csharp, R"~(using var client = new HttpClient();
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
        {"emptyForm", CodeLang::dartHttp, R"~(import 'package:http/http.dart' as http;

final req = http.MultipartRequest('PUT', Uri.parse('https://x.test/'));
final res = await http.Response.fromStream(await req.send());
print(res.statusCode);
print(res.body);)~"},
    };
    for (const CodegenGolden& c : cases) {
        const PreparedRequest request = codegenFixture(c.request);
        EXPECT_EQ(generateCode(c.lang, request), c.text) << c.request << " / " << codeLangLabel(c.lang);
    }
}

TEST(CodeGen, SharedRules) {
    EXPECT_EQ(codegen::_sqEsc("it's \\ \"x\"\n"), "it'\\''s \\ \"x\"\n");
    EXPECT_EQ(codegen::_dqEsc("a\\\"b\nc\td\r"), "a\\\\\\\"b\\nc\td\r");
    EXPECT_EQ(codegen::_basename("C:\\dir\\a.png"), "a.png");
    EXPECT_EQ(codegen::_basename("/tmp/x/b c.txt"), "b c.txt");
    EXPECT_EQ(codegen::_basename("plain"), "plain");

    // A summary text never counts as a body; another Content-Type survives a form.
    PreparedRequest form = codegenFormRequest();
    form.headers.emplace_back("content-type", "text/plain");
    EXPECT_FALSE(codegen::_hasBody(form));
    EXPECT_EQ(codegen::_hdrs(form), (codegen::HeaderList{{"X-Trace", "1"}, {"content-type", "text/plain"}}));
    PreparedRequest summary = codegenGetRequest();
    summary.body = "[multipart/form-data, 10 bytes]";
    EXPECT_FALSE(codegen::_hasBody(summary));
    // Without parts a multipart Content-Type is an ordinary header.
    summary.headers = {{"Content-Type", "multipart/form-data; boundary=b"}};
    EXPECT_EQ(codegen::_hdrs(summary).size(), 1u);
}

TEST(CodeGen, TargetDetails) {
    // C#: the media type is the first content type up to its parameters; no content type at all.
    PreparedRequest plain = codegenJsonRequest();
    plain.headers = {{"Content-Type", "text/plain"}};
    EXPECT_NE(generateCode(CodeLang::csharp, plain).find("    System.Text.Encoding.UTF8,\n    \"text/plain\");"), std::string::npos);
    plain.headers.clear();
    EXPECT_NE(generateCode(CodeLang::csharp, plain).find("    System.Text.Encoding.UTF8);\n"), std::string::npos);

    // Dart: the function map, and no body for GET.
    PreparedRequest put = codegenJsonRequest();
    put.method = "PUT";
    EXPECT_NE(generateCode(CodeLang::dartHttp, put).find("await http.put("), std::string::npos);
    put.method = "GET";
    EXPECT_EQ(generateCode(CodeLang::dartHttp, put).find("body:"), std::string::npos);
    // http.get takes no body: a HEAD or OPTIONS with one goes out as a plain request.
    put.method = "OPTIONS";
    const std::string options = generateCode(CodeLang::dartHttp, put);
    EXPECT_EQ(options.find("http.get("), std::string::npos) << options;
    EXPECT_NE(options.find("final req = http.Request('OPTIONS', Uri.parse('"), std::string::npos) << options;
    EXPECT_NE(options.find("\nreq.body = '"), std::string::npos) << options;
    EXPECT_NE(options.find("final res = await http.Response.fromStream(await req.send());"), std::string::npos);
    put.body.clear();
    EXPECT_NE(generateCode(CodeLang::dartHttp, put).find("await http.get("), std::string::npos);

    // Python: a body beyond ASCII is sent as UTF-8, an ASCII one is written as it stands.
    PreparedRequest accented = codegenJsonRequest();
    accented.body = "{\"name\": \"caf\u00e9\"}";
    EXPECT_NE(generateCode(CodeLang::python, accented).find("\"\"\".encode(\"utf-8\"),"), std::string::npos);
    EXPECT_EQ(generateCode(CodeLang::python, codegenJsonRequest()).find(".encode("), std::string::npos);

    // Go: part ids from letters and digits, "X" when none; a repeated id gets a number so the
    // program still compiles; "os" only with a file to open.
    PreparedRequest files = codegenFormRequest();
    files.parts = std::vector<MultipartPart>{{"a-b", true, "/f1"}, {"ab", true, "/f2"}, {"--", true, "/f3"}};
    const std::string go = generateCode(CodeLang::go, files);
    EXPECT_NE(go.find("\tfileab, _ := os.Open(\"/f1\")\n\tpartab, _ := writer.CreateFormFile(\"a-b\", \"f1\")\n"
                      "\tio.Copy(partab, fileab)\n\tfileab.Close()"),
              std::string::npos);
    EXPECT_NE(go.find("\tfileab_2, _ := os.Open(\"/f2\")"), std::string::npos);
    EXPECT_NE(go.find("\tfileX, _ := os.Open(\"/f3\")"), std::string::npos);
    files.parts = std::vector<MultipartPart>{{"t", false, "v"}};
    EXPECT_EQ(generateCode(CodeLang::go, files).find("\"os\""), std::string::npos);

    // Python: text parts only still write an (empty) files list.
    const std::string py = generateCode(CodeLang::python, files);
    EXPECT_NE(py.find("payload = {\n    \"t\": \"v\"\n}\nfiles = [\n\n]"), std::string::npos);
    EXPECT_NE(py.find("    data=payload,\n    files=files,"), std::string::npos);

    // curl: the login of Digest authentication, which no header carries.
    PreparedRequest digest = codegenGetRequest();
    digest.digest = DigestLogin{"ana", "p'w"};
    EXPECT_EQ(generateCode(CodeLang::curl, digest),
              "curl -X GET 'https://api.example.test/items?q=1' \\\n  --digest -u 'ana:p'\\''w'");
}

// Values that would end their literal, run a command or be read as an escape stay data.
TEST(CodeGen, HostileValuesStayInsideTheirLiterals) {
    PreparedRequest r;
    r.method = "GET;touch x";
    r.url = "https://h.test/a'b";
    r.headers = {{"X-Q", "it's \"q\" \\ $name"}};
    r.body = "a\"\"\"b\n$name\\x\"";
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
    for (const Case& c : cases) {
        const std::string text = generateCode(c.lang, r);
        for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << codeLangLabel(c.lang) << "\n" << line << "\n---\n" << text;
    }

    // Carriage returns and other control characters are escapes in every double-quoted literal.
    PreparedRequest cr = codegenJsonRequest();
    cr.body = "a\r\nb\x01";
    EXPECT_NE(generateCode(CodeLang::python, cr).find("data=\"\"\"a\\r\nb\\x01\"\"\","), std::string::npos);
    EXPECT_NE(generateCode(CodeLang::jsFetch, cr).find("body: \"a\\r\\nb\\u0001\","), std::string::npos);
    EXPECT_NE(generateCode(CodeLang::go, cr).find("strings.NewReader(\"a\\r\\nb\\x01\")"), std::string::npos);
    EXPECT_NE(generateCode(CodeLang::dartHttp, cr).find("body: 'a\\r\\nb\\x01',"), std::string::npos);
    // Go wants UTF-8 source: a stray byte is written as its escape, real characters as they are.
    cr.body = "\xff\xc3\xa9";
    EXPECT_NE(generateCode(CodeLang::go, cr).find("strings.NewReader(\"\\xff\xc3\xa9\")"), std::string::npos);
    // A body starting with @ is sent as text, never read from a file by curl.
    cr.body = "@/etc/passwd";
    EXPECT_NE(generateCode(CodeLang::curl, cr).find("--data-raw '@/etc/passwd'"), std::string::npos);
}

// What "Copy cURL" gives is read back by the curl importer as the same request.
TEST(CodeGen, CurlTextImportsAsTheSameRequest) {
    std::vector<PreparedRequest> requests{codegenGetRequest(), codegenJsonRequest()};
    PreparedRequest odd = codegenJsonRequest();
    odd.method = "PATCH";
    odd.url = "https://api.example.test/it's?a=b c";
    odd.headers.emplace_back("X-Quote", "say \"it's\" \\ $HOME");
    odd.body = "line 1\nit's \"q\" \\ $HOME `id`";
    requests.push_back(odd);
    PreparedRequest form = codegenFormRequest();
    form.parts = std::vector<MultipartPart>{{"title", false, "say \"hi\" \\ o'k"}};
    requests.push_back(form);
    for (const PreparedRequest& sent : requests) {
        const std::string text = generateCode(CodeLang::curl, sent);
        const auto back = parseCurl(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(back->method, sent.method) << text;
        EXPECT_EQ(back->url, sent.url) << text;
        std::vector<std::pair<std::string, std::string>> headers;
        for (const auto& h : back->headers) headers.emplace_back(h.key, h.value);
        EXPECT_EQ(headers, codegen::_hdrs(sent)) << text;
        if (sent.parts) {
            ASSERT_EQ(back->body.formdata.size(), sent.parts->size()) << text;
            for (size_t i = 0; i < sent.parts->size(); ++i) {
                EXPECT_EQ(back->body.formdata[i].key, (*sent.parts)[i].name);
                EXPECT_EQ(back->body.formdata[i].value, (*sent.parts)[i].value);
            }
        } else {
            EXPECT_EQ(back->body.raw, sent.body) << text;
        }
    }
}

// Each runnable target's snippet, wrapped where the fragment needs it, run by its own tool.
struct CodegenRunner {
    CodeLang lang;
    const char* fileName;
    // The program and its arguments for the snippet file; empty when the tool is missing.
    std::function<QStringList(const QString& file)> command;
    // The snippet made a program: top-level await, a file input for the browser's FormData.
    std::function<std::string(const std::string& snippet)> wrap;
};

QString codegenTool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

// Whether node resolves a package from the test peers.
bool codegenNodeHas(const QString& node, const char* module) {
    if (node.isEmpty()) return false;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NODE_PATH", test::peersDir() + "/node_modules");
    p.setProcessEnvironment(env);
    p.start(node, {"-e", QString("require('%1')").arg(module)});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

CodegenRunner codegenRunner(CodeLang lang) {
    auto same = [](const std::string& s) { return s; };
    switch (lang) {
        case CodeLang::curl:
            return {lang, "snippet.sh",
                    [](const QString& f) {
                        const QString bash = codegenTool("bash");
                        return codegenTool("curl").isEmpty() || bash.isEmpty() ? QStringList{} : QStringList{bash, f};
                    },
                    [](const std::string& s) { return "set -e\n" + s + " --silent --show-error --fail-with-body\n"; }};
        case CodeLang::jsFetch:
            return {lang, "snippet.mjs",
                    [](const QString& f) {
                        const QString node = codegenTool("node");
                        return node.isEmpty() ? QStringList{} : QStringList{node, f};
                    },
                    [](const std::string& s) {
                        return "import fs from 'fs';\n"
                               "const fileInput = { get files() { return [new Blob([fs.readFileSync(process.env.CODEGEN_FILE)])]; } };\n" +
                               s + "\n";
                    }};
        case CodeLang::nodeAxios:
            return {lang, "snippet.cjs",
                    [](const QString& f) {
                        const QString node = codegenTool("node");
                        if (!codegenNodeHas(node, "axios") || !codegenNodeHas(node, "form-data")) return QStringList{};
                        return QStringList{node, f};
                    },
                    [](const std::string& s) {
                        return "(async () => {\n" + s + "\n})().catch((e) => { console.error(String(e)); process.exit(1); });\n";
                    }};
        case CodeLang::python:
            return {lang, "snippet.py",
                    [](const QString& f) {
                        const QString python = test::pythonWithModule("requests");
                        return python.isEmpty() ? QStringList{} : QStringList{python, f};
                    },
                    same};
        case CodeLang::php:
            return {lang, "snippet.php",
                    [](const QString& f) {
                        const QString php = codegenTool("php");
                        if (php.isEmpty()) return QStringList{};
                        QProcess probe;
                        probe.start(php, {"-r", "exit(function_exists('curl_init') ? 0 : 1);"});
                        if (!probe.waitForFinished(60000) || probe.exitCode() != 0) return QStringList{};
                        return QStringList{php, f};
                    },
                    same};
        case CodeLang::go:
            return {lang, "snippet.go",
                    [](const QString& f) {
                        const QString go = codegenTool("go");
                        return go.isEmpty() ? QStringList{} : QStringList{go, "run", f};
                    },
                    same};
        default: return {lang, "", [](const QString&) { return QStringList{}; }, same};
    }
}

class CodeGenOracle : public ::testing::TestWithParam<CodeLang> {
protected:
    void SetUp() override {
        runner_ = codegenRunner(GetParam());
        ASSERT_TRUE(dir_.isValid());
        if (runner_.command(dir_.filePath(runner_.fileName)).isEmpty())
            GTEST_SKIP() << "no toolchain for " << codeLangLabel(GetParam()) << " on this machine";
        ASSERT_TRUE(echo_.start());
    }

    // Runs the snippet of the request; the echo server's record of what arrived, or a failure.
    std::optional<test::EchoServer::Seen> run(const PreparedRequest& request, std::string* output = nullptr) {
        echo_.clear();
        const QString file = dir_.filePath(runner_.fileName);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) return std::nullopt;
        out.write(QByteArray::fromStdString(runner_.wrap(generateCode(GetParam(), request))));
        out.close();
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NODE_PATH", test::peersDir() + "/node_modules");
        env.insert("CODEGEN_FILE", QString::fromStdString(uploadPath()));
        env.insert("GOCACHE", goCache().isEmpty() ? dir_.filePath("gocache") : goCache());
        env.insert("GOFLAGS", "-mod=mod");
        env.insert("GO111MODULE", "off");
        env.insert("GOPATH", dir_.filePath("gopath"));
        env.insert("HOME", dir_.path());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList command = runner_.command(file);
        p.start(command.front(), command.mid(1));
        // A compile (go run) on a loaded machine takes a while; a hang is still told from a run.
        const bool finished = p.waitForFinished(240000);
        const std::string said = p.readAll().toStdString();
        if (output) *output = said;
        EXPECT_TRUE(finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            << codeLangLabel(GetParam()) << " failed:\n" << said << "\n--- snippet:\n" << generateCode(GetParam(), request);
        const auto seen = echo_.seen();
        if (seen.empty()) return std::nullopt;
        return seen.back();
    }

    // The build cache of go run, shared by the cases of one run so Go compiles its library once.
    static QString goCache() {
        static QTemporaryDir cache;
        return cache.isValid() ? cache.path() : QString();
    }

    std::string uploadPath() const { return dir_.filePath("up load.txt").toStdString(); }

    static std::string header(const test::EchoServer::Seen& seen, const std::string& name) {
        for (const auto& [k, v] : seen.headers)
            if (equalsIgnoreCaseAscii(k, name)) return v;
        return "<missing>";
    }

    PreparedRequest textRequest(const std::string& method, const std::string& contentType, const std::string& body) {
        PreparedRequest r;
        r.method = method;
        r.url = echo_.url("/anything?q=1");
        r.headers = {{"X-Codegen", "it's \"q\" \\ $name"}, {"Content-Type", contentType}};
        r.body = body;
        r.bodyPreview = body;
        return r;
    }

    CodegenRunner runner_;
    QTemporaryDir dir_;
    test::EchoServer echo_;
};

TEST_P(CodeGenOracle, TextBodiesArriveAsWritten) {
    struct Case {
        const char* what;
        const char* method;
        const char* contentType;
        std::string body;
    } cases[] = {
        {"json", "POST", "application/json", "{\n  \"name\": \"O'Neil\",\n  \"n\": 1\n}"},
        {"url-encoded rows", "PUT", "application/x-www-form-urlencoded", "a=1&b=x%20y&c=%22q%22"},
        {"quotes, backslashes and interpolation", "PATCH", "text/plain",
         "say \"hi\" 'there' \\n \\ \"\"\" $name ${x} `id` %s\nend\""},
        {"text beyond Latin-1, as UTF-8", "POST", "application/json", "{\"name\": \"caf\u00e9 \u2615 \u03a9\"}"},
    };
    for (const Case& c : cases) {
        const auto seen = run(textRequest(c.method, c.contentType, c.body));
        ASSERT_TRUE(seen.has_value()) << c.what;
        EXPECT_EQ(seen->method, c.method) << c.what;
        EXPECT_EQ(seen->target, "/anything?q=1") << c.what;
        EXPECT_EQ(header(*seen, "X-Codegen"), "it's \"q\" \\ $name") << c.what;
        EXPECT_TRUE(header(*seen, "Content-Type").starts_with(c.contentType)) << c.what << ": " << header(*seen, "Content-Type");
        EXPECT_EQ(seen->body, c.body) << c.what;
    }
}

TEST_P(CodeGenOracle, FormDataWithAFilePart) {
    QFile upload(QString::fromStdString(uploadPath()));
    ASSERT_TRUE(upload.open(QIODevice::WriteOnly));
    upload.write("file bytes 'here'\n");
    upload.close();
    PreparedRequest r;
    r.method = "POST";
    r.url = echo_.url("/upload");
    r.headers = {{"Content-Type", "multipart/form-data; boundary=not-this-one"}, {"X-Codegen", "1"}};
    r.body = "--not-this-one";
    r.bodyPreview = "[multipart/form-data, 14 bytes]";
    r.parts = std::vector<MultipartPart>{{"title", false, "say \"hi\""}, {"doc", true, uploadPath()}};
    const auto seen = run(r);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->method, "POST");
    EXPECT_EQ(header(*seen, "X-Codegen"), "1");
    const std::string type = header(*seen, "Content-Type");
    EXPECT_TRUE(type.starts_with("multipart/form-data")) << type;
    EXPECT_EQ(type.find("not-this-one"), std::string::npos) << type;
    std::map<std::string, test::EchoServer::Seen::Part> parts;
    for (const auto& part : seen->parts) parts[part.name] = part;
    ASSERT_EQ(parts.size(), 2u);
    // The file name only: never the local path it was read from.
    EXPECT_EQ(parts["doc"].fileName, "up load.txt");
    EXPECT_EQ(parts["doc"].content, "file bytes 'here'\n");
    EXPECT_EQ(parts["title"].fileName, "");
    EXPECT_EQ(parts["title"].content, "say \"hi\"");
}

std::string codegenOracleName(const ::testing::TestParamInfo<CodeLang>& info) {
    static const char* const names[] = {"curl", "fetch", "axios", "python", "php", "csharp", "go", "dart"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Targets, CodeGenOracle,
                         ::testing::Values(CodeLang::curl, CodeLang::jsFetch, CodeLang::nodeAxios, CodeLang::python,
                                           CodeLang::php, CodeLang::go),
                         codegenOracleName);

// A method that is no plain word reaches no shell: the command runs one curl and nothing else.
TEST(CodeGen, CurlMethodIsNeverRunAsACommand) {
    const QString bash = codegenTool("bash");
    if (bash.isEmpty() || codegenTool("curl").isEmpty()) GTEST_SKIP() << "curl or bash not installed";
    test::EchoServer echo;
    ASSERT_TRUE(echo.start());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* method : {"GET;touch x", "GET&touch x", "GET$(touch x)", "GET`touch x`", "GET'|touch x"}) {
        PreparedRequest r;
        r.method = method;
        r.url = echo.url("/anything");
        QFile snippet(dir.filePath("method.sh"));
        ASSERT_TRUE(snippet.open(QIODevice::WriteOnly | QIODevice::Truncate));
        snippet.write(QByteArray::fromStdString(generateCode(CodeLang::curl, r) + " --silent --output /dev/null\n"));
        snippet.close();
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(bash, {snippet.fileName()});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_FALSE(QFile::exists(dir.filePath("x"))) << method;
        EXPECT_FALSE(QFile::exists(dir.filePath("x`"))) << method;
        EXPECT_FALSE(QFile::exists(dir.filePath("x)"))) << method;
    }
}

}  // namespace
}  // namespace tolvex
