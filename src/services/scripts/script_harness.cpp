/*
 * Builds the JavaScript programs that run user scripts and flow expressions, and turns the text
 * they return into C++ results. For a script, buildHarness wraps the source in a function and
 * harnessInput makes that function's argument; the installed harness collects tests, logs and
 * variable changes, which parseScriptRun reads back. For an expression, buildExprHarness writes
 * the data into the program itself and parseExprResult reads the answer. The intrinsics must be
 * installed before the harness, and both before a run. Chai may come after them, because expect is
 * looked up when a run starts. Field names in the JavaScript and the C++ must agree.
 */
#include "services/scripts/script_harness.h"

#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/assertions.h"

namespace tolvex {

namespace {

// Installs the script API once per engine: the helpers below are shared by every run, and
// `__tolvexHarness(input)` builds one run's collectors, console, scopes and pm over the input
// (the JSON text of the run's context). Each call makes fresh objects, so nothing of one run is
// seen by the next. The harness reaches built-ins only through the captured intrinsics, and adds
// to lists with defineProperty, so that prototypes and globals a script changed cannot alter
// what it reports.
constexpr const char* kHarnessInstall = R"JS((function (g) {
var __vxI = g.__tolvexIntrinsics;
function __vxPush(list, item) {
  __vxI.defineProperty(list, list.length, {value: item, writable: true, enumerable: true, configurable: true});
}
function __vxPut(object, key, value) {
  __vxI.defineProperty(object, key, {value: value, writable: true, enumerable: true, configurable: true});
}
function __vxText(value) {
  try { return __vxI.String(value); } catch (e) { return "[object Object]"; }
}
function __vxLower(text) { return __vxI.apply(__vxI.toLowerCase, text, []); }
function __vxHas(map, key) { return __vxI.getOwnPropertyDescriptor(map, key) !== undefined; }
function __vxFormatArg(value) {
  if (value === null || typeof value === "object") {
    try {
      var json = __vxI.stringify(value);
      if (typeof json === "string") return json;
    } catch (e) {}
  }
  return __vxText(value);
}
function __vxMessage(value) {
  if (value === null || value === undefined) return null;
  var message;
  try { message = value.message; } catch (e) {}
  if (message === undefined || message === null) return null;
  message = __vxText(message);
  return message === "" ? null : message;
}
function __vxFormatError(value) {
  if (value === null || value === undefined) return __vxI.String(value);
  var text = __vxText(value);
  if (text === "" || text === "[object Object]") {
    var message = __vxMessage(value);
    if (message !== null) return message;
  }
  return text;
}
function __vxOut(value) {
  if (value === null || value === undefined) return "null";
  if (typeof value === "string") return __vxI.stringify(value);
  if (typeof value === "boolean") return value ? "true" : "false";
  var text, i, names;
  if (__vxI.isArray(value)) {
    text = "[";
    for (i = 0; i < value.length; i++) text += (i > 0 ? "," : "") + __vxOut(value[i]);
    return text + "]";
  }
  names = __vxI.keys(value);
  text = "{";
  for (i = 0; i < names.length; i++) {
    text += (i > 0 ? "," : "") + __vxI.stringify(names[i]) + ":" + __vxOut(value[names[i]]);
  }
  return text + "}";
}
// A value in a failure message as JSON, so that the text "7" and the number 7 read apart.
function __vxShow(value) {
  if (value === undefined) return "undefined";
  try {
    var json = __vxI.stringify(value);
    if (typeof json === "string") return json;
  } catch (e) {}
  return __vxText(value);
}
// Deep equality of JSON-like values: same kinds, same members, same items in the same order.
function __vxSame(a, b) {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== "object" || typeof b !== "object") return false;
  if (__vxI.isArray(a) !== __vxI.isArray(b)) return false;
  var ka = __vxI.keys(a), kb = __vxI.keys(b);
  if (ka.length !== kb.length) return false;
  for (var i = 0; i < ka.length; i++) {
    if (!__vxHas(b, ka[i]) || !__vxSame(a[ka[i]], b[ka[i]])) return false;
  }
  return true;
}
// The value at a path such as "data.items[0].id" (keys joined by ".", indexes in brackets).
function __vxAt(data, path) {
  function at(i) { return __vxI.apply(__vxI.charAt, path, [i]); }
  function cut(from, to) { return __vxI.apply(__vxI.substring, path, [from, to]); }
  var steps = [], i = 0, key = "";
  while (i < path.length) {
    var c = at(i);
    if (c === ".") { if (key !== "") __vxPush(steps, key); key = ""; i++; continue; }
    if (c === "[") {
      if (key !== "") __vxPush(steps, key);
      key = "";
      var close = __vxI.apply(__vxI.indexOf, path, ["]", i]);
      if (close < 0) close = path.length;
      var inner = cut(i + 1, close);
      var quote = inner.length > 1 ? __vxI.apply(__vxI.charAt, inner, [0]) : "";
      if ((quote === "'" || quote === "\"") && __vxI.apply(__vxI.charAt, inner, [inner.length - 1]) === quote) {
        inner = __vxI.apply(__vxI.substring, inner, [1, inner.length - 1]);
      }
      __vxPush(steps, inner);
      i = close + 1;
      continue;
    }
    key += c;
    i++;
  }
  if (key !== "") __vxPush(steps, key);
  var value = data;
  for (var s = 0; s < steps.length; s++) {
    if (value === null || typeof value !== "object" || !__vxHas(value, steps[s])) return {found: false};
    value = value[steps[s]];
  }
  return {found: true, value: value};
}
function __vxScope(source, setLog, unsetLog) {
  var values = __vxI.create(null);
  var names = (source !== null && typeof source === "object") ? __vxI.keys(source) : [];
  for (var i = 0; i < names.length; i++) values[names[i]] = source[names[i]];
  return {
    get: function (key) { key = __vxText(key); return __vxHas(values, key) ? values[key] : undefined; },
    set: function (key, value) { key = __vxText(key); var text = __vxText(value); values[key] = text; setLog[key] = text; },
    has: function (key) { return __vxHas(values, __vxText(key)); },
    unset: function (key) { key = __vxText(key); delete values[key]; if (unsetLog !== null) __vxPush(unsetLog, key); },
    toObject: function () {
      var copy = {}, keys = __vxI.keys(values);
      for (var i = 0; i < keys.length; i++) __vxPut(copy, keys[i], values[keys[i]]);
      return copy;
    }
  };
}
function __vxHarness(__vxInput) {
  var __vxLogs = [], __vxTests = [], __vxEnvUnset = [], __vxError = null;
  var __vxEnvSet = __vxI.create(null), __vxGlobSet = __vxI.create(null), __vxVarSet = __vxI.create(null);
  var console = (function () {
    function line() {
      var text = "";
      for (var i = 0; i < arguments.length; i++) text += (i > 0 ? " " : "") + __vxFormatArg(arguments[i]);
      __vxPush(__vxLogs, text);
    }
    return {log: line, info: line, warn: line, error: line, debug: line};
  })();
  var __vxIn = __vxI.parse(__vxInput);
  var __vxEnv = __vxScope(__vxIn.environment, __vxEnvSet, __vxEnvUnset);
  var __vxGlob = __vxScope(__vxIn.globals, __vxGlobSet, null);
  var __vxColl = __vxScope(__vxIn.collectionVariables, __vxVarSet, null);
  var __vxRequest = __vxIn.request;
  var expect = typeof __tolvexExpect === "undefined" ? undefined : __tolvexExpect;
  var pm = {
    environment: __vxEnv,
    globals: __vxGlob,
    collectionVariables: __vxColl,
    variables: {
      get: function (key) {
        if (__vxEnv.has(key)) return __vxEnv.get(key);
        if (__vxColl.has(key)) return __vxColl.get(key);
        if (__vxGlob.has(key)) return __vxGlob.get(key);
        return undefined;
      },
      set: function (key, value) { __vxEnv.set(key, value); },
      has: function (key) { return __vxEnv.has(key) || __vxColl.has(key) || __vxGlob.has(key); }
    },
    request: __vxRequest,
    info: {
      requestName: (__vxRequest !== null && typeof __vxRequest === "object" &&
                    __vxRequest.name !== undefined && __vxRequest.name !== null) ? __vxRequest.name : ""
    },
    test: function (name, fn) {
      try {
        fn();
        __vxPush(__vxTests, {name: __vxText(name), passed: true});
      } catch (e) {
        var message = __vxMessage(e);
        __vxPush(__vxTests, {name: __vxText(name), passed: false, error: message !== null ? message : __vxText(e)});
      }
    },
    expect: expect,
    sendRequest: function () { throw new __vxI.Error(__vxIn.sendRequestError); }
  };
  var vx = pm;
  var postman = {
    setEnvironmentVariable: function (key, value) { __vxEnv.set(key, value); },
    getEnvironmentVariable: function (key) { return __vxEnv.get(key); },
    clearEnvironmentVariable: function (key) { __vxEnv.unset(key); },
    setGlobalVariable: function (key, value) { __vxGlob.set(key, value); },
    getGlobalVariable: function (key) { return __vxGlob.get(key); },
    clearGlobalVariable: function (key) { __vxGlob.unset(key); }
  };
  var responseBody, responseCode, responseTime, responseHeaders = {};
  if (__vxIn.response !== null && typeof __vxIn.response === "object") {
    (function (raw) {
      var body = (raw.body === undefined || raw.body === null) ? "" : __vxText(raw.body);
      var headers = (raw.headers !== null && typeof raw.headers === "object") ? raw.headers : {};
      var names = __vxI.keys(headers), lower = {};
      for (var i = 0; i < names.length; i++) __vxPut(lower, __vxLower(names[i]), headers[names[i]]);
      function find(name) {
        var wanted = __vxLower(__vxText(name));
        for (var i = 0; i < names.length; i++) if (__vxLower(names[i]) === wanted) return {value: headers[names[i]]};
        return null;
      }
      var size = typeof raw.size === "number" ? raw.size : 0;
      var response = {
        code: raw.code,
        status: raw.status,
        responseTime: raw.responseTime,
        responseSize: size,
        json: function () { return __vxI.parse(body); },
        text: function () { return body; },
        headers: {
          get: function (name) { var found = find(name); return found !== null ? found.value : undefined; },
          has: function (name) { return find(name) !== null; }
        },
        toJSON: function () {
          var parsed;
          try { parsed = __vxI.parse(body); } catch (e) { parsed = body; }
          return {code: raw.code, status: raw.status, responseTime: raw.responseTime, responseSize: size,
                  headers: lower, body: parsed};
        },
        to: {have: {}, be: {}}
      };
      response.to.have.status = function (expected) {
        if (typeof expected === "number") {
          if (raw.code !== expected) throw new __vxI.Error("expected status " + expected + " but got " + raw.code);
        } else if (raw.status !== expected) {
          throw new __vxI.Error("expected status " + expected);
        }
        return response;
      };
      response.to.have.header = function (name, value) {
        var found = find(name);
        if (found === null) throw new __vxI.Error("expected header " + name);
        if (arguments.length > 1 && __vxText(found.value) !== __vxText(value)) {
          throw new __vxI.Error("expected header " + name + " to have value " + __vxText(value) + " but got " +
                                __vxText(found.value));
        }
        return response;
      };
      // jsonBody(): the body is JSON; jsonBody(path): the path leads somewhere; jsonBody(path,
      // value): what it leads to deep-equals the value; jsonBody(object): the body deep-equals it.
      response.to.have.jsonBody = function (path, value) {
        var data = __vxI.parse(body);
        if (arguments.length === 0) return response;
        if (path !== null && typeof path === "object") {
          if (!__vxSame(data, path)) {
            throw new __vxI.Error("expected response body to equal " + __vxShow(path) + " but got " +
                                  __vxShow(data));
          }
          return response;
        }
        var at = __vxAt(data, __vxText(path));
        if (!at.found) throw new __vxI.Error("expected response body to have path " + __vxText(path));
        if (arguments.length > 1 && !__vxSame(at.value, value)) {
          throw new __vxI.Error("expected " + __vxText(path) + " to be " + __vxShow(value) + " but got " +
                                __vxShow(at.value));
        }
        return response;
      };
      __vxI.defineProperty(response.to.be, "ok", {enumerable: true, get: function () {
        if (!(raw.code >= 200 && raw.code < 300)) throw new __vxI.Error("expected 2xx but got " + raw.code);
        return response;
      }});
      __vxI.defineProperty(response.to.be, "json", {enumerable: true, get: function () {
        try { __vxI.parse(body); } catch (e) { throw new __vxI.Error("response is not valid JSON"); }
        return response;
      }});
      pm.response = response;
      responseBody = body;
      responseCode = {code: raw.code, name: raw.status, detail: raw.status};
      responseTime = raw.responseTime;
      responseHeaders = lower;
    })(__vxIn.response);
  }
  return {
    pm: pm, postman: postman, console: console, expect: expect, responseBody: responseBody,
    responseCode: responseCode, responseTime: responseTime, responseHeaders: responseHeaders,
    fail: function (caught) { __vxError = __vxFormatError(caught); },
    finish: function (tests) {
      try {
        var names = __vxI.keys(tests);
        for (var k = 0; k < names.length; k++) __vxPush(__vxTests, {name: names[k], passed: !!tests[names[k]]});
      } catch (e) {}
      return __vxOut({logs: __vxLogs, tests: __vxTests, envSet: __vxEnvSet, envUnset: __vxEnvUnset,
                      globSet: __vxGlobSet, varSet: __vxVarSet, error: __vxError});
    }
  };
}
__vxI.defineProperty(g, "__tolvexHarness", {value: __vxHarness, writable: false, enumerable: false, configurable: false});
return "ok";
})(globalThis))JS";

