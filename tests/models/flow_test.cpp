// The flow file: what a workspace shares through git must come back byte for byte, and every
// reader (the lenient one for workspace files, the strict one for pasted or agent-made JSON)
// must give the documented values.
#include <gtest/gtest.h>

#include <QDir>

#include "core/paths.h"
#include "models/flow.h"
#include "models/model_json.h"
#include "support/jq_run.h"

using namespace tolvex;

namespace {

// An empty name gives the directory itself with a trailing slash, which flowFixtureNames relies
// on. TOLVEX_FIXTURES_DIR has to be defined when this is compiled.
std::string flowFixturePath(const std::string& name) {
    return std::string(TOLVEX_FIXTURES_DIR) + "/models/flows/" + name;
}

// Sorting by name keeps the order of traces the same from run to run. QDir gives an empty list for
// a missing directory instead of an error, so the caller has to check the count.
std::vector<std::string> flowFixtureNames() {
    std::vector<std::string> out;
    const QDir d(QString::fromStdString(flowFixturePath("")));
    for (const auto& name : d.entryList({"*.json"}, QDir::Files, QDir::Name)) out.push_back(name.toStdString());
    return out;
}

// What a step means to the engine, as plain values: id, kind, both exits, position, captures.
Json flowStepView(const FlowStep& s) {
    // The order here must match kFlowJqView position by position, because the two arrays are
    // compared whole. An absent stepId, x or y becomes null, which is also what jq gives for a
    // missing key. onFail contributes its action but not its target, so a change to a failure
    // target is caught by the byte comparison and not by this view.
    return Json::array({s.id, flowStepKindName(s.kind), flowActionName(s.onOk.action),
                        s.onOk.stepId ? Json(*s.onOk.stepId) : Json(), flowActionName(s.onFail.action),
                        s.x ? Json(*s.x) : Json(), s.y ? Json(*s.y) : Json(), s.captures.size()});
}

// The same view computed by jq from the file itself, kind inference included.
constexpr const char* kFlowJqView =
    R"([.steps[] | [.id, (.kind // (if ((.requestId // "") | tostring | test("\\S")) then "request" else "fin" end)),)"
    R"( (.onOk.action // "siguiente"), (.onOk.stepId // null), (.onFail.action // "fallar"), .x, .y,)"
    R"( ((.captures // []) | length)]])";

Json flowStepCompact(const std::string& text) { return Json::parse(text); }

}  // namespace

// Runs two kinds of check per fixture. The byte comparison needs nothing but our own reader and
// writer; the jq checks run where the program is found. With -S jq sorts object keys, so its first
// comparison is about content alone, while key order is left to the byte comparison. Strict and
// lenient reads must also give equal records, since a well-formed file leaves nothing to be
// lenient about.
TEST(FlowFile, FixturesRoundTripByteForByteAndAgreeWithJq) {
    const auto names = flowFixtureNames();
    // Without this floor a moved or empty fixture directory would run the loop zero times and the
    // test would pass.
    ASSERT_GE(names.size(), 3u);
    const auto jq = test::jqProgram();
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::string text = readFileText(flowFixturePath(name)).value_or("");
        const Json json = Json::parse(text);
        const Flow strict = Flow::fromJson(json);
        const Flow lenient = Flow::fromJson(json, FlowReadMode::Lenient);
        EXPECT_EQ(strict, lenient);
        const std::string written = prettyJson(strict.toJson());
        EXPECT_EQ(written, text);
        // The second generation starts from our own output and not from the fixture, so text that
        // the writer produces but the reader takes differently shows up here.
        EXPECT_EQ(prettyJson(Flow::fromJson(Json::parse(written)).toJson()), text);

        if (!jq) continue;
        // An independent reader sees the same document in what we wrote...
        EXPECT_EQ(test::runJq(*jq, {"-S", "-c", "."}, written), test::runJq(*jq, {"-S", "-c", "."}, text));
        // ...and the values our records hold are the ones jq reads from the file.
        const auto view = test::runJq(*jq, {"-c", kFlowJqView}, text);
        // The view is dereferenced below, so a failed jq run has to stop the test here.
        ASSERT_TRUE(view.has_value());
        Json ours = Json::array();
        for (const FlowStep& s : strict.steps) ours.push_back(flowStepView(s));
        EXPECT_EQ(Json::parse(*view), ours) << *view;
    }
    // GTEST_SKIP returns from the test at once. It stands after the loop so that each file has had
    // its byte comparison first; placed before it, a machine without jq would check nothing.
    if (!jq) GTEST_SKIP() << "jq is not installed (run scripts/bootstrap); the byte comparison ran";
}

