/*
 * Exercises the .proto parser and the workspace loader with inline sources, then compares parse
 * results with protoc's output. In the parser tests a source string and an in-memory map of
 * importable files go through parseProtoSet, and the resulting ProtoSet, or the text of the
 * ProtoParseException, is checked. The workspace tests build temporary folders on disk and check
 * which paths resolve, how many files a listing returns and how failures are reported. The corpus
 * test reduces both our ProtoSet and protoc's descriptor set to sorted text blocks, so two
 * unrelated object models can be compared as plain strings. The tests share no mutable state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QTemporaryDir>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include "core/paths.h"
#include "proto_test_support.h"
#include "services/grpc/proto_parser.h"
#include "services/grpc/proto_workspace.h"

using namespace tolvex;
using tolvex::prototest::mapLoader;

namespace {

// The loader serves just the entries of `files`, so any other import comes back as nullopt unless
// the parser has it built in. `name` is the label that syntax errors in the entry source carry; it
// is not looked up in `files`. Passing temporaries for `files` is fine because mapLoader's lambda
// captures the map by copy.
ProtoSet parse(const std::string& source, const std::map<std::string, std::string>& files = {},
               const std::string& name = "main.proto") {
    return parseProtoSet(source, mapLoader(files), name);
}

// The text of the exception a parse raises, or "" when it parses.
std::string parseError(const std::string& source, const std::map<std::string, std::string>& files = {}) {
    // The entry file is labelled api/a.proto here, which is why the expected syntax errors below
    // start with "proto api/a.proto:". Exceptions of other types pass through and fail the calling
    // test.
    try {
        parse(source, files, "api/a.proto");
    } catch (const ProtoParseException& e) {
        return e.toString();
    }
    return "";
}

// The returned reference points into `set`, so the set has to be a named object that outlives it;
// calling this on the temporary result of parse() would leave it dangling. A missing message or
// field throws, which ends the test with a readable reason where a null pointer would crash it.
const ProtoField& fieldOf(const ProtoSet& set, const std::string& message, const std::string& field) {
    const ProtoMessage* m = set.message(message);
    if (!m) throw std::runtime_error("no message " + message);
    const ProtoField* f = m->field(field);
    if (!f) throw std::runtime_error("no field " + field);
    return *f;
}

// Keeps the iteration order of set.messages, and the tests compare that order. Sorting here, or in
// the container, would hide or break the ordering rule they check.
std::vector<std::string> messageNames(const ProtoSet& set) {
    std::vector<std::string> out;
    for (const auto& [name, msg] : set.messages) out.push_back(name);
    return out;
}

}  // namespace

TEST(ProtoParser, ResolvesTypeNamesFromTheInnermostScopeOutwards) {
    const std::string common = R"(
        message B { string root = 1; }
    )";
    const auto set = parse(R"(
        syntax = "proto3";
        package p;
        import "common.proto";
        message A {
          message B { int32 nested = 1; }
          B b = 1;
          C c = 2;
          D d = 3;
          .p.C abs = 4;
        }
        message C { }
        message Other { B b = 1; }
        enum D { D_ZERO = 0; }
    )",
                           {{"common.proto", common}});
    EXPECT_EQ(fieldOf(set, ".p.A", "b").resolvedType, ".p.A.B");
    EXPECT_EQ(fieldOf(set, ".p.A", "c").resolvedType, ".p.C");
    EXPECT_EQ(fieldOf(set, ".p.A", "d").resolvedType, ".p.D");
    EXPECT_EQ(fieldOf(set, ".p.A", "d").kind, ProtoFieldKind::enumeration);
    EXPECT_EQ(fieldOf(set, ".p.A", "abs").resolvedType, ".p.C");
    // `type` keeps the name as written in the source, while `resolvedType` holds the absolute name
    // and `scope` the message where the lookup starts. Here the first two agree because the source
    // already wrote an absolute name.
    EXPECT_EQ(fieldOf(set, ".p.A", "abs").type, ".p.C");
    EXPECT_EQ(fieldOf(set, ".p.A", "abs").scope, ".p.A");
    EXPECT_EQ(fieldOf(set, ".p.Other", "b").resolvedType, ".B");
    EXPECT_EQ(fieldOf(set, ".p.Other", "b").kind, ProtoFieldKind::message);
    // Nested types are entries of their own, listed before their parent.
    EXPECT_EQ(messageNames(set), (std::vector<std::string>{".p.A.B", ".p.A", ".p.C", ".p.Other", ".B"}));
    EXPECT_EQ(toString(ProtoFieldKind::enumeration), "ProtoFieldKind.enum");
}

// The leading dot switches off the outward search. B does exist as .p.B, yet .B is not retried
// inside package p and the parse fails. Resolution runs on the finished model, so its errors carry
// no file and show position 0:0.
TEST(ProtoParser, AbsoluteNamesAreLookedUpOnlyAsWritten) {
    EXPECT_EQ(parseError(R"(package p; message A { .B b = 1; } message B {})"),
              "proto:0:0 — tipo desconocido '.B' en .p.A.b (¿falta un import?)");
}

// Skipped statements still have to be read with balanced brackets and whole string literals: the
// "}" and "]" inside quotes must not close the option around them. If they did, the rest of M
// would be read from the wrong place. Other is declared nowhere, so the parse also shows that the
// target of a skipped `extend` is not resolved.
TEST(ProtoParser, MapFieldsOneofsAndSkippedStatements) {
    const auto set = parse(R"(
        syntax = "proto3";
        package p;
        option (my.opt) = { a: 1 b { c: "}" } };
        message Item {}
        message M {
          option (x) = { list: [1, 2] };
          reserved 2, 15, 9 to 11;
          reserved "foo", "bar";
          extensions 100 to max;
          extend Other { string ext = 100; }
          map<string, Item> items = 1 [(opt) = "]"];
          oneof choice {
            option (one) = true;
            string a = 3;
            Item b = 4;
          }
          repeated int32 r = 5 [packed = true, (x) = { y: "]" }];
          optional string o = 6;
          ;
        }
    )");
    const ProtoField& items = fieldOf(set, ".p.M", "items");
    // A map is stored as a single field: `mapKey` holds the key type, while type, kind and
    // resolvedType describe the value. `repeated` stays false, although protoc models the same
    // field as repeated entry messages; addMessage below evens out that difference.
    EXPECT_TRUE(items.isMap);
    EXPECT_FALSE(items.repeated);
    EXPECT_EQ(items.mapKey, "string");
    EXPECT_EQ(items.type, "Item");
    EXPECT_EQ(items.kind, ProtoFieldKind::message);
    EXPECT_EQ(items.resolvedType, ".p.Item");
    const ProtoMessage* m = set.message(".p.M");
    ASSERT_NE(m, nullptr);
    std::vector<std::string> names;
    for (const auto& f : m->fields) names.push_back(f.name + "=" + std::to_string(f.number));
    // Members of a oneof are stored among the message's ordinary fields at the place where they
    // are declared, so a and b sit between items and r. The field `ext` from the extend block must
    // not show up here.
    EXPECT_EQ(names, (std::vector<std::string>{"items=1", "a=3", "b=4", "r=5", "o=6"}));
    EXPECT_TRUE(fieldOf(set, ".p.M", "r").repeated);
    EXPECT_FALSE(fieldOf(set, ".p.M", "o").repeated);
}

// Covers negative and hexadecimal numbers, aliases and a name that is declared twice. 0x10 is read
// as 16, so B and C share one number.
TEST(ProtoParser, EnumsKeepDeclarationOrderAndAliases) {
    const auto set = parse(R"(
        enum E {
          option allow_alias = true;
          reserved 5 to 6;
          NEG = -1;
          A = 0;
          B = 0x10 [deprecated = true];
          C = 16;
          A = 3;
        }
    )");
    const ProtoEnum* e = set.enumOf(".E");
    ASSERT_NE(e, nullptr);
    std::vector<std::string> values;
    for (const auto& [name, number] : e->values) values.push_back(name + "=" + std::to_string(number));
    // A repeated name replaces its number and keeps its place.
    EXPECT_EQ(values, (std::vector<std::string>{"NEG=-1", "A=3", "B=16", "C=16"}));
    // With aliases the first declared name wins: 16 belongs to both B and C, and B comes first. A
    // number without a name gives nullopt, not an error.
    EXPECT_EQ(e->nameOf(16), "B");
    EXPECT_EQ(e->nameOf(-1), "NEG");
    EXPECT_EQ(e->nameOf(7), std::nullopt);
}

// Unlike messages, a service declared twice is kept as two entries, and lookup by name returns the
// first. That is why there are two services and why `Dup`, which belongs to the second one, is not
// found through svc.
TEST(ProtoParser, ServicesWithStreamingFlagsAndLookup) {
    const auto set = parse(R"(
        package shop.v1;
        message Req {} message Res {}
        service Svc {
          option (x) = "y";
          rpc Unary (Req) returns (Res);
          rpc Server (Req) returns (stream Res) { option (http) = { get: "/a" body { x: "{" } }; }
          rpc Client (stream Req) returns (Res) {}
          rpc Both (stream .shop.v1.Req) returns (stream Res);
          ;
        }
        service Svc { rpc Dup (Req) returns (Res); }
    )");
    ASSERT_EQ(set.services.size(), 2u);
    const ProtoService* svc = set.service("shop.v1.Svc");
    ASSERT_NE(svc, nullptr);
    // The leading dot is optional in a lookup but the package is not, so plain "Svc" finds
    // nothing. Comparing addresses shows that service() returns a pointer into set.services and
    // not a copy, so it is valid only while the set lives and its vector is not changed.
    EXPECT_EQ(svc, set.service(".shop.v1.Svc"));
    EXPECT_EQ(svc, &set.services[0]);
    EXPECT_EQ(svc->grpcName(), "shop.v1.Svc");
    EXPECT_EQ(set.service("Svc"), nullptr);
    ASSERT_EQ(svc->rpcs.size(), 4u);
    struct Expect {
        const char* name;
        bool client;
        bool server;
    };
    const Expect expected[] = {
        {"Unary", false, false}, {"Server", false, true}, {"Client", true, false}, {"Both", true, true}};
    for (const auto& e : expected) {
        const ProtoRpc* rpc = svc->rpc(e.name);
        ASSERT_NE(rpc, nullptr) << e.name;
        EXPECT_EQ(rpc->clientStreaming, e.client) << e.name;
        EXPECT_EQ(rpc->serverStreaming, e.server) << e.name;
        // The input and output are stored as absolute names whether the source wrote Req or
        // .shop.v1.Req.
        EXPECT_EQ(rpc->input, ".shop.v1.Req");
        EXPECT_EQ(rpc->output, ".shop.v1.Res");
    }
    EXPECT_EQ(svc->rpc("Dup"), nullptr);
}

// `asked` records each path the loader is asked for, in order. b.proto leads to c.proto before
// missing.proto is tried, the second import of b.proto causes no second request, and the built-in
// timestamp file does not reach the loader. An import that cannot be found is no error in itself;
// it matters once a type stays unresolved. In c.proto the import follows its use, which works
// because types are resolved after loading.
TEST(ProtoParser, ImportsLoadDepthFirstWithBuiltInsAndMissingFiles) {
    std::vector<std::string> asked;
    const std::map<std::string, std::string> files = {
        {"b.proto", R"(import public "c.proto"; message FromB { C c = 1; })"},
        {"c.proto", R"(message C { google.protobuf.Timestamp t = 1; } import "google/protobuf/timestamp.proto";)"},
        // A workspace file under a built-in path is never read.
        {"google/protobuf/timestamp.proto", "this would not parse"},
    };
    const auto set = parseProtoSet(R"(
        import "b.proto";
        import "missing.proto";
        import weak "b.proto";
        message Main { FromB b = 1; }
    )",
                                   mapLoader(files, &asked), "main.proto");
    EXPECT_EQ(asked, (std::vector<std::string>{"b.proto", "c.proto", "missing.proto"}));
    EXPECT_EQ(fieldOf(set, ".C", "t").resolvedType, ".google.protobuf.Timestamp");
    const ProtoMessage* ts = set.message(".google.protobuf.Timestamp");
    ASSERT_NE(ts, nullptr);
    ASSERT_EQ(ts->fields.size(), 2u);
    EXPECT_EQ(ts->fields[0].name, "seconds");
    EXPECT_EQ(ts->fields[1].type, "int32");

    // A type of the missing file is reported by resolution, with the field's full path.
    EXPECT_EQ(parseError(R"(import "missing.proto"; package p; message M { Missing x = 1; })"),
              "proto:0:0 — tipo desconocido 'Missing' en .p.M.x (¿falta un import?)");
}

// The entry file is not counted as loaded, so the cycle asks for a.proto once through the loader.
// In that second pass b.proto is already known and the recursion ends. The second copy of A
// replaces the first in its slot, which leaves the names at .A, .B without duplicates.
TEST(ProtoParser, ImportCyclesLoadEachFileAtMostOnceMore) {
    std::vector<std::string> asked;
    const std::map<std::string, std::string> files = {
        {"a.proto", R"(import "b.proto"; message A { B b = 1; })"},
        {"b.proto", R"(import "a.proto"; message B { A a = 1; })"},
    };
    const auto set = parseProtoSet(files.at("a.proto"), mapLoader(files, &asked), "a.proto");
    EXPECT_EQ(asked, (std::vector<std::string>{"b.proto", "a.proto"}));
    EXPECT_EQ(fieldOf(set, ".A", "b").resolvedType, ".B");
    EXPECT_EQ(messageNames(set), (std::vector<std::string>{".A", ".B"}));
}

// A file's own declarations are entered before those of its imports, so on a name clash the
// imported definition wins. A ends up with `second` alone, since definitions are replaced whole
// and their fields are not merged, and it keeps its position before Z.
TEST(ProtoParser, LaterDefinitionsReplaceEarlierOnesInPlace) {
    const auto set = parse(R"(import "x.proto"; message A { int32 first = 1; } message Z {})",
                           {{"x.proto", "message A { string second = 2; }"}});
    EXPECT_EQ(messageNames(set), (std::vector<std::string>{".A", ".Z"}));
    ASSERT_EQ(set.message(".A")->fields.size(), 1u);
    EXPECT_EQ(set.message(".A")->fields[0].name, "second");
}

// No importable files are passed, so each of these shapes must come from the parser's built-in
// texts. Scalars resolve to their bare name, such as "uint64", while messages and enums get a
// leading dot.
TEST(ProtoParser, BuiltInWellKnownFilesDeclareTheStandardShapes) {
    const auto set = parse(R"(
        import "google/protobuf/empty.proto";
        import "google/protobuf/duration.proto";
        import "google/protobuf/wrappers.proto";
        import "google/protobuf/struct.proto";
        import "google/protobuf/field_mask.proto";
        import "google/protobuf/any.proto";
    )");
    EXPECT_TRUE(set.message(".google.protobuf.Empty")->fields.empty());
    EXPECT_EQ(fieldOf(set, ".google.protobuf.UInt64Value", "value").resolvedType, "uint64");
    EXPECT_EQ(fieldOf(set, ".google.protobuf.BytesValue", "value").resolvedType, "bytes");
    const ProtoField& fields = fieldOf(set, ".google.protobuf.Struct", "fields");
    EXPECT_TRUE(fields.isMap);
    EXPECT_EQ(fields.resolvedType, ".google.protobuf.Value");
    EXPECT_EQ(fieldOf(set, ".google.protobuf.Value", "null_value").kind, ProtoFieldKind::enumeration);
    EXPECT_EQ(fieldOf(set, ".google.protobuf.Value", "list_value").resolvedType, ".google.protobuf.ListValue");
    EXPECT_TRUE(fieldOf(set, ".google.protobuf.FieldMask", "paths").repeated);
    EXPECT_EQ(fieldOf(set, ".google.protobuf.Any", "type_url").number, 1);
    EXPECT_EQ(set.enumOf(".google.protobuf.NullValue")->nameOf(0), "NULL_VALUE");
}

// The column is that of the next unread token, or of the last token once the input is used up. In
// `int32 x = one;` the word starts at column 23, but it has already been consumed, so the error
// names the ';' at 26. A bad map key is reported after the whole field has been read, hence column
// 39. Unclosed comments and strings point to where they open. Changing when the parser consumes a
// token shifts these numbers.
TEST(ProtoParser, ErrorTextsCarryFileLineAndColumn) {
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"syntax = \"proto3\";\nmessage A {\n  int32 x = 1\n}\n", "proto api/a.proto:4:1 — se esperaba ';'"},
        {"message A {\n  int32 x = 1;\n", "proto api/a.proto:2:14 — fin inesperado"},
        {"import public ;", "proto api/a.proto:1:15 — se esperaba la ruta del import"},
        {"import", "proto api/a.proto:1:1 — fin inesperado"},
        {"\n  foo bar;", "proto api/a.proto:2:7 — elemento desconocido en el nivel del archivo: 'foo'"},
        {"message M { map<bytes, string> m = 1; }", "proto api/a.proto:1:39 — clave de map inválida: 'bytes'"},
        {"message M { map<Other, string> m = 1; }", "proto api/a.proto:1:39 — clave de map inválida: 'Other'"},
        {"message M { optional group G = 1 { } }", "proto api/a.proto:1:28 — los groups de proto2 no están soportados"},
        {"message M { int32 x = one; }", "proto api/a.proto:1:26 — número de campo inválido"},
        {"message M { int32 x = 99999999999999999999; }", "proto api/a.proto:1:43 — número de campo inválido"},
        {"enum E { A = x; }", "proto api/a.proto:1:15 — número de enum inválido: 'x'"},
        {"service S { message M {} }", "proto api/a.proto:1:21 — se esperaba 'rpc', llegó 'message'"},
        {"message R {} service S { rpc Get (R) gives (R); }", "proto api/a.proto:1:44 — se esperaba 'returns'"},
        {"message R {} service S { rpc Get (R) returns (R)", "proto api/a.proto:1:48 — fin inesperado"},
        {"message R {}\nservice S {\n  rpc Get (R) returns (R) { option x = 1;",
         "proto api/a.proto:3:41 — fin inesperado"},
        {"message A {}\n  /* never\n closed", "proto api/a.proto:2:3 — comentario /* sin cerrar"},
        {"option x = 'abc\n", "proto api/a.proto:1:12 — string sin cerrar"},
        {"message M { Unknown u = 1; }", "proto:0:0 — tipo desconocido 'Unknown' en .M.u (¿falta un import?)"},
        {"package p; message R {} service S { rpc Get (R) returns (Nope); }",
         "proto:0:0 — tipo desconocido en rpc .p.S.Get ('Nope')"},
        {"package p; service S { rpc Get (Nope) returns (Nada); }",
         "proto:0:0 — tipo desconocido en rpc .p.S.Get ('Nope')"},
        {"package p; message R {} enum E { Z = 0; } service S { rpc Get (R) returns (E); }",
         "proto:0:0 — los rpc solo aceptan messages (.p.S.Get)"},
        // Columns count characters, not bytes.
        {"// ñandú\nmessage Ñ { int32 x = 1 }", "proto api/a.proto:2:25 — se esperaba ';'"},
    };
    for (const auto& c : cases) EXPECT_EQ(parseError(c.source), c.expected) << c.source;
}

TEST(ProtoParser, ErrorsInImportedFilesNameTheImportPath) {
    try {
        parse("import \"sub/b.proto\";", {{"sub/b.proto", "\nmessage B { int32 x = 1 }"}}, "a.proto");
        FAIL() << "expected an exception";
    } catch (const ProtoParseException& e) {
        EXPECT_EQ(e.file, "sub/b.proto");
        EXPECT_EQ(e.line, 2);
        EXPECT_EQ(e.column, 25);
        EXPECT_EQ(e.message, "se esperaba ';'");
        EXPECT_STREQ(e.what(), "proto sub/b.proto:2:25 — se esperaba ';'");
    }
}

// The source is a raw string, so the backslashes reach the parser as written and it has to handle
// the escapes itself. The sign and the hexadecimal digits form one number, -0x1 = -1, and the
// parser accepts it as a field number without a range check.
TEST(ProtoParser, StringLiteralsAndWordTokens) {
    // Escapes, the other quote inside a literal, and a literal that matches expect().
    const auto set = parse(R"(
        syntax = 'proto3';
        option x = "a \"quoted\" 'x' \\ \n";
        package a.b;
        import "dep.proto";
        message M { int32 x = -0x1; }
    )",
                           {{"dep.proto", ""}});
    EXPECT_EQ(fieldOf(set, ".a.b.M", "x").number, -1);
}

// The layout puts secret.proto next to the workspace folder, so a path that escapes would hit a
// real file and the nullopt results can't come from a file that isn't there.
TEST(ProtoWorkspace, LoaderReadsOnlyInsideTheWorkspace) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string root = tmp.path().toStdString();
    const std::string ws = root + "/ws";
    std::filesystem::create_directories(ws + "/api/v1");
    std::filesystem::create_directories(ws + "/common");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything reads it.
    auto write = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
    write(root + "/secret.proto", "message Secret {}");
    write(ws + "/api/v1/svc.proto", "import \"common/types.proto\"; import \"local.proto\";");
    write(ws + "/api/v1/local.proto", "message Local {}");
    write(ws + "/common/types.proto", "message Types {}");
    write(ws + "/local.proto", "message RootLocal {}");
    std::filesystem::create_symlink(root + "/secret.proto", ws + "/link.proto");

    const ProtoLoader loader = workspaceProtoLoader(ws, "api/v1/svc.proto");
    EXPECT_EQ(loader("common/types.proto"), "message Types {}");
    // The workspace folder is tried before the entry file's folder.
    EXPECT_EQ(loader("local.proto"), "message RootLocal {}");
    // Removing the root copy makes the same loader fall back to api/v1/local.proto, so the disk is
    // consulted on each call and an earlier result is not kept.
    std::filesystem::remove(ws + "/local.proto");
    EXPECT_EQ(loader("local.proto"), "message Local {}");
    EXPECT_EQ(loader("../secret.proto"), std::nullopt);
    // Counted from the entry's folder ws/api/v1, three steps up reach the folder that holds
    // secret.proto, whereas the previous path reaches it from the workspace root. Both starting
    // points need the check. The symbolic link below lies inside the workspace by name, so its
    // target has to be examined too, and a directory does not count as a file.
    EXPECT_EQ(loader("../../../secret.proto"), std::nullopt);
    EXPECT_EQ(loader(root + "/secret.proto"), std::nullopt);
    EXPECT_EQ(loader("link.proto"), std::nullopt);
    EXPECT_EQ(loader("common"), std::nullopt);

    EXPECT_EQ(workspaceProtoFile(ws, "api/v1/svc.proto"), ws + "/api/v1/svc.proto");
    EXPECT_EQ(workspaceProtoFile(ws, "../secret.proto"), std::nullopt);
    EXPECT_EQ(workspaceProtoFile(ws, "link.proto"), std::nullopt);
    EXPECT_EQ(workspaceProtoFile(ws, "nope.proto"), std::nullopt);
    EXPECT_EQ(workspaceProtoFile(ws, "api"), std::nullopt);
}

// A result has three outcomes: `set` on success, `error` for a file that was read but did not
// parse, and `missing` for a path that gives no workspace file, including one that leads outside.
TEST(ProtoWorkspace, ListingStopsAtItsEntryLimitAndTellsParseFailuresApart) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string ws = tmp.path().toStdString();
    for (int i = 0; i < 30; ++i) std::ofstream(ws + "/f" + std::to_string(i) + ".proto") << "syntax = \"proto3\";";
    EXPECT_EQ(listWorkspaceProtos(ws).size(), 30u);
    // A tree larger than the limit ends the walk with what was found so far.
    EXPECT_LE(listWorkspaceProtos(ws, 10).size(), 10u);
    EXPECT_TRUE(listWorkspaceProtos("").empty());
    EXPECT_TRUE(listWorkspaceProtos(ws + "/missing").empty());

    std::ofstream(ws + "/bad.proto") << "message {";
    const WorkspaceProtoParse bad = parseWorkspaceProto(ws, "bad.proto");
    EXPECT_FALSE(bad.set);
    EXPECT_FALSE(bad.missing);
    ASSERT_TRUE(bad.error);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // column and message text after the line number are left open.
    EXPECT_EQ(bad.error->rfind("proto bad.proto:1:", 0), 0u) << *bad.error;
    const WorkspaceProtoParse gone = parseWorkspaceProto(ws, "../f1.proto");
    EXPECT_TRUE(gone.missing);
    EXPECT_TRUE(parseWorkspaceProto(ws, "f1.proto").set.has_value());
}

// ---- The corpus against protoc ------------------------------------------------------------------

namespace {

using Summary = std::vector<std::string>;

// Both summaries build their field lines here, so a format change can't make the two sides differ.
// A map field gives "  items = 1 map<string> ProtoFieldKind.message .p.Item". Oneof membership and
// the `optional` label are not part of the line, so the comparison does not cover them.
std::string fieldLine(const std::string& name, long long number, bool repeated, const std::string& mapKey,
                      const std::string& kind, const std::string& type) {
    return "  " + name + " = " + std::to_string(number) + (repeated ? " repeated" : "") +
           (mapKey.empty() ? "" : " map<" + mapKey + ">") + " " + kind + " " + type;
}

// Names in our model already start with a dot, so none is added here, unlike on the protoc side.
Summary summaryOf(const ProtoSet& set) {
    Summary blocks;
    for (const auto& [name, msg] : set.messages) {
        std::string block = "message " + name + "\n";
        for (const auto& f : msg.fields) {
            block += fieldLine(f.name, f.number, f.repeated, f.mapKey, toString(f.kind), f.resolvedType) + "\n";
        }
        blocks.push_back(block);
    }
    for (const auto& [name, e] : set.enums) {
        std::string block = "enum " + name + "\n";
        for (const auto& [value, number] : e.values) block += "  " + value + " = " + std::to_string(number) + "\n";
        blocks.push_back(block);
    }
    for (const auto& s : set.services) {
        std::string block = "service " + s.name + "\n";
        for (const auto& r : s.rpcs) {
            block += "  " + r.name + "(" + (r.clientStreaming ? "stream " : "") + r.input + ") -> " +
                     (r.serverStreaming ? "stream " : "") + r.output + "\n";
        }
        blocks.push_back(block);
    }
    // The two sides list files and nested types in different orders, so the blocks are sorted.
    // Lines within a block are not, so the order of fields, enum values and rpcs is still
    // compared.
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

namespace pb = google::protobuf;

// Returns kind and type joined by one space, which addMessage splits at the first space. The kind
// texts must match toString(ProtoFieldKind) exactly. full_name() has no leading dot, so it is
// added for messages and enums but not for scalars.
std::string kindAndType(const pb::FieldDescriptor* f) {
    switch (f->type()) {
        case pb::FieldDescriptor::TYPE_MESSAGE: return "ProtoFieldKind.message ." + f->message_type()->full_name();
        case pb::FieldDescriptor::TYPE_ENUM: return "ProtoFieldKind.enum ." + f->enum_type()->full_name();
        default: return std::string("ProtoFieldKind.scalar ") + f->type_name();
    }
}

// Walks nested messages recursively and adds their enums as blocks of their own, because our model
// keeps nested types as separate entries under their full names.
void addMessage(const pb::Descriptor* d, Summary& blocks) {
    for (int i = 0; i < d->nested_type_count(); ++i) addMessage(d->nested_type(i), blocks);
    for (int i = 0; i < d->enum_type_count(); ++i) {
        const pb::EnumDescriptor* e = d->enum_type(i);
        std::string block = "enum ." + e->full_name() + "\n";
        for (int v = 0; v < e->value_count(); ++v) {
            block += "  " + e->value(v)->name() + " = " + std::to_string(e->value(v)->number()) + "\n";
        }
        blocks.push_back(block);
    }
    if (d->options().map_entry()) return;  // our model has no entry messages: maps are fields
    std::string block = "message ." + d->full_name() + "\n";
    for (int i = 0; i < d->field_count(); ++i) {
        const pb::FieldDescriptor* f = d->field(i);
        // protoc turns map<K, V> into a repeated field of a generated entry message. Here it is
        // folded back into our form: the key and value types come from that entry, and `repeated`
        // is passed as false because is_repeated() would be true.
        if (f->is_map()) {
            const pb::FieldDescriptor* value = f->message_type()->map_value();
            const std::string kt = kindAndType(value);
            const size_t space = kt.find(' ');
            block += fieldLine(f->name(), f->number(), false, f->message_type()->map_key()->type_name(),
                               kt.substr(0, space), kt.substr(space + 1)) +
                     "\n";
            continue;
        }
        const std::string kt = kindAndType(f);
        const size_t space = kt.find(' ');
        block +=
            fieldLine(f->name(), f->number(), f->is_repeated(), "", kt.substr(0, space), kt.substr(space + 1)) + "\n";
    }
    blocks.push_back(block);
}

// BuildFile needs a file's dependencies to be in the pool already, which holds because protoc
// writes imported files before the files that import them. If a build fails, the single line
// returned names the file and makes the comparison fail. The descriptors belong to the pool, but
// the summary holds copied strings and can outlive it.
Summary summaryOf(const pb::FileDescriptorSet& fds, pb::DescriptorPool& pool) {
    Summary blocks;
    for (const auto& proto : fds.file()) {
        const pb::FileDescriptor* file = pool.BuildFile(proto);
        if (!file) return {"cannot build " + proto.name()};
        for (int i = 0; i < file->message_type_count(); ++i) addMessage(file->message_type(i), blocks);
        for (int i = 0; i < file->enum_type_count(); ++i) {
            const pb::EnumDescriptor* e = file->enum_type(i);
            std::string block = "enum ." + e->full_name() + "\n";
            for (int v = 0; v < e->value_count(); ++v) {
                block += "  " + e->value(v)->name() + " = " + std::to_string(e->value(v)->number()) + "\n";
            }
            blocks.push_back(block);
        }
        for (int i = 0; i < file->service_count(); ++i) {
            const pb::ServiceDescriptor* s = file->service(i);
            std::string block = "service ." + s->full_name() + "\n";
            for (int m = 0; m < s->method_count(); ++m) {
                const pb::MethodDescriptor* md = s->method(m);
                block += "  " + md->name() + "(" + (md->client_streaming() ? "stream " : "") + "." +
                         md->input_type()->full_name() + ") -> " + (md->server_streaming() ? "stream " : "") + "." +
                         md->output_type()->full_name() + "\n";
            }
            blocks.push_back(block);
        }
    }
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

}  // namespace

// For each entry, our parser and protoc read the same tree, and their summaries must be equal.
// Without protoc on the path the test is skipped, not failed.
TEST(ProtoParserCorpus, SummaryEqualsProtocDescriptorSet) {
    if (prototest::protocPath().empty()) GTEST_SKIP() << "protoc not found";
    // The workspace: our fixtures plus protoc's own descriptor.proto, which the options file imports
    // and which is no built-in, so both sides read the same text.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string ws = tmp.path().toStdString();
    std::filesystem::copy(std::string(TOLVEX_FIXTURES_DIR) + "/proto", ws, std::filesystem::copy_options::recursive);
    const std::string descriptorProto = "/usr/include/google/protobuf/descriptor.proto";
    if (std::filesystem::exists(descriptorProto)) {
        std::filesystem::create_directories(ws + "/google/protobuf");
        std::filesystem::copy_file(descriptorProto, ws + "/google/protobuf/descriptor.proto");
    }

    for (const std::string entry : {"shop/orders.proto", "legacy/legacy.proto", "scalars.proto", "common/money.proto",
                                    "google/protobuf/descriptor.proto"}) {
        SCOPED_TRACE(entry);
        const auto text = readFileText(ws + "/" + entry);
        ASSERT_TRUE(text.has_value());
        const ProtoSet ours = parseProtoSet(*text, workspaceProtoLoader(ws, entry), entry);

        const std::string out = ws + "/out.pb";
        // With the workspace as the import root, protoc resolves paths as our loader does.
        // --include_imports is needed because our ProtoSet also holds the imported types; without
        // it the reference would lack them.
        const auto run = prototest::runProtoc({"-I", QString::fromStdString(ws),
                                               "--descriptor_set_out=" + QString::fromStdString(out),
                                               "--include_imports", QString::fromStdString(entry)});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        pb::FileDescriptorSet fds;
        ASSERT_TRUE(fds.ParseFromString(*readFileText(out)));
        // A new pool for each entry keeps definitions from an earlier round out of this one.
        pb::DescriptorPool pool;
        const Summary reference = summaryOf(fds, pool);
        const Summary summary = summaryOf(ours);
        EXPECT_EQ(summary, reference);
        // Two empty summaries would also be equal, so this makes sure there was something to
        // compare.
        EXPECT_GT(summary.size(), 1u);
    }
}