// One run: a function of the input text whose body declares the API as local names, runs the
// script in a try block and returns the harness output.
constexpr const char* kRunHead = R"JS((function (__vxInput) {
var __vxRun = __tolvexHarness(__vxInput);
var pm = __vxRun.pm, vx = pm, postman = __vxRun.postman, console = __vxRun.console, expect = __vxRun.expect,
    responseBody = __vxRun.responseBody, responseCode = __vxRun.responseCode, responseTime = __vxRun.responseTime,
    responseHeaders = __vxRun.responseHeaders, tests = {};
try {
)JS";

// The leading newline ends a line comment on the script's last line, which would otherwise swallow
// the closing brace. The catch sees only what is thrown while the script runs; a syntax error
// keeps the whole program from parsing and has to come back through the engine's own result.
// finish runs after the catch, so tests and logs gathered before a throw are still returned beside
// the error. It also appends the entries of the `tests` object after those of pm.test: tests["ok"]
// = 1 becomes {name: "ok", passed: true}.
constexpr const char* kRunTail = R"JS(
} catch (__vxCaught) {
  __vxRun.fail(__vxCaught);
}
return __vxRun.finish(tests);
}))JS";

// Unlike a run, which evaluates to a function still to be called, an expression program calls
// itself and its value is the result text. buildExprHarness inserts the declarations of vars and
// __vxRaw right after this head, and they need __vxI to be in scope already.
constexpr const char* kExprHead = R"JS((function () {
var __vxI = __tolvexIntrinsics;
)JS";