// Fields that hold text accept JSON numbers and keep them as text: 7 becomes "7" and 1.5 becomes
// "1.5". Positions stay numbers and are held with a fraction, so 120 is written as 120.0 and 1e2
// as 100.0. The veces of a loop is text, unlike the veces of a retry, which is a number.
TEST(FlowFile, WholeNumbersKeepTheirFractionAndTextFieldsTakeNumbersAsText) {
    const Flow flow = Flow::fromJson(Json::parse(R"({"id": "f", "name": 3, "steps": [
        {"id": 7, "name": "n", "x": 120, "y": 1e2, "wait": 200, "loop": {"veces": 3}, "subflow": 1.5,
         "kind": "bucle"}]})"));
    ASSERT_EQ(flow.steps.size(), 1u);
    const FlowStep& s = flow.steps[0];
    EXPECT_EQ(flow.name, "3");
    EXPECT_EQ(s.id, "7");
    // x is optional; comparing it directly with a number also fails when it is empty, so no
    // separate check is needed.
    EXPECT_EQ(s.x, 120.0);
    EXPECT_EQ(s.wait, "200");
    EXPECT_EQ(s.subflow, "1.5");
    ASSERT_TRUE(s.loop);
    EXPECT_EQ(s.loop->veces, "3");
    // The written order is fixed and does not follow the input: x and y come before wait in the
    // literal but last here. Both exits are written although the input names neither.
    EXPECT_EQ(compactJson(s.toJson()),
              R"({"id":"7","name":"n","onOk":{"action":"siguiente"},"onFail":{"action":"fallar"},"kind":"bucle",)"
              R"("subflow":"1.5","loop":{"veces":"3"},"wait":"200","x":120.0,"y":100.0})");
}

