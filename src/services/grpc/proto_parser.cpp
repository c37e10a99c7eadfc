/*
 * Turns .proto source text and its imports into a resolved ProtoSet. Each file is first cut into
 * tokens, then a recursive-descent Parser makes a RawFile whose type names are still as written.
 * parseProtoSet loads imports depth first, gathers the full names of all files, resolves field and
 * rpc types against them, moves everything into the set and builds the codec indexes last. That
 * order matters: names can be resolved once every file is loaded, and indexes hold positions in
 * the finished set. Any failure throws ProtoParseException, with a position while reading and with
 * 0:0 while resolving.
 */
#include "services/grpc/proto_parser.h"

#include <algorithm>
#include <unordered_set>

#include "core/input_limits.h"
#include "l10n/limit_texts.h"
#include "l10n/strings.h"
#include "services/grpc/proto_numbers.h"

namespace tolvex {

namespace {

// The line and column are those of the token's first character. isString keeps quoted text apart
// from syntax, so a quoted brace doesn't close a block.
struct Tok {
    std::string text;  // a string literal's value, without quotes
    bool isString = false;
    int line = 0;
    int column = 0;
};

// Input and output stay as written here; parseProtoSet resolves them when the names of all files
// are known. The scope is the package, not the service.
struct RawRpc {
    std::string name;
    std::string input;
    std::string output;
    bool clientStreaming = false;
    bool serverStreaming = false;
    std::string fileScope;  // "." + package, or empty
};

struct RawService {
    std::string name;
    std::vector<RawRpc> rpcs;
};

struct RawFile {
    std::vector<std::string> imports;
    std::vector<ProtoMessage> messages;  // in order of completion: nested before parent
    std::vector<ProtoEnum> enums;
    std::vector<RawService> services;
};

[[noreturn]] void fail(const std::string& message, const std::string& file, int line, int column) {
    throw ProtoParseException(message, file, line, column);
}

// Dots and signs count as word characters, so .pkg.Msg, -1 and 1.5e+3 each come out as one token,
// while id=1 gives three.
bool isWordChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || c == '+';
}

// Cuts the text into tokens, dropping blanks and comments. Every byte is consumed through avanza,
// which keeps line and column in step with pos; moving pos directly would shift the positions in
// later errors.
std::vector<Tok> tokenize(const std::string& text, const std::string& fileName) {
    std::vector<Tok> toks;
    size_t pos = 0;
    int line = 1;
    int column = 1;
    const size_t n = text.size();
    // Columns count UTF-16 code units, as editors show them: continuation bytes add nothing and
    // a character outside the basic plane adds two.
    auto avanza = [&]() {
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b == '\n') {
            ++line;
            column = 1;
        } else if ((b & 0xC0) != 0x80) {
            // For example é, two bytes, adds 1 for its lead byte and 0 for the next; a four-byte
            // emoji adds 2.
            column += b >= 0xF0 ? 2 : 1;
        }
        ++pos;
    };
    while (pos < n) {
        const char c = text[pos];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            avanza();
            continue;
        }
        if (c == '/' && pos + 1 < n && text[pos + 1] == '/') {
            while (pos < n && text[pos] != '\n') avanza();
            continue;
        }
        if (c == '/' && pos + 1 < n && text[pos + 1] == '*') {
            // Kept so that an unclosed comment is reported where it opens, not at the end of the
            // text.
            const int startLine = line;
            const int startColumn = column;
            avanza();
            avanza();
            bool closed = false;
            while (pos < n) {
                if (text[pos] == '*' && pos + 1 < n && text[pos + 1] == '/') {
                    avanza();
                    avanza();
                    closed = true;
                    break;
                }
                avanza();
            }
            if (!closed) fail("comentario /* sin cerrar", fileName, startLine, startColumn);
            continue;
        }
        if (c == '"' || c == '\'') {
            Tok tok{std::string(), true, line, column};
            avanza();
            bool closed = false;
            while (pos < n) {
                const char d = text[pos];
                // The literal ends at the same quote that opened it; the other kind is plain
                // content.
                if (d == c) {
                    avanza();
                    closed = true;
                    break;
                }
                // Taking the backslash and the next character together keeps an escaped quote from
                // ending the literal. Apart from n and t, the character after the backslash is
                // kept as it is.
                if (d == '\\' && pos + 1 < n) {
                    const char e = text[pos + 1];
                    tok.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                    avanza();
                    avanza();
                    continue;
                }
                tok.text += d;
                avanza();
            }
            if (!closed) fail("string sin cerrar", fileName, tok.line, tok.column);
            toks.push_back(std::move(tok));
            continue;
        }
        if (isWordChar(static_cast<unsigned char>(c))) {
            Tok tok{std::string(), false, line, column};
            const size_t start = pos;
            while (pos < n && isWordChar(static_cast<unsigned char>(text[pos]))) avanza();
            tok.text.assign(text, start, pos - start);
            toks.push_back(std::move(tok));
            continue;
        }
        // Any other character is a token of its own; a UTF-8 sequence stays whole.
        Tok tok{std::string(1, c), false, line, column};
        avanza();
        // A lead byte takes its continuation bytes along, so an error that quotes the token shows
        // a whole character.
        if (static_cast<unsigned char>(c) >= 0xC0) {
            while (pos < n && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) {
                tok.text += text[pos];
                avanza();
            }
        }
        toks.push_back(std::move(tok));
    }
    return toks;
}