// Makes `res` from the raw response, or leaves it null when there is none. The body is offered
// twice: for the text {"id":7}, res.body.id is the number 7 while res.text stays the raw text; a
// body that is not JSON gives the same text in both. Here status and code both hold the numeric
// code. The opening parenthesis must stay on the line of `return`, since a line break straight
// after `return` would end the statement and give undefined.
constexpr const char* kExprBody = R"JS(
var res = null;
if (__vxRaw !== null) {
  var __vxBody;
  try { __vxBody = __vxI.parse(__vxRaw.body); } catch (e) { __vxBody = __vxRaw.body; }
  res = {status: __vxRaw.code, code: __vxRaw.code, headers: __vxRaw.headers, text: __vxRaw.body, body: __vxBody};
}
try {
  var __vxValue = (function (res, vars) { return (
)JS";

// The leading newline keeps a line comment at the end of the expression from hiding the closing
// parenthesis. Text is passed on as it is and other values as JSON, then the result is quoted once
// more: 7 becomes {"ok":true,"value":"7"}. A function has no JSON form, so stringify gives
// undefined and the answer carries no value field. Undefined, null and a thrown error are answered
// with ok false.
constexpr const char* kExprTail = R"JS(
  ); })(res, vars);
  if (__vxValue === undefined || __vxValue === null) return "{\"ok\":false}";
  var __vxText = typeof __vxValue === "string" ? __vxValue : __vxI.stringify(__vxValue);
  if (typeof __vxText !== "string") return "{\"ok\":true}";
  return "{\"ok\":true,\"value\":" + __vxI.stringify(__vxText) + "}";
} catch (e) {
  return "{\"ok\":false}";
}
})())JS";

