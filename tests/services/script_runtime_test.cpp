/*
 * Runs small JavaScript snippets through ScriptRuntime and compares what a run reports: console
 * lines, test results, the error and the variables set or removed. A case builds a ScriptContext
 * with preRequest or testScript, runs a script on it and passes the ScriptRun to expectRun, which
 * also requires that nothing else was reported. Cases without special needs share one runtime, so
 * their runs follow each other in one engine and order matters: globals and replaced built-ins
 * stay for the next run. Tests of the time limit, engine start or Chai loading make their own
 * runtime. The last test parses harness output directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include <QTemporaryDir>

#include "l10n/strings.h"
#include "services/scripts/script_runtime.h"
#include "support/process_state.h"
#include "support/run_task.h"

using namespace tolvex;
using namespace std::chrono_literals;

namespace {

// One runtime per case, as the application has one per process: every run of a case shares it,
// and a case never sees the globals an earlier case left.
ScriptRuntime& scriptRuntime() {
    // Static, so both outlive the call. The runtime is rebuilt when endedCases differs from the
    // number stored at the last build. builtFor must be updated together with shared, or each call
    // would build a new engine and lose the globals that RunsDoNotLeakButGlobalsStay looks for.
    static std::unique_ptr<ScriptRuntime> shared;
    static int builtFor = -1;
    if (!shared || builtFor != test::endedCases()) {
        shared = std::make_unique<ScriptRuntime>(ScriptRuntime::Options{.timeLimit = 5s});
        builtFor = test::endedCases();
    }
    return *shared;
}

// Context of a script that runs before the request, so response stays unset. host is in three
// scopes, page in two and apiKey in one, each with its own value, so a lookup shows which scope
// answered. __proto__ is there because assigning that name on an ordinary JavaScript object
// doesn't add a key.
ScriptContext preRequest() {
    ScriptContext c;
    c.environment = {{"host", "env.example"}, {"token", "env-token"}, {"__proto__", "kept"}};
    c.collectionVariables = {{"host", "coll.example"}, {"page", "2"}};
    c.globals = {{"host", "glob.example"}, {"page", "9"}, {"apiKey", "g-key"}};
    c.request = {{"name", "Get user"},
                 {"method", "GET"},
                 {"url", "https://api.example/users/1"},
                 {"headers", {{"Accept", "application/json"}}},
                 {"body", ""}};
    return c;
}

// The same context plus a response. size is the byte count of body, 34 for the default one, and a
// code other than 200 gets the status Not Found.
ScriptContext testScript(std::string body = R"({"id":7,"name":"Ada","tags":["x"]})", int code = 200) {
    ScriptContext c = preRequest();
    c.response = Json{{"code", code},
                      {"status", code == 200 ? "OK" : "Not Found"},
                      {"responseTime", 42},
                      {"size", static_cast<int>(body.size())},
                      {"body", body},
                      {"headers", {{"Content-Type", "application/json"}, {"X-Trace", "t-1"}}}};
    return c;
}

// A field left out must come back empty, so a case lists what it expects and the rest is checked
// too. Designated initializers have to follow the order of these members.
struct Expect {
    std::vector<std::string> logs;
    std::vector<TestResult> tests;
    std::optional<std::string> error;
    VarMap envSet;
    std::vector<std::string> envUnset;
    VarMap globSet;
    VarMap varSet;
};

// Repeated names and order count in logs, tests and envUnset, as these are lists.
void expectRun(const ScriptRun& run, const Expect& e) {
    EXPECT_EQ(run.outcome.logs, e.logs);
    EXPECT_EQ(run.outcome.tests, e.tests);
    EXPECT_EQ(run.outcome.error, e.error);
    EXPECT_EQ(run.envSet, e.envSet);
    EXPECT_EQ(run.envUnset, e.envUnset);
    EXPECT_EQ(run.globSet, e.globSet);
    EXPECT_EQ(run.varSet, e.varSet);
}

TestResult pass(std::string name) { return {std::move(name), true, std::nullopt}; }
TestResult fail(std::string name, std::string error) { return {std::move(name), false, std::move(error)}; }

struct Case {
    const char* what;
    std::string script;
    bool withResponse;
    Expect expect;
};

}  // namespace

namespace tolvex {
// GoogleTest finds PrintTo through the argument's namespace, so it has to stand in tolvex, outside
// the unnamed namespace; otherwise a mismatch would not show the test's name and error in readable
// form.
void PrintTo(const TestResult& t, std::ostream* os) {
    *os << "{" << t.name << ", " << (t.passed ? "passed" : "failed") << ", " << t.error.value_or("(none)") << "}";
}
}  // namespace tolvex

TEST(ScriptRuntime, VariableScopes) {
    // Removal is reported as calls, not as a final state: a is set and then unset and appears in
    // both lists, token is unset twice and appears twice. Globals and collection variables have no
    // such list, so their unset shows only inside the run: page then falls through from 2 to the
    // global 9. pm.variables.set is recorded under the environment. Values are kept in their
    // JavaScript text form, hence "5", "null" and [object Object].
    const Case cases[] = {
        {"set records the text form and get reads it back",
         "pm.environment.set('n', 5); console.log(pm.environment.get('n'), typeof pm.environment.get('n'));",
         false, {.logs = {"5 string"}, .envSet = {{"n", "5"}}}},
        {"get of a missing name is undefined",
         "console.log(pm.environment.get('nope'), pm.environment.has('token'), pm.environment.has('nope'));",
         false, {.logs = {"undefined true false"}}},
        {"environment unset is reported; set then unset is in both",
         "pm.environment.set('a', 'x'); pm.environment.unset('a'); pm.environment.unset('token');"
         "pm.environment.unset('token'); console.log(pm.environment.has('token'));",
         false, {.logs = {"false"}, .envSet = {{"a", "x"}}, .envUnset = {"a", "token", "token"}}},
        {"globals and collection unset stay inside the run",
         "pm.globals.unset('apiKey'); pm.collectionVariables.unset('page');"
         "console.log(pm.globals.has('apiKey'), pm.collectionVariables.get('page'), pm.variables.get('page'));",
         false, {.logs = {"false undefined 9"}}},
        {"each scope's set has its own collector",
         "pm.globals.set('g', true); pm.collectionVariables.set('c', {a: 1}); pm.variables.set('v', null);",
         false, {.envSet = {{"v", "null"}}, .globSet = {{"g", "true"}}, .varSet = {{"c", "[object Object]"}}}},
        {"variables read environment, then collection, then globals",
         "console.log(pm.variables.get('host'), pm.variables.get('page'), pm.variables.get('apiKey'),"
         " pm.variables.get('none'), pm.variables.has('apiKey'), pm.variables.has('none'));",
         false, {.logs = {"env.example 2 g-key undefined true false"}}},
        {"toObject is a copy and odd names survive",
         "var o = pm.environment.toObject(); o.host = 'changed';"
         "console.log(pm.environment.get('host'), o.__proto__ === 'kept', Object.keys(o).length);",
         false, {.logs = {"env.example true 3"}}},
        {"legacy postman functions",
         "postman.setEnvironmentVariable('e', 1); postman.setGlobalVariable('g', 2);"
         "console.log(postman.getEnvironmentVariable('e'), postman.getGlobalVariable('apiKey'));"
         "postman.clearEnvironmentVariable('token'); postman.clearGlobalVariable('apiKey');"
         "console.log(postman.getGlobalVariable('apiKey'));",
         false, {.logs = {"1 g-key", "undefined"}, .envSet = {{"e", "1"}}, .envUnset = {"token"}, .globSet = {{"g", "2"}}}},
        {"request map and name",
         "console.log(pm.info.requestName, pm.request.method, pm.request.headers.Accept);"
         "pm.environment.set('authHeader', 'Bearer ' + pm.environment.get('token'));",
         false, {.logs = {"Get user GET application/json"}, .envSet = {{"authHeader", "Bearer env-token"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectRun(scriptRuntime().runNow(c.script, c.withResponse ? testScript() : preRequest()), c.expect);
    }
}

TEST(ScriptRuntime, TestsErrorsAndConsole) {
    // A thrown plain object is described by its message if it has one, else by its text form:
    // {message: 'm1'} gives m1, {code: 1} gives [object Object]. What was recorded before a throw
    // is kept, but a script that doesn't parse records nothing. A falsy legacy entry such as
    // tests.b = 0 fails without a text. The console writes objects as JSON and falls back to
    // [object Object] for one that contains itself. return 5 leaves before the harness can hand
    // over its result, so the output can't be read.
    const Case cases[] = {
        {"pm.test records passes and Chai failures",
         "pm.test('ok', function () { pm.expect(1).to.equal(1); });"
         "pm.test('bad', function () { pm.expect(1).to.equal(2); });"
         "pm.test('alias', function () { expect(vx).to.equal(pm); });",
         false, {.tests = {pass("ok"), fail("bad", "expected 1 to equal 2"), pass("alias")}}},
        {"pm.test error without a message uses the text form",
         "pm.test('s', function () { throw 'plain'; }); pm.test('n', function () { throw null; });"
         "pm.test('m', function () { throw {message: 'from object'}; });",
         false, {.tests = {fail("s", "plain"), fail("n", "null"), fail("m", "from object")}}},
        {"sendRequest is refused",
         "pm.test('send', function () { pm.sendRequest('https://x'); });",
         false, {.tests = {fail("send", "pm.sendRequest no está soportado en Tolvex")}}},
        {"legacy tests survive a throw",
         "tests['a'] = true; tests.b = 0; console.log('before'); throw new TypeError('boom');",
         false, {.logs = {"before"}, .tests = {pass("a"), {"b", false, std::nullopt}}, .error = "TypeError: boom"}},
        {"thrown plain object gives its message", "throw {message: 'm1'};", false, {.error = "m1"}},
        {"thrown object without message", "throw {code: 1};", false, {.error = "[object Object]"}},
        {"thrown null and undefined", "throw undefined;", false, {.error = "undefined"}},
        {"calling a non-function", "var x = 1; x();", false, {.error = "TypeError: x is not a function. (In 'x()', 'x' is 1)"}},
        {"console formats each argument and joins with one blank",
         "console.log('a', 1, null, {x: [1, 'y']}, undefined, true, [2]); console.warn(); "
         "var c = {}; c.self = c; console.error('loop', c); console.info(function f() {});",
         false, {.logs = {"a 1 null {\"x\":[1,\"y\"]} undefined true [2]", "", "loop [object Object]", "function f() {}"}}},
        {"a syntax error records nothing", "console.log('x'); pm.test('t', function () {}); if (", false,
         {.error = "SyntaxError: Unexpected token '}'"}},
        {"a top-level return leaves the harness", "return 5;", false, {.error = "Salida de script no interpretable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectRun(scriptRuntime().runNow(c.script, c.withResponse ? testScript() : preRequest()), c.expect);
    }
    // The refusal speaks the user's language.
    setStringsLocale("en");
    expectRun(scriptRuntime().runNow("pm.test('send', function () { pm.sendRequest('https://x'); });", testScript()),
              {.tests = {fail("send", "pm.sendRequest is not supported in Tolvex")}});
    // Back to Spanish: the time limit and Chai tests compare Spanish texts.
    setStringsLocale("es");
}

TEST(ScriptRuntime, ResponseAccess) {
    // status accepts a code or a reason text. Header names are matched without regard to case, and
    // the legacy responseHeaders map holds them in lower case, so x-trace finds X-Trace.
    const std::string script =
        "pm.test('code', function () { pm.response.to.have.status(200); });"
        "pm.test('404', function () { pm.response.to.have.status(404); });"
        "pm.test('reason', function () { pm.response.to.have.status('Created'); });"
        "pm.test('ok', function () { pm.response.to.be.ok; });"
        "pm.test('json', function () { pm.response.to.be.json.to.have.jsonBody(); });"
        "pm.test('header', function () { pm.response.to.have.header('x-trace'); });"
        "pm.test('no header', function () { pm.response.to.have.header('X-None'); });"
        "pm.test('body', function () { pm.expect(pm.response.json().tags).to.deep.equal(['x']); });"
        "console.log(pm.response.code, pm.response.status, pm.response.responseTime, pm.response.responseSize,"
        "  pm.response.headers.get('CONTENT-TYPE'), pm.response.headers.has('x-none'), pm.response.text().length);"
        "console.log(pm.response);"
        "console.log(responseCode.code, responseCode.name, responseCode.detail, responseTime,"
        "  responseHeaders['x-trace'], JSON.parse(responseBody).name);";
    const std::string body = R"({"id":7,"name":"Ada","tags":["x"]})";
    // Logging pm.response prints the body as parsed JSON, not as a quoted string.
    expectRun(scriptRuntime().runNow(script, testScript(body)),
              {.logs = {"200 OK 42 34 application/json false 34",
                        R"({"code":200,"status":"OK","responseTime":42,"responseSize":34,)"
                        R"("headers":{"content-type":"application/json","x-trace":"t-1"},)"
                        R"("body":{"id":7,"name":"Ada","tags":["x"]}})",
                        "200 OK OK 42 t-1 Ada"},
               .tests = {pass("code"), fail("404", "expected status 404 but got 200"),
                         fail("reason", "expected status Created"), pass("ok"), pass("json"), pass("header"),
                         fail("no header", "expected header X-None"), pass("body")}});

    // With a body that isn't JSON, toJSON falls back to the text, which is why the log shows it in
    // quotes, while json() throws inside pm.test and fails that test.
    const auto notJson = scriptRuntime().runNow(
        "pm.test('ok', function () { pm.response.to.be.ok; });"
        "pm.test('json', function () { pm.response.to.be.json; });"
        "pm.test('parse', function () { pm.response.json(); });"
        "console.log(JSON.stringify(pm.response.toJSON().body));",
        testScript("<html>", 404));
    ASSERT_EQ(notJson.outcome.tests.size(), 3u);
    EXPECT_EQ(notJson.outcome.tests[0], fail("ok", "expected 2xx but got 404"));
    EXPECT_EQ(notJson.outcome.tests[1], fail("json", "response is not valid JSON"));
    EXPECT_FALSE(notJson.outcome.tests[2].passed);
    EXPECT_NE(notJson.outcome.tests[2].error->find("JSON"), std::string::npos);
    EXPECT_EQ(notJson.outcome.logs, std::vector<std::string>{"\"<html>\""});

    // The second argument of header() and jsonBody() is checked: a wrong value fails.
    const auto valued = scriptRuntime().runNow(
        "pm.test('header value', function () { pm.response.to.have.header('X-Trace', 't-1'); });"
        "pm.test('wrong header value', function () { pm.response.to.have.header('x-trace', 't-2'); });"
        "pm.test('path', function () { pm.response.to.have.jsonBody('tags[0]'); });"
        "pm.test('no path', function () { pm.response.to.have.jsonBody('tags[3]'); });"
        "pm.test('path value', function () { pm.response.to.have.jsonBody('name', 'Ada'); });"
        "pm.test('wrong path value', function () { pm.response.to.have.jsonBody('id', '7'); });"
        "pm.test('deep value', function () { pm.response.to.have.jsonBody('tags', ['x']); });"
        "pm.test('whole body', function () { pm.response.to.have.jsonBody({id: 7, name: 'Ada', tags: ['x']}); });"
        "pm.test('wrong body', function () { pm.response.to.have.jsonBody({id: 7}); });",
        testScript(body));
    // Comparison is deep and strict about type: the text '7' doesn't equal the number 7, ['x']
    // equals another array with the same content, and {id: 7} fails against the full body since a
    // partial match isn't enough.
    const std::vector<TestResult> expected{
        pass("header value"),
        fail("wrong header value", "expected header x-trace to have value t-2 but got t-1"),
        pass("path"),
        fail("no path", "expected response body to have path tags[3]"),
        pass("path value"),
        fail("wrong path value", "expected id to be \"7\" but got 7"),
        pass("deep value"),
        pass("whole body"),
        fail("wrong body", "expected response body to equal {\"id\":7} but got {\"id\":7,\"name\":\"Ada\",\"tags\":[\"x\"]}")};
    EXPECT_EQ(valued.outcome.tests, expected);

    // A pre-request script sees no response, yet the legacy names exist.
    expectRun(scriptRuntime().runNow("console.log(typeof pm.response, typeof responseBody, JSON.stringify(responseHeaders),"
                               " typeof responseCode, typeof responseTime, JSON.stringify(tests));",
                               preRequest()),
              {.logs = {"undefined undefined {} undefined undefined {}"}});
}

TEST(ScriptRuntime, InputSurvivesAwkwardText) {
    // U+2028 and U+2029 count as line ends in JavaScript source, so they, the quotes and the
    // backslash can break a context pasted into the script unescaped.
    ScriptContext c = testScript("line\u2028sep \"quoted\" \\ back");
    c.environment["multi"] = "a\nb\u2029c";
    // multi has 5 characters: a, the newline, b, U+2029 and c. The script ends in a // comment,
    // which would swallow harness code placed on the same line after it.
    const auto run = scriptRuntime().runNow(
        "console.log(pm.response.text() === 'line\\u2028sep \"quoted\" \\\\ back', pm.environment.get('multi').length);"
        "// a comment on the last line",
        c);
    EXPECT_EQ(run.outcome.logs, std::vector<std::string>{"true 5"});
    EXPECT_EQ(run.outcome.error, std::nullopt);
}

TEST(ScriptRuntime, RunsDoNotLeakButGlobalsStay) {
    auto& rt = scriptRuntime();
    // Assigning an undeclared name creates a property of the global object, which lasts as long as
    // the engine. The var stays local to its run, and pm.request is filled anew from the context,
    // so method is GET again in the next one.
    expectRun(rt.runNow("leakedGlobal = 'kept'; var local = 1; pm.request.method = 'POST';", preRequest()), {});
    expectRun(rt.runNow("console.log(leakedGlobal, typeof local, pm.request.method);", preRequest()),
              {.logs = {"kept undefined GET"}});
}

// The API is built once per engine and handed to each run: whatever one run does to the objects
// it was given, records, or declares, the next run starts clean. Only names put on the global
// object stay (as above).
TEST(ScriptRuntime, EachRunGetsItsOwnApiAndCollectors) {
    auto& rt = scriptRuntime();
    // The outcome of first is ignored; what counts is what it leaves behind for the probe.
    const struct {
        const char* what;
        std::string first;
        bool firstHasResponse;
    } cases[] = {
        {"replaced members of pm and console",
         "pm.test = function () {}; pm.environment.set = null; pm.expect = 1; console.log = null;"
         "postman.setEnvironmentVariable = null; pm.variables = {};",
         false},
        {"records and legacy tests", "pm.test('one', function () {}); tests['legacy'] = true; console.log('x');"
                                     "pm.environment.set('a', '1'); pm.globals.set('g', '1'); pm.environment.unset('b');",
         false},
        {"a thrown error", "console.log('before'); throw new Error('boom');", false},
        {"declared names and functions", "var pm2 = pm; function helper() { return 1; } let counter = 5; const fixed = 2;",
         false},
        {"the response of a test run", "pm.response.code = 500; responseHeaders.injected = 'yes';", true},
        {"the harness global", "try { __tolvexHarness = null; } catch (e) {} try { delete globalThis.__tolvexHarness; } catch (e) {}",
         false},
    };
    // typeof doesn't throw on an undeclared name, so one line can ask for what the first scripts
    // may have left: their declarations, the response, the headers, a and g.
    const std::string probe =
        "pm.test('probe', function () {});"
        "pm.environment.set('p', 'v');"
        "console.log(typeof pm2, typeof helper, typeof counter, typeof fixed, typeof pm.response,"
        " JSON.stringify(responseHeaders), pm.environment.has('a'), pm.globals.has('g'), pm.variables.get('host'));";
    const Expect clean{.logs = {"undefined undefined undefined undefined undefined {} false false env.example"},
                       .tests = {pass("probe")},
                       .envSet = {{"p", "v"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        (void)rt.runNow(c.first, c.firstHasResponse ? testScript() : preRequest());
        // Runs without a response even after a first script that had one, so a kept pm.response or
        // responseHeaders would show.
        expectRun(rt.runNow(probe, preRequest()), clean);
    }
}

// The engine keeps the compiled function of recent scripts: a script run again reads the new
// run's context, also after many other scripts pushed it out of what is kept.
TEST(ScriptRuntime, ARepeatedScriptReadsEachRunsContext) {
    auto& rt = scriptRuntime();
    const std::string script = "console.log(pm.environment.get('host'), pm.response ? pm.response.code : 'none');";
    // Changes both things the script prints, so a result from the earlier context can't pass.
    ScriptContext other = testScript("{}", 404);
    other.environment["host"] = "other.example";
    expectRun(rt.runNow(script, preRequest()), {.logs = {"env.example none"}});
    expectRun(rt.runNow(script, other), {.logs = {"other.example 404"}});
    // The number makes each text different, so none can reuse a function compiled for another.
    for (int i = 0; i < 100; ++i) {
        const auto run = rt.runNow("console.log(" + std::to_string(i) + ");", preRequest());
        ASSERT_EQ(run.outcome.logs, std::vector<std::string>{std::to_string(i)});
    }
    expectRun(rt.runNow(script, testScript()), {.logs = {"env.example 200"}});
}

TEST(ScriptRuntime, ReplacedBuiltinsDoNotCorruptLaterRuns) {
    auto& rt = scriptRuntime();
    // Replaces functions a harness could depend on: serialising, parsing, listing keys, converting
    // to text and lower-casing, plus a setter on index 0 that swallows array writes. The run's own
    // records must still come out right.
    const std::string vandal =
        "JSON.stringify = function () { return 'hacked'; };"
        "JSON.parse = function () { return {}; };"
        "Object.keys = function () { return ['zz']; };"
        "String = function () { return 'S'; };"
        "Object.defineProperty(Array.prototype, '0', {set: function () {}, configurable: true});"
        "Object.prototype.toJSON = function () { return 'polluted'; };"
        "String.prototype.toLowerCase = function () { return 'q'; };"
        "pm.environment.set('after', 'vandal');"
        "pm.test('still counted', function () {});"
        "console.log('vandal ran');";
    expectRun(rt.runNow(vandal, testScript()),
              {.logs = {"vandal ran"}, .tests = {pass("still counted")}, .envSet = {{"after", "vandal"}}});
    // The expected values would differ if the harness used the replacements: String would store S
    // for n, JSON.parse would make id undefined, and toLowerCase would look up q instead of
    // x-trace.
    const auto next = rt.runNow(
        "pm.environment.set('n', 1);"
        "pm.test('headers', function () { if (pm.response.headers.get('x-trace') !== 't-1') throw new Error('lost'); });"
        "console.log(pm.response.json().id);",
        testScript());
    // The script's own console still sees the polluted prototype; the harness output does not.
    expectRun(next, {.logs = {"7"}, .tests = {pass("headers")}, .envSet = {{"n", "1"}}});
    // Undo the pollution so that later tests in this file see a clean engine.
    rt.runNow("delete Object.prototype.toJSON; delete Array.prototype[0];", preRequest());
}

TEST(ScriptRuntime, TimeLimitStopsARunAndTheEngineGoesOn) {
    ScriptRuntime rt(ScriptRuntime::Options{.timeLimit = 5s});
    // Loads Chai under the 5 s limit first; otherwise the 250 ms of the first run would have to
    // cover that as well.
    ASSERT_TRUE(rt.asegurarChai());
    rt.setTimeLimit(250ms);
    // The script can't catch the stop: no caught line appears. The start line is missing too, as a
    // stopped run hands over no records, just the error.
    const auto stuck = rt.runNow("console.log('start'); try { while (true) {} } catch (e) { console.log('caught'); }",
                                 preRequest());
    expectRun(stuck, {.error = "El script superó el tiempo límite de 250 ms y se detuvo"});
    // Expressions obey the same limit, but report it as no value.
    EXPECT_EQ(rt.evalExprNow("(function () { for (;;) {} })()", std::nullopt, Json::object()), std::nullopt);

    expectRun(rt.runNow("pm.test('after', function () { expect([1, 2]).to.have.length(2); });", preRequest()),
              {.tests = {pass("after")}});
    EXPECT_EQ(rt.evalExprNow("1 + 1", std::nullopt, Json::object()), "2");
}

TEST(ScriptRuntime, BlankScriptLeavesTheEngineAlone) {
    ScriptRuntime rt;
    // Blank includes spaces, tabs and line breaks. The run succeeds with nothing recorded and
    // doesn't pay for starting an engine.
    const auto run = test::runTask(rt.run(" \n\t ", preRequest()));
    expectRun(run, {});
    EXPECT_FALSE(rt.engineStarted());
    // A script that makes no use of Chai still loads it along with the engine.
    const auto real = test::runTask(rt.run("console.log('hi')", preRequest()));
    EXPECT_EQ(real.outcome.logs, std::vector<std::string>{"hi"});
    EXPECT_TRUE(rt.engineStarted());
    EXPECT_TRUE(rt.chaiLoaded());
}

TEST(ScriptRuntime, ChaiLoadFailureIsFinal) {
    QTemporaryDir dir;
    const std::string broken = dir.path().toStdString() + "/chai.js";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // runtime reads it.
    std::ofstream(broken) << "throw new Error('boom');";
    struct Case {
        std::string asset;
        std::string expected;
    };
    const Case cases[] = {
        {broken, "No se pudo cargar Chai (las aserciones de los scripts): Error: boom"},
        {":/assets/js/missing.js", "No se pudo cargar Chai (las aserciones de los scripts): no se pudo leer "
                                   ":/assets/js/missing.js"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asset);
        ScriptRuntime rt(ScriptRuntime::Options{.chaiAsset = c.asset});
        // The second attempt has to give the same error: a failed load isn't forgotten, and the
        // script must not run without assertions.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto run = rt.runNow("console.log('never')", preRequest());
            ASSERT_TRUE(run.outcome.error);
            EXPECT_EQ(run.outcome.error->rfind(c.expected, 0), 0u) << *run.outcome.error;
            EXPECT_TRUE(run.outcome.logs.empty());
        }
        EXPECT_FALSE(rt.chaiLoaded());
        // Expressions do not need Chai.
        EXPECT_EQ(rt.evalExprNow("vars.a + 1", std::nullopt, Json{{"a", 1}}), "2");
    }
}

TEST(ScriptRuntime, Expressions) {
    HttpResult result{.statusCode = 201, .reasonPhrase = "Created"};
    // Names are lower-cased for res.headers, so X-Id and x-id collide and the later value, second,
    // stays.
    result.headers = {{"Content-Type", "application/json"}, {"X-Id", "first"}, {"x-id", "second"}};
    result.bodyText = R"({"total":10,"items":[{"id":"a"}]})";
    const Json vars = {{"subtotal", 100}, {"name", "Ada"}, {"flag", "yes"}};
    struct Case {
        const char* expression;
        bool withResult;
        std::optional<std::string> value;
    };
    // nullopt covers null, undefined, a throw, a syntax error and an empty expression alike, so
    // the caller can't tell them apart. res has no value without a result. Numbers come back as
    // text, 100 * 2.5 as 250, and objects as JSON. res.text.length is 33, the length of the body
    // above.
    const Case cases[] = {
        {"vars.subtotal * 2.5", false, "250"},
        {"  vars.name  ", false, "Ada"},
        {"vars.missing", false, std::nullopt},
        {"null", false, std::nullopt},
        {"undefined.x", false, std::nullopt},
        {"(function () { throw new Error('x'); })()", false, std::nullopt},
        {"res", false, std::nullopt},
        {"3", false, "3"},
        {"vars.flag === 'yes'", false, "true"},
        {"({a: [1, 'b']})", false, R"({"a":[1,"b"]})"},
        {"res.status === 201 && res.code", true, "201"},
        {"res.body.items[0].id", true, "a"},
        {"res.body.total + 1", true, "11"},
        {"res.headers['x-id']", true, "second"},
        {"res.text.length", true, "33"},
        {"function () {", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(test::runTask(scriptRuntime().evalExpr(c.expression, c.withResult ? std::optional(result) : std::nullopt, vars)),
                  c.value);
    }
    HttpResult plain{.statusCode = 200};
    plain.bodyText = "not json";
    // A body that isn't JSON is offered as its text.
    EXPECT_EQ(scriptRuntime().evalExprNow("res.body", plain, Json::object()), "not json");
}

TEST(ScriptHarness, ParseOutputs) {
    // Valid JSON that isn't an object is as unreadable as broken text, while {} is a run with
    // nothing to report.
    expectRun(parseScriptRun("[1]"), {.error = "Salida de script no interpretable"});
    expectRun(parseScriptRun("not json"), {.error = "Salida de script no interpretable"});
    expectRun(parseScriptRun("{}"), {});
    // Other types are converted where a text is wanted: the log 2 and the name 3 become "2" and
    // "3", and a missing name becomes empty. passed is stricter: the text "true" counts as failed.
    expectRun(parseScriptRun(R"({"logs":["a",2],"tests":[{"name":"t","passed":true},{"name":3,"passed":"true",)"
                             R"("error":null},{"passed":false,"error":"why"}],"envSet":{"a":1,"b":"x"},)"
                             R"("envUnset":["a"],"globSet":{"g":true},"varSet":{"v":null},"error":"bad"})"),
              {.logs = {"a", "2"},
               .tests = {pass("t"), {"3", false, std::nullopt}, fail("", "why")},
               .error = "bad",
               .envSet = {{"a", "1"}, {"b", "x"}},
               .envUnset = {"a"},
               .globSet = {{"g", "true"}},
               .varSet = {{"v", "null"}}});

    struct Case {
        const char* output;
        std::optional<std::string> value;
    };
    // ok has to be the boolean true; the text "true" gives no value. A null or missing value gives
    // none either.
    const Case exprs[] = {
        {R"({"ok":true,"value":"3"})", "3"},
        {R"({"ok":true,"value":true})", "true"},
        {R"({"ok":true,"value":null})", std::nullopt},
        {R"({"ok":true})", std::nullopt},
        {R"({"ok":"true","value":"x"})", std::nullopt},
        {R"({"ok":false,"value":"x"})", std::nullopt},
        {"garbage", std::nullopt},
    };
    for (const auto& e : exprs) {
        SCOPED_TRACE(e.output);
        EXPECT_EQ(parseExprResult(e.output), e.value);
    }
}