// Unlike the malformed fields of the next test, these inputs are accepted by both read modes and
// must give equal records. Each case is read, checked for its kind, written, then read and written
// once more.
TEST(FlowFile, OlderAndHandWrittenStepsReadAsDocumented) {
    struct Case {
        const char* what;
        const char* in;
        const char* out;  // compact JSON written back
        // The kind after the first read. It can differ after the second, so the loop does not
        // compare it there.
        FlowStepKind kind;
    };
    // Some rules show only when cases are set side by side. A missing onFail gives fallar, but an
    // onFail object without an action gives siguiente. A target of blanks is dropped, while " b "
    // keeps its spaces. The kinds request and fin are not written, as a reader infers them from
    // requestId. A retry with veces 0 disappears along with its esperaMs of 500, and 2.9 is cut to
    // 2. An input goes when its variable is empty or its origen unknown.
    const Case cases[] = {
        {"only the defaults: a final step", R"({"id":"a","name":"A"})",
         R"({"id":"a","name":"A","onOk":{"action":"siguiente"},"onFail":{"action":"fallar"}})", FlowStepKind::fin},
        {"a request step stores no kind", R"({"id":"a","name":"A","requestId":"r","kind":"request"})",
         R"({"id":"a","name":"A","requestId":"r","onOk":{"action":"siguiente"},"onFail":{"action":"fallar"}})",
         FlowStepKind::request},
        {"a request step without a request is stored without a kind (and comes back as fin)",
         R"({"id":"a","name":"A","requestId":"  ","kind":"request"})",
         R"({"id":"a","name":"A","requestId":"  ","onOk":{"action":"siguiente"},"onFail":{"action":"fallar"}})",
         FlowStepKind::request},
        {"an unknown kind falls back to inference", R"({"id":"a","name":"A","requestId":"r","kind":"paralelo"})",
         R"({"id":"a","name":"A","requestId":"r","onOk":{"action":"siguiente"},"onFail":{"action":"fallar"}})",
         FlowStepKind::request},
        {"no extra attempts: no retry", R"({"id":"a","name":"A","kind":"calculo","retry":{"veces":0,"esperaMs":500}})",
         R"({"id":"a","name":"A","onOk":{"action":"siguiente"},"onFail":{"action":"fallar"},"kind":"calculo"})",
         FlowStepKind::calculo},
        {"retry counts are cut to integers", R"({"id":"a","name":"A","retry":{"veces":2.9}})",
         R"({"id":"a","name":"A","onOk":{"action":"siguiente"},"onFail":{"action":"fallar"},"retry":{"veces":2,"esperaMs":0}})",
         FlowStepKind::fin},
        {"captures: secret only when true, scope defaults",
         R"({"id":"a","name":"A","captures":[{"variable":"v","target":"status","secret":false},{"variable":"w","secret":"yes","scope":null}]})",
         R"({"id":"a","name":"A","captures":[{"variable":"v","target":"status","scope":"environment"},)"
         R"({"variable":"w","target":"","scope":"environment"}],"onOk":{"action":"siguiente"},"onFail":{"action":"fallar"}})",
         FlowStepKind::fin},
        {"exits: a text, an unknown action, a blank target",
         R"({"id":"a","name":"A","onOk":"parar","onFail":{"action":"ir","stepId":"   "}})",
         R"({"id":"a","name":"A","onOk":{"action":"siguiente"},"onFail":{"action":"ir"}})", FlowStepKind::fin},
        {"exits: missing action, a target kept as written",
         R"({"id":"a","name":"A","onOk":{"action":"volar","stepId":" b "},"onFail":{}})",
         R"({"id":"a","name":"A","onOk":{"action":"siguiente","stepId":" b "},"onFail":{"action":"siguiente"}})",
         FlowStepKind::fin},
        {"conditions: expressions trimmed, blanks dropped, a rule not an object dropped",
         R"({"id":"a","name":"A","kind":"condicion","condition":{"expr":"  vars.n > 1 ","rule":"status"}})",
         R"({"id":"a","name":"A","onOk":{"action":"siguiente"},"onFail":{"action":"fallar"},"kind":"condicion","condition":{"expr":"vars.n > 1"}})",
         FlowStepKind::condicion},
        {"a blank expression leaves an empty condition; a loop not an object is none",
         R"({"id":"a","name":"A","kind":"condicion","condition":{"expr":"   "},"loop":[]})",
         R"({"id":"a","name":"A","onOk":{"action":"siguiente"},"onFail":{"action":"fallar"},"kind":"condicion","condition":{}})",
         FlowStepKind::condicion},
        {"assert rules default their operator",
         R"({"id":"a","name":"A","requestId":"r","asserts":[{"target":"status","value":200}]})",
         R"({"id":"a","name":"A","requestId":"r","asserts":[{"target":"status","op":"equals","value":"200"}],)"
         R"("onOk":{"action":"siguiente"},"onFail":{"action":"fallar"}})",
         FlowStepKind::request},
        {"inputs: trimmed variable, ref as written, unusable ones dropped",
         R"({"id":"a","name":"A","inputs":[{"variable":" t ","origen":"paso","ref":" s1 "},{"variable":"","origen":"literal"},)"
         R"({"variable":"u","origen":"otro"},4,{"variable":"e","origen":"entorno","ref":""}]})",
         R"({"id":"a","name":"A","onOk":{"action":"siguiente"},"onFail":{"action":"fallar"},)"
         R"("inputs":[{"variable":"t","origen":"paso","ref":" s1 "},{"variable":"e","origen":"entorno"}]})",
         FlowStepKind::fin},
        {"inputs that are not a list are none", R"({"id":"a","name":"A","inputs":{"variable":"t"}})",
         R"({"id":"a","name":"A","onOk":{"action":"siguiente"},"onFail":{"action":"fallar"}})", FlowStepKind::fin},
        {"cases keep both keys, null positions are none",
         R"({"id":"a","name":"A","kind":"seleccion","cases":[{"value":1}],"x":null})",
         R"({"id":"a","name":"A","onOk":{"action":"siguiente"},"onFail":{"action":"fallar"},"kind":"seleccion",)"
         R"("cases":[{"value":"1","stepId":""}]})",
         FlowStepKind::seleccion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FlowStep strict = FlowStep::fromJson(flowStepCompact(c.in));
        EXPECT_EQ(strict, FlowStep::fromJson(flowStepCompact(c.in), FlowReadMode::Lenient));
        EXPECT_EQ(strict.kind, c.kind);
        EXPECT_EQ(compactJson(strict.toJson()), c.out);
        // What was written reads back to the same record, with a request step stored as fin when
        // it has no request: both are final.
        const FlowStep again = FlowStep::fromJson(strict.toJson());
        EXPECT_EQ(again.esFinal(), strict.esFinal());
        // The text must settle after one write. A default that was added or reshaped on each pass
        // would differ here.
        EXPECT_EQ(compactJson(again.toJson()), c.out);
    }
}

// Puts one broken step between two good ones. The strict read must throw and name the step and
// field; the lenient read must keep all three steps and lose no more than the broken part.
TEST(FlowFile, MalformedFieldsAreRefusedStrictlyAndDefaultedLeniently) {
    struct Case {
        const char* field;  // as the strict error names it
        const char* step;   // the second step of a three-step flow
        // nullptr means the step comes back as plain, as though the broken field had not been
        // given.
        const char* lenient;  // that step as the lenient read writes it back
    };
    const std::string exits = R"("onOk":{"action":"siguiente"},"onFail":{"action":"fallar"})";
    // What a step with just an id and a name writes: its kind is inferred and left out, and both
    // exits appear with their defaults.
    const std::string plain = R"({"id":"s2","name":"Pay",)" + exits + "}";
    // Damage stays as small as the field allows. A bad list entry is dropped and its neighbours
    // stay, and a bad x leaves y alone. An expr that is a number leaves an empty condition. In
    // retry the two fields differ: a bad veces counts as no attempts, so the whole retry goes,
    // while a bad esperaMs becomes 0 and the retry stays.
    const Case cases[] = {
        {"captures", R"({"id":"s2","name":"Pay","captures":{"variable":"v"}})", nullptr},
        {"captures[0]", R"({"id":"s2","name":"Pay","captures":[1,{"variable":"v","target":"status"}]})",
         R"({"id":"s2","name":"Pay","captures":[{"variable":"v","target":"status","scope":"environment"}],)"
         R"("onOk":{"action":"siguiente"},"onFail":{"action":"fallar"}})"},
        {"asserts", R"({"id":"s2","name":"Pay","asserts":"status"})", nullptr},
        {"asserts[0]", R"({"id":"s2","name":"Pay","asserts":[null]})", nullptr},
        {"cases", R"({"id":"s2","name":"Pay","cases":5})", nullptr},
        {"cases[1]", R"({"id":"s2","name":"Pay","cases":[{"value":"a","stepId":"s1"},"b"]})",
         R"({"id":"s2","name":"Pay","onOk":{"action":"siguiente"},"onFail":{"action":"fallar"},)"
         R"("cases":[{"value":"a","stepId":"s1"}]})"},
        {"x", R"({"id":"s2","name":"Pay","x":"12","y":4})",
         R"({"id":"s2","name":"Pay","onOk":{"action":"siguiente"},"onFail":{"action":"fallar"},"y":4.0})"},
        {"y", R"({"id":"s2","name":"Pay","y":true})", nullptr},
        {"onOk.stepId", R"({"id":"s2","name":"Pay","onOk":{"action":"ir","stepId":7}})",
         R"({"id":"s2","name":"Pay","onOk":{"action":"ir"},"onFail":{"action":"fallar"}})"},
        {"onFail.stepId", R"({"id":"s2","name":"Pay","onFail":{"action":"ir","stepId":["s1"]}})",
         R"({"id":"s2","name":"Pay","onOk":{"action":"siguiente"},"onFail":{"action":"ir"}})"},
        {"condition.expr", R"({"id":"s2","name":"Pay","kind":"calculo","condition":{"expr":1}})",
         R"({"id":"s2","name":"Pay","onOk":{"action":"siguiente"},"onFail":{"action":"fallar"},"kind":"calculo","condition":{}})"},
        {"retry.veces", R"({"id":"s2","name":"Pay","retry":{"veces":"2","esperaMs":10}})", nullptr},
        {"retry.esperaMs", R"({"id":"s2","name":"Pay","retry":{"veces":1,"esperaMs":{}}})",
         R"({"id":"s2","name":"Pay","onOk":{"action":"siguiente"},"onFail":{"action":"fallar"},"retry":{"veces":1,"esperaMs":0}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The case is spliced in as the second step, so the error must say "paso 2". That position
        // counts from one, while list entries inside a field name, such as cases[1], count from
        // zero.
        const Json flow = Json::parse(std::string(R"({"id":"f","name":"F","steps":[{"id":"s1","name":"Log in","requestId":"r1"},)") +
                                      c.step + R"(,{"id":"s3","name":"End"}]})");
        // A try block is used instead of EXPECT_THROW because the message has to be examined as
        // well as the type.
        try {
            (void)Flow::fromJson(flow);
            ADD_FAILURE() << "the strict read accepted it";
        } catch (const ModelFormatError& e) {
            // The language of tests is Spanish.
            EXPECT_EQ(std::string(e.what()).rfind(std::string("paso 2 \"Pay\" (s2): \"") + c.field + "\" debe ser", 0), 0u)
                << e.what();
        }
        const Flow lenient = Flow::fromJson(flow, FlowReadMode::Lenient);
        // A bad field must not cost the step itself, nor shift the one after it. The count is
        // asserted first because the steps are indexed below.
        ASSERT_EQ(lenient.steps.size(), 3u);
        EXPECT_EQ(lenient.steps[0].requestId, "r1");
        EXPECT_EQ(lenient.steps[2].name, "End");
        EXPECT_EQ(compactJson(lenient.steps[1].toJson()), c.lenient ? std::string(c.lenient) : plain);
    }

    // The flow's own list: the strict read refuses it, the lenient one keeps what it can.
    EXPECT_THROW((void)Flow::fromJson(Json::parse(R"({"id":"f","steps":{"id":"s1"}})")), ModelFormatError);
    EXPECT_TRUE(Flow::fromJson(Json::parse(R"({"id":"f","steps":{"id":"s1"}})"), FlowReadMode::Lenient).steps.empty());
    // Such an entry has no name or id to quote, so the message gives its place in the list
    // instead, counted from zero: the 3 is steps[1].
    try {
        (void)Flow::fromJson(Json::parse(R"({"steps":[{"id":"s1","name":"A"},3]})"));
        ADD_FAILURE() << "the strict read accepted a step that is not an object";
    } catch (const ModelFormatError& e) {
        EXPECT_STREQ(e.what(), "\"steps[1]\" debe ser un objeto");
    }
    // Both the number and the null are dropped, leaving one step out of three entries.
    const Flow kept = Flow::fromJson(Json::parse(R"({"steps":[{"id":"s1","name":"A"},3,null]})"), FlowReadMode::Lenient);
    ASSERT_EQ(kept.steps.size(), 1u);
    EXPECT_EQ(kept.steps[0].id, "s1");
    // Missing or null lists are no list at all, in either mode.
    EXPECT_TRUE(Flow::fromJson(Json::parse(R"({"id":"f","steps":null})")).steps.empty());
    // The id and the list are written even when the input lacks them. The id stays empty; the read
    // does not generate one.
    EXPECT_EQ(compactJson(Flow::fromJson(Json::parse(R"({"name":"x"})")).toJson()), R"({"id":"","name":"x","steps":[]})");
}

// Of the kinds listed, request is the one whose answers are shown to turn on requestId: with "r"
// it sends and is not final, with blanks it is final and sends nothing. A fin step stays final and
// a condicion step does not send, although both carry a requestId here.
TEST(FlowFile, EachKindTellsWhetherItEndsOrSends) {
    struct Case {
        FlowStepKind kind;
        const char* requestId;
        bool final;
        bool sends;
    };
    const Case cases[] = {
        {FlowStepKind::request, "r", false, true},   {FlowStepKind::request, " \t", true, false},
        {FlowStepKind::fin, "r", true, false},       {FlowStepKind::condicion, "r", false, false},
        {FlowStepKind::seleccion, "", false, false}, {FlowStepKind::subflujo, "", false, false},
        {FlowStepKind::bucle, "", false, false},     {FlowStepKind::espera, "", false, false},
        {FlowStepKind::calculo, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(flowStepKindName(c.kind));
        FlowStep s;
        s.kind = c.kind;
        s.requestId = c.requestId;
        EXPECT_EQ(s.esFinal(), c.final);
        EXPECT_EQ(s.envia(), c.sends);
        EXPECT_EQ(s.esSubflujo(), c.kind == FlowStepKind::subflujo);
        // The name functions must undo each other, or a kind written to a file would come back as
        // another one.
        EXPECT_EQ(flowStepKindFromName(flowStepKindName(c.kind)), c.kind);
    }
    EXPECT_TRUE(FlowCondition{}.vacia());
    // The presence of a rule is what counts, even one holding nothing but defaults. An expression
    // of blanks counts as no expression.
    EXPECT_FALSE((FlowCondition{AssertRule{}, std::nullopt}.vacia()));
    EXPECT_TRUE((FlowCondition{std::nullopt, std::string("  ")}.vacia()));
}