// A JavaScript string literal holding the JSON text of the value; U+2028 and U+2029 escaped so
// that older parsers read it as one line.
std::string jsonLiteral(const Json& value) {
    // Encodes twice: the value becomes JSON text, and that text becomes a quoted string. The
    // object {"a":1} ends up as "{\"a\":1}" in the program, where __vxI.parse turns it back into
    // an object. The data therefore enters the program as one string and not as JavaScript source.
    std::string literal;
    appendJsonString(literal, compactJson(value));
    std::string out;
    out.reserve(literal.size());
    for (size_t i = 0; i < literal.size(); ++i) {
        // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9. The length test comes
        // before the two look-ahead reads, so a sequence cut off at the end of the text is copied
        // byte by byte instead of being read past the end.
        if (literal[i] == '\xE2' && i + 2 < literal.size() && literal[i + 1] == '\x80' &&
            (literal[i + 2] == '\xA8' || literal[i + 2] == '\xA9')) {
            // A single backslash reaches the program, so the escape belongs to the string literal:
            // the JavaScript parser restores the character before JSON parsing sees the text.
            out += literal[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // Skips two bytes here and the third through the loop's own increment.
            i += 2;
            continue;
        }
        out += literal[i];
    }
    return out;
}

// Starting from an object rather than a default Json makes an empty map travel as {} and not as
// null.
Json mapJson(const VarMap& map) {
    Json out = Json::object();
    for (const auto& [key, value] : map) out[key] = value;
    return out;
}

// Reads a set log back into a map. Anything but an object gives an empty map, so a malformed field
// counts as no changes instead of failing the run.
VarMap textMap(const Json& value) {
    VarMap out;
    if (!value.is_object()) return out;
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = json2Text(it.value());
    return out;
}

}  // namespace