// Reads one token list from front to back, with pos_ at the next unread token. The parse methods
// expect their introducing keyword to be consumed already and leave pos_ after the construct they
// read.
class Parser {
public:
    Parser(std::vector<Tok> toks, std::string fileName) : toks_(std::move(toks)), file_(std::move(fileName)) {}

    RawFile parseFile() {
        RawFile out;
        std::string scope;
        while (!atEnd()) {
            const std::string t = next();
            if (t == "syntax" || t == "edition" || t == "option" || t == "extend") {
                skipStatement();
            } else if (t == "package") {
                const std::string package = next();
                expect(";");
                // The leading dot makes full names by plain appending: package a.b gives .a.b and
                // its message M becomes .a.b.M. Without a package the scope is empty and the name
                // is .M.
                scope = package.empty() ? std::string() : "." + package;
            } else if (t == "import") {
                // toks_ is indexed directly below, so the end is checked before each access, also
                // after a modifier has been skipped.
                if (atEnd()) err("fin inesperado");
                if (!toks_[pos_].isString) ++pos_;  // the modifier: public or weak
                if (atEnd()) err("fin inesperado");
                if (!toks_[pos_].isString) err("se esperaba la ruta del import");
                out.imports.push_back(toks_[pos_++].text);
                expect(";");
            } else if (t == "message") {
                parseMessage(scope, out);
            } else if (t == "enum") {
                parseEnum(scope, out);
            } else if (t == "service") {
                parseService(scope, out);
            } else if (t == ";") {
                // empty statement
            } else {
                err("elemento desconocido en el nivel del archivo: '" + t + "'");
            }
        }
        return out;
    }

private:
    bool atEnd() const { return pos_ >= toks_.size(); }

    [[noreturn]] void err(const std::string& message) const {
        if (toks_.empty()) fail(message, file_, 1, 1);
        // Points at the next unread token, or at the last one when the input has run out, since
        // pos_ is then past the end.
        const Tok& t = pos_ < toks_.size() ? toks_[pos_] : toks_.back();
        fail(message, file_, t.line, t.column);
    }

    // Throws at the end of the input. This is what stops the block loops below on a missing
    // closing brace: maybe returns false there and the next call to this method fails.
    std::string next() {
        if (atEnd()) err("fin inesperado");
        return toks_[pos_++].text;
    }

    void expect(const std::string& t) {
        if (!atEnd() && toks_[pos_].text == t) {
            ++pos_;
            return;
        }
        // The position hasn't moved, so the error points at the token found instead.
        err("se esperaba '" + t + "'");
    }