// The result holds the error text alone: no tests, no logs and no variable changes. An error
// thrown by the script itself does not come this way; parseScriptRun keeps it together with what
// the script had already produced.
ScriptRun ScriptRun::error(std::string text) {
    ScriptRun run;
    run.outcome.error = std::move(text);
    return run;
}

// A run with nothing to report and no error set, which is what a blank script gives.
ScriptRun ScriptRun::vacio() { return ScriptRun{}; }

// Captures the built-ins while they are still the engine's own. String methods are stored as plain
// functions, which is why Reflect.apply is captured too: the harness calls them as
// apply(toLowerCase, text, []), without looking the method up on a prototype that a script may
// have changed.
std::string intrinsicsBootstrap() {
    // Two locks work together: freeze keeps the members from being replaced, and the property
    // flags keep the global name from being pointed at another object. The name is inserted from
    // kIntrinsicsGlobal below, but kHarnessInstall and kExprHead spell it out, so a rename has to
    // change them as well.
    return R"JS((function (g) {
  var intrinsics = {
    stringify: JSON.stringify, parse: JSON.parse, String: String, Error: Error,
    keys: Object.keys, create: Object.create, defineProperty: Object.defineProperty,
    getOwnPropertyDescriptor: Object.getOwnPropertyDescriptor, isArray: Array.isArray,
    apply: Reflect.apply, toLowerCase: String.prototype.toLowerCase, charAt: String.prototype.charAt,
    indexOf: String.prototype.indexOf, substring: String.prototype.substring
  };
  Object.defineProperty(g, ")JS" +
           std::string(kIntrinsicsGlobal) + R"JS(", {value: Object.freeze(intrinsics), writable: false, enumerable: false, configurable: false});
  return "ok";
})(globalThis))JS";
}