    // Consumes the token on a match and leaves the position alone otherwise. A string literal
    // never matches, whatever its text.
    bool maybe(std::string_view t) {
        if (!atEnd() && !toks_[pos_].isString && toks_[pos_].text == t) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Skips to the end of a statement whose content isn't kept: a semicolon outside brackets, or
    // the brace that closes its block. In option (x) = { a: 1 }; the closing parenthesis returns
    // to depth 0 without ending it, the brace ends it, and at file level the semicolon left over
    // counts as an empty statement.
    void skipStatement() {
        int depth = 0;
        while (!atEnd()) {
            const Tok& t = toks_[pos_++];
            // A semicolon or bracket inside quotes must not end the statement or change the depth.
            if (t.isString) continue;
            if (t.text == "{" || t.text == "[" || t.text == "(") {
                ++depth;
            } else if (t.text == "}" || t.text == "]" || t.text == ")") {
                --depth;
                if (depth == 0 && t.text == "}") return;
            } else if (t.text == ";" && depth <= 0) {
                return;
            }
        }
    }

    // Does nothing when no option list follows. All three bracket kinds share one counter, so in
    // [(x) = {a: [1]}] the inner closing bracket only lowers the depth from 3 to 2 and the list
    // ends at the last one.
    void skipFieldOptions() {
        if (!maybe("[")) return;
        int depth = 1;
        while (depth > 0 && !atEnd()) {
            const Tok& t = toks_[pos_++];
            if (t.isString) continue;
            if (t.text == "[" || t.text == "{" || t.text == "(")
                ++depth;
            else if (t.text == "]" || t.text == "}" || t.text == ")")
                --depth;
        }
    }

    void parseMessage(const std::string& scope, RawFile& out, int depth = 1) {
        // Checked before any token of the nested message is read, which bounds the recursion
        // however deep the input nests.
        if (depth > kMaxProtoNesting)
            err(nestedTooDeepText(str()->pick("The message", "El message"), kMaxProtoNesting));
        ProtoMessage msg;
        int oneofGroups = 0;
        // The full name then serves as scope for nested types and for the fields, so N inside
        // .pkg.M becomes .pkg.M.N.
        msg.name = scope + "." + next();
        expect("{");
        while (!maybe("}")) {
            const std::string t = next();
            if (t == "message") {
                parseMessage(msg.name, out, depth + 1);
            } else if (t == "enum") {
                parseEnum(msg.name, out);
            } else if (t == "option" || t == "reserved" || t == "extensions" || t == "extend") {
                skipStatement();
            } else if (t == "oneof") {
                next();  // the group's name is not kept, only which fields share it
                // Groups are numbered from 0 within each message; fields outside any oneof keep
                // the default -1.
                const int group = oneofGroups++;
                expect("{");
                while (!maybe("}")) {
                    const std::string f = next();
                    if (f == "option") {
                        skipStatement();
                    } else {
                        msg.fields.push_back(parseField(f, msg.name));
                        msg.fields.back().oneofGroup = group;
                    }
                }
            } else if (t == ";") {
                // empty statement
            } else {
                // Any other word starts a field: it is a label such as repeated or the type
                // itself, and parseField is given it because it's already consumed.
                msg.fields.push_back(parseField(t, msg.name));
            }
        }
        // Pushed after the body is read, so nested messages come before their parent in the list.
        out.messages.push_back(std::move(msg));
    }

    std::int64_t fieldNumber() {
        const auto n = parseProtoInteger(next());
        if (!n) err("número de campo inválido");
        return *n;
    }

    // Reads the rest of a field whose first word the caller has consumed. The type stays as
    // written; kind and resolvedType are filled by parseProtoSet.
    ProtoField parseField(const std::string& first, const std::string& scope) {
        ProtoField f;
        f.scope = scope;
        std::string type = first;
        if (first == "repeated" || first == "optional" || first == "required") {
            // Only repeated is kept; optional and required are read and dropped.
            f.repeated = first == "repeated";
            type = next();
        }
        if (type == "map") {
            expect("<");
            f.mapKey = next();
            expect(",");
            // For a map, type holds the value type, so resolution treats it like the type of an
            // ordinary field and kind describes the map's values.
            f.type = next();
            expect(">");
            f.name = next();
            expect("=");
            f.number = fieldNumber();
            skipFieldOptions();
            expect(";");
            // Keys may be the integer types, bool or string. A message or enum name gives none
            // here and is refused as well.
            const ProtoScalar key = protoScalarOf(f.mapKey);
            if (key == ProtoScalar::none || key == ProtoScalar::doubleType || key == ProtoScalar::floatType ||
                key == ProtoScalar::bytes) {
                err("clave de map inválida: '" + f.mapKey + "'");
            }
            f.isMap = true;
            f.repeated = false;
            return f;
        }
        // Checked after the label has been taken off, so optional group is refused too.
        if (type == "group") err("los groups de proto2 no están soportados");
        f.type = type;
        f.name = next();
        expect("=");
        f.number = fieldNumber();
        skipFieldOptions();
        expect(";");
        return f;
    }

    void parseEnum(const std::string& scope, RawFile& out) {
        ProtoEnum e;
        e.name = scope + "." + next();
        expect("{");
        while (!maybe("}")) {
            const std::string t = next();
            if (t == "option" || t == "reserved") {
                skipStatement();
            } else if (t == ";") {
                // empty statement
            } else {
                expect("=");
                const std::string numberText = next();
                const auto number = parseProtoInteger(numberText);
                if (!number) err("número de enum inválido: '" + numberText + "'");
                skipFieldOptions();
                expect(";");
                // Keyed by name, so two names may share a number and both stay. A repeated name
                // keeps its first position and takes the later number.
                e.values.put(t, *number);
            }
        }
        out.enums.push_back(std::move(e));
    }

    // Inside a service, running out of tokens is always "fin inesperado".
    void expectInService(const std::string& t) {
        if (atEnd()) err("fin inesperado");
        expect(t);
    }

    // Reads a service with its rpcs; options, both on the service and in an rpc's body, are
    // skipped.
    void parseService(const std::string& scope, RawFile& out) {
        RawService svc;
        svc.name = scope + "." + next();
        expectInService("{");
        while (!maybe("}")) {
            const std::string t = next();
            if (t == "option") {
                skipStatement();
                continue;
            }
            // Also takes the semicolon that may follow an rpc body.
            if (t == ";") continue;
            if (t != "rpc") err("se esperaba 'rpc', llegó '" + t + "'");
            RawRpc rpc;
            rpc.fileScope = scope;
            rpc.name = next();
            expectInService("(");
            // Consumes the word only when it is there, so the next token is the message name in
            // both cases.
            rpc.clientStreaming = maybe("stream");
            rpc.input = next();
            expectInService(")");
            if (next() != "returns") err("se esperaba 'returns'");
            expectInService("(");
            rpc.serverStreaming = maybe("stream");
            rpc.output = next();
            expectInService(")");
            // An rpc ends with a semicolon or with a body, which is skipped up to its matching
            // brace. If the body never closes, the loop stops at the end of the tokens and the
            // service loop's next() reports it.
            if (maybe("{")) {
                int depth = 1;
                while (depth > 0 && !atEnd()) {
                    const Tok& b = toks_[pos_++];
                    if (b.isString) continue;
                    if (b.text == "{")
                        ++depth;
                    else if (b.text == "}")
                        --depth;
                }
            } else {
                expectInService(";");
            }
            svc.rpcs.push_back(std::move(rpc));
        }
        out.services.push_back(std::move(svc));
    }

    std::vector<Tok> toks_;
    std::string file_;
    size_t pos_ = 0;
};

// The whole text is tokenized before parsing starts, so an unclosed string or comment is reported
// ahead of any grammar error, even one earlier in the file.
RawFile parseFile(const std::string& text, const std::string& fileName) {
    return Parser(tokenize(text, fileName), fileName).parseFile();
}

// Resolution works on all files together, so these errors carry no file and 0:0 as position.
[[noreturn]] void failResolve(const std::string& message) {
    throw ProtoParseException(message, std::nullopt, 0, 0);
}

// Looks the name up from the scope outwards: .a.b.M then .a.b, .a and the root.
const std::string* resolve(const std::string& name, std::string scope, const std::unordered_set<std::string>& known,
                           std::string& buffer) {
    // A leading dot makes the name absolute: it is looked up once, with no walk through the
    // scopes.
    if (!name.empty() && name.front() == '.') {
        auto it = known.find(name);
        return it == known.end() ? nullptr : &*it;
    }
    while (true) {
        // For M in scope .a.b this tries .a.b.M, .a.M and .M, and the innermost match wins. The
        // buffer belongs to the caller, so its storage is reused between lookups.
        buffer = scope + "." + name;
        auto it = known.find(buffer);
        if (it != known.end()) return &*it;
        // An empty scope means the root has just been tried, so the name is unknown.
        if (scope.empty()) return nullptr;
        const size_t dot = scope.rfind('.');
        // The dot at position 0 is the leading one: from .a the next scope is the root, written as
        // an empty string.
        if (dot == std::string::npos || dot == 0)
            scope.clear();
        else
            scope.resize(dot);
    }
}

// Makes the lowerCamel form: user_id gives userId. The first part is copied unchanged and empty
// parts are skipped, so a__b gives aB, while _name gives Name because its first part is empty.
std::string camelDe(const std::string& name) {
    std::string out;
    size_t start = 0;
    bool first = true;
    while (start <= name.size()) {
        size_t end = name.find('_', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (first) {
            out += part;
            first = false;
        } else if (!part.empty()) {
            char c = part.front();
            // Just ASCII letters are raised; a digit stays, so line_1 gives line1.
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            out += c;
            out.append(part, 1);
        }
        start = end + 1;
    }
    return out;
}

// Indexes the codec reads, computed once the set is complete.
void buildCodecIndexes(ProtoSet& set) {
    // Needs every message and enum already in place, since typeIndex is a position in the set and
    // would be -1 for a type added later.
    for (auto& [fullName, msg] : set.messages) {
        msg.wellKnown = protoWellKnownOf(fullName);
        // Stays -1 when no field number is below 4096, which makes the table below empty.
        std::int64_t maxSmall = -1;
        for (size_t i = 0; i < msg.fields.size(); ++i) {
            ProtoField& f = msg.fields[i];
            f.scalar = f.kind == ProtoFieldKind::scalar ? protoScalarOf(f.resolvedType) : ProtoScalar::none;
            f.keyScalar = f.isMap ? protoScalarOf(f.mapKey) : ProtoScalar::none;
            if (f.kind == ProtoFieldKind::message)
                f.typeIndex = set.messages.indexOf(f.resolvedType);
            else if (f.kind == ProtoFieldKind::enumeration)
                f.typeIndex = set.enums.indexOf(f.resolvedType);
            // Map entries travel as length-delimited messages, so the wire type is 2 whatever the
            // value type is.
            f.wireType = f.isMap ? 2 : wireTypeDe(f.kind, f.scalar);
            // Both spellings lead to the same index. On a clash between fields the later one
            // replaces the entry.
            msg.jsonNames[f.name] = static_cast<int>(i);
            msg.jsonNames[camelDe(f.name)] = static_cast<int>(i);
            if (f.number >= 0 && f.number < 4096) maxSmall = std::max(maxSmall, f.number);
        }
        // Sized to the highest small number, not to 4096. Fields 1, 3 and 5000 give the slots -1,
        // 0, -1, 1, and 5000 goes to the map with index 2.
        msg.fieldByNumber.assign(static_cast<size_t>(maxSmall + 1), -1);
        for (size_t i = 0; i < msg.fields.size(); ++i) {
            const std::int64_t number = msg.fields[i].number;
            if (number >= 0 && number < 4096) {
                // The first field with a number keeps the slot; emplace in the other branch does
                // the same for the map.
                if (msg.fieldByNumber[static_cast<size_t>(number)] < 0) {
                    msg.fieldByNumber[static_cast<size_t>(number)] = static_cast<int>(i);
                }
            } else {
                msg.fieldByLargeNumber.emplace(number, static_cast<int>(i));
            }
        }
    }
}

}  // namespace

// Runs the phases in order: load, collect names, resolve fields, resolve rpcs, move into the set,
// index. The root file comes first in files, so its services come first in the set.
ProtoSet parseProtoSet(const std::string& source, const ProtoLoader& loader, const std::string& fileName) {
    std::vector<RawFile> files;
    std::unordered_set<std::string> taken;

    // A std::function, because the lambda has to call itself for each import.
    std::function<void(const std::string&, const std::string&, int)> carga = [&](const std::string& text,
                                                                                 const std::string& name, int depth) {
        // Bounds the recursion along one chain of imports; the number of files side by side isn't
        // limited here.
        if (depth > kMaxProtoNesting)
            failResolve(nestedTooDeepText(str()->pick("The chain of imports", "La cadena de imports"), kMaxProtoNesting));
        files.push_back(parseFile(text, name));
        // A copy, not a reference: the recursive call pushes onto files, which may reallocate and
        // would leave a reference dangling.
        const std::vector<std::string> imports = files.back().imports;
        for (const auto& path : imports) {
            // The path is recorded before it is loaded, so files that import each other don't
            // recurse forever and a shared import is read once.
            if (!taken.insert(path).second) continue;
            std::optional<std::string> importText;
            // Built-in texts win over the loader, which may be empty and is then not called.
            if (const char* builtIn = builtInProtoText(path))
                importText = std::string(builtIn);
            else if (loader)
                importText = loader(path);
            // An import that nobody supplies is passed over here. It matters only if one of its
            // types is used, which then fails as an unknown type.
            if (importText) carga(*importText, path, depth + 1);
        }
    };
    carga(source, fileName, 1);

    // Names of all loaded files go into one set, so a type is found even if the file using it
    // doesn't import its file directly. No insertion follows this loop.
    std::unordered_set<std::string> known;
    std::unordered_set<std::string> enumNames;
    for (const auto& f : files) {
        for (const auto& m : f.messages) known.insert(m.name);
        for (const auto& e : f.enums) {
            known.insert(e.name);
            enumNames.insert(e.name);
        }
    }

    std::string buffer;
    for (auto& file : files) {
        for (auto& msg : file.messages) {
            for (auto& field : msg.fields) {
                // Scalar names are tested before any lookup, so a message called string can't take
                // the place of the scalar.
                if (isProtoScalarName(field.type)) {
                    field.kind = ProtoFieldKind::scalar;
                    field.resolvedType = field.type;
                    continue;
                }
                const std::string* full = resolve(field.type, field.scope, known, buffer);
                if (!full) {
                    failResolve("tipo desconocido '" + field.type + "' en " + msg.name + "." + field.name +
                                " (¿falta un import?)");
                }
                field.resolvedType = *full;
                // Names of both kinds share the known set; enumNames tells which are enums.
                field.kind = enumNames.count(*full) ? ProtoFieldKind::enumeration : ProtoFieldKind::message;
            }
        }
    }

    ProtoSet set;
    for (auto& file : files) {
        for (auto& svc : file.services) {
            ProtoService out;
            out.name = svc.name;
            for (auto& raw : svc.rpcs) {
                // Starts from the package, so a type nested in a message must be written with that
                // message's name.
                const std::string* input = resolve(raw.input, raw.fileScope, known, buffer);
                const std::string* output = resolve(raw.output, raw.fileScope, known, buffer);
                if (!input || !output) {
                    failResolve("tipo desconocido en rpc " + svc.name + "." + raw.name + " ('" +
                                (!input ? raw.input : raw.output) + "')");
                }
                // Checked after both names resolve, so an unknown type is reported as such first.
                if (enumNames.count(*input) || enumNames.count(*output)) {
                    failResolve("los rpc solo aceptan messages (" + svc.name + "." + raw.name + ")");
                }
                out.rpcs.push_back(ProtoRpc{raw.name, *input, *output, raw.clientStreaming, raw.serverStreaming});
            }
            set.services.push_back(std::move(out));
        }
    }

    for (auto& file : files) {
        for (auto& msg : file.messages) {
            // The key is copied before the call, as msg.name might already be moved from if both
            // arguments were formed in the same expression.
            std::string key = msg.name;
            set.messages.put(std::move(key), std::move(msg));
        }
        for (auto& e : file.enums) {
            std::string key = e.name;
            set.enums.put(std::move(key), std::move(e));
        }
    }
    // Has to follow the last put, when the positions in both maps are final.
    buildCodecIndexes(set);
    return set;
}

}  // namespace tolvex