// Wraps the library source so that its expect ends up under a name that scripts cannot reassign.
// The source must leave a global called chai, which the closing statement reads. The harness text
// spells the name in kExpectGlobal out, so the two have to change together.
std::string chaiBootstrap(const std::string& source) {
    // Other names for the global object, for library code that looks for it under one of them.
    std::string program = "var global = globalThis, window = globalThis, self = globalThis;\n";
    program += source;
    // The newline closes a line comment at the end of the source, and the semicolon ends a last
    // statement that has none, so that this call cannot be hidden by or joined to what precedes
    // it.
    program += "\n;Object.defineProperty(globalThis, \"";
    program += kExpectGlobal;
    program += "\", {value: chai.expect, writable: false, enumerable: false, configurable: false});\n\"ok\"";
    return program;
}

// The text binds __vxI while it is being evaluated, so without the intrinsics its defineProperty
// call would throw. The harness global is neither writable nor configurable; evaluating the text a
// second time on the same engine would throw too, because it would define the same name with a
// different function object.
std::string harnessBootstrap() { return kHarnessInstall; }

// Pastes the script unchanged between the head and the tail. Its `var` names are local to the
// run's function, and its `let` and `const` names to the try block, so a script may declare a
// constant with the name of an API object without a redeclaration error.
std::string buildHarness(const std::string& script) {
    std::string program = kRunHead;
    program += script;
    program += kRunTail;
    return program;
}

// Gives the run its data as an argument, so the program text depends on the script alone. The keys
// are the ones __vxHarness reads from __vxIn. A missing response is sent as null; the harness then
// adds no pm.response, leaves responseBody, responseCode and responseTime undefined, and keeps
// responseHeaders an empty object.
std::string harnessInput(const ScriptContext& context) {
    const Json input = {
        {"environment", mapJson(context.environment)},
        {"collectionVariables", mapJson(context.collectionVariables)},
        {"globals", mapJson(context.globals)},
        {"request", context.request},
        {"response", context.response ? *context.response : Json()},
        // In the user's language: the failure is shown in the Tests tab and the console.
        {"sendRequestError", str()->pick("pm.sendRequest is not supported in Tolvex",
                                         "pm.sendRequest no está soportado en Tolvex")},
    };
    return compactJson(input);
}

// Reads the object written by the harness's finish. Fields are taken one by one, and one that is
// missing or of the wrong kind leaves its default in place, so a partial object still gives the
// parts that can be read.
ScriptRun parseScriptRun(const std::string& output) {
    const auto decoded = tryDecode(output);
    // Text that does not decode, or that decodes to something other than an object, becomes an
    // error run, because none of the fields could be looked up.
    if (!decoded || !decoded->is_object()) return ScriptRun::error("Salida de script no interpretable");
    const Json& o = *decoded;
    ScriptRun run;
    // The order is the harness's: pm.test results as they were called, then the entries of the
    // `tests` object.
    if (auto it = o.find("tests"); it != o.end() && it->is_array()) {
        for (const auto& entry : *it) {
            TestResult test;
            if (entry.is_object()) {
                if (auto n = entry.find("name"); n != entry.end()) test.name = json2Text(*n);
                // The kind is checked before the value is read, so only a real true counts as
                // passed; a number or a text counts as failed.
                if (auto p = entry.find("passed"); p != entry.end()) test.passed = p->is_boolean() && p->get<bool>();
                // The harness writes an error only for a pm.test whose function threw. Passed
                // tests and entries of the `tests` object come without one.
                if (auto e = entry.find("error"); e != entry.end() && !e->is_null()) test.error = json2Text(*e);
            }
            // An entry that is not an object is still added, as a default TestResult, so the
            // number of results equals the number of entries.
            run.outcome.tests.push_back(std::move(test));
        }
    }
    // One text per console call, in call order. The console methods share one function, so log,
    // warn and error lines look alike here. console.log("a", {b: 1}) arrives as a {"b":1}.
    if (auto it = o.find("logs"); it != o.end() && it->is_array()) {
        for (const auto& entry : *it) run.outcome.logs.push_back(json2Text(entry));
    }
    // Null means that nothing escaped the script. An error thrown inside pm.test is recorded on
    // that test and does not appear here.
    if (auto it = o.find("error"); it != o.end() && !it->is_null()) run.outcome.error = json2Text(*it);
    // Scopes turn a value into text as soon as it is set: after pm.environment.set("n", 7), the
    // script reads back "7" and the map here receives "7". pm.variables.set writes to the
    // environment, so its changes are in envSet too.
    if (auto it = o.find("envSet"); it != o.end()) run.envSet = textMap(*it);
    if (auto it = o.find("globSet"); it != o.end()) run.globSet = textMap(*it);
    if (auto it = o.find("varSet"); it != o.end()) run.varSet = textMap(*it);
    // Only the environment scope is given a list for removed keys; the other two scopes get null,
    // and removing a key there affects just the running script.
    if (auto it = o.find("envUnset"); it != o.end() && it->is_array()) {
        for (const auto& entry : *it) run.envUnset.push_back(json2Text(entry));
    }
    return run;
}

// Joins the head, the two data declarations, the body, the expression and the tail, in that order.
// The body reads __vxRaw and passes vars on, so both must be declared before it.
std::string buildExprHarness(const std::string& expression, const std::optional<HttpResult>& result,
                             const Json& vars) {
    // Stays null without a result; the program then parses "null" and `res` is null inside the
    // expression.
    Json raw;
    if (result) {
        Json headers = Json::object();
        // Lower-case names let an expression write res.headers["content-type"] however the server
        // spelled it. When two names differ only in case, the later value replaces the earlier
        // one.
        for (const auto& [name, value] : result->headers) headers[toLowerAscii(name)] = value;
        raw = {{"code", result->statusCode}, {"body", result->bodyText}, {"headers", std::move(headers)}};
    }
    std::string program = kExprHead;
    // Anything but an object is replaced by an empty one, so that vars.name reads as undefined
    // where a null would make it throw.
    program += "var vars = __vxI.parse(" + jsonLiteral(vars.is_object() ? vars : Json::object()) + ");\n";
    program += "var __vxRaw = __vxI.parse(" + jsonLiteral(raw) + ");\n";
    program += kExprBody;
    // An empty expression leaves empty parentheses after `return`, which do not parse, so the
    // evaluation fails and evalExprNow gives no value.
    program += trimmed(expression);
    program += kExprTail;
    return program;
}

// Turns the answer of an expression program into its text: {"ok":true,"value":"7"} gives 7, and
// {"ok":false} gives none. An empty text has a value field, so it is told apart from no result.
std::optional<std::string> parseExprResult(const std::string& output) {
    const auto decoded = tryDecode(output);
    if (!decoded || !decoded->is_object()) return std::nullopt;
    const auto ok = decoded->find("ok");
    if (ok == decoded->end() || !ok->is_boolean() || !ok->get<bool>()) return std::nullopt;
    const auto value = decoded->find("value");
    // This is the case of a value without a JSON form, such as a function, which is answered with
    // ok true and no value.
    if (value == decoded->end() || value->is_null()) return std::nullopt;
    return json2Text(*value);
}

}  // namespace tolvex
