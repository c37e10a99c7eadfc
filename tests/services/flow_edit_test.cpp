// Copying and pasting flows and steps, and putting an undo snapshot back.
#include <gtest/gtest.h>

#include "core/paths.h"
#include "models/model_json.h"
#include "services/flow/flow_edit.h"

using namespace tolvex;

namespace {

// The request id is derived from the step id, so a copied step with a new id can still be traced
// to its source: step "b" keeps "r-b".
FlowStep flowEditStep(const std::string& id, const std::string& name) {
    FlowStep s;
    s.id = id;
    s.name = name;
    s.requestId = "r-" + id;
    return s;
}

FlowNext flowEditJump(const std::string& target) { return {FlowAction::ir, target}; }

// The two steps differ on purpose: "a" has a failure jump to "b" and a position, while "b" has
// neither, but carries a condition. Flow equality checks therefore cover optional fields that are
// set as well as ones left empty.
Flow flowEditSample() {
    Flow f;
    f.id = "f-1";
    f.name = "Checkout";
    f.description = "pays";
    f.path = "/somewhere/flows/checkout-f-1.json";
    FlowStep a = flowEditStep("a", "Log in");
    a.onFail = flowEditJump("b");
    a.x = 64.0;
    a.y = 10.5;
    FlowStep b = flowEditStep("b", "Pay");
    b.kind = FlowStepKind::calculo;
    // A condition holds either a rule or an expression; the empty first member leaves the rule
    // out.
    b.condition = FlowCondition{std::nullopt, std::string("1 + 1")};
    f.steps = {a, b};
    return f;
}

}  // namespace

TEST(FlowClipboard, EnvelopesAreWrittenInTheirFixedForm) {
    const Flow f = flowEditSample();
    const std::string flowText = flujoAJson(f);
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    // It pins the key order and the two-space indent of the envelope without fixing the rest of
    // the text.
    EXPECT_EQ(flowText.rfind("{\n  \"kind\": \"tolvex.flow\",\n  \"version\": 1,\n  \"flow\": {\n    \"id\": \"f-1\",", 0), 0u)
        << flowText;
    EXPECT_EQ(Json::parse(flowText)["flow"], f.toJson());
    const std::string stepsText = pasosAJson(f.steps);
    EXPECT_EQ(stepsText.rfind("{\n  \"kind\": \"tolvex.flow.steps\",\n  \"version\": 1,\n  \"steps\": [\n    {\n      \"id\": \"a\",", 0), 0u)
        << stepsText;
    // The coordinate is a double and must keep its decimal part in the text; "64" alone would not
    // match.
    EXPECT_NE(stepsText.find("\"x\": 64.0"), std::string::npos);
}

TEST(FlowClipboard, AFlowComesBackAsANewFlowWithItsStepIds) {
    const Flow f = flowEditSample();
    // The same flow is read once from its envelope and once as bare JSON, and both must give the
    // same result.
    for (const std::string& text : {flujoAJson(f), prettyJson(f.toJson())}) {
        const auto read = flujoDeJson(text);
        ASSERT_TRUE(read);
        EXPECT_NE(read->id, f.id);
        EXPECT_EQ(read->id.size(), 36u);
        EXPECT_FALSE(read->path);
        EXPECT_EQ(read->name, f.name);
        EXPECT_EQ(read->description, f.description);
        // Step equality includes the ids. The flow gets a new id but its steps do not, so the jump
        // from "a" to "b" still finds its target.
        EXPECT_EQ(read->steps, f.steps);
    }
    // A flow file as it lies in a workspace.
    const auto file = readFileText(std::string(TOLVEX_FIXTURES_DIR) + "/models/flows/decisions.json");
    ASSERT_TRUE(file);
    const auto fromFile = flujoDeJson(*file);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->steps.size(), 8u);
    EXPECT_EQ(fromFile->steps[0].id, "check");
    // A steps envelope has a "steps" list too: it reads as a bare flow without a name.
    const auto fromSteps = flujoDeJson(pasosAJson(f.steps));
    ASSERT_TRUE(fromSteps);
    EXPECT_EQ(fromSteps->name, "");
    EXPECT_EQ(fromSteps->steps, f.steps);
}

TEST(FlowClipboard, StepsComeFromAnEnvelopeABareListOrOneStep) {
    const Flow f = flowEditSample();
    EXPECT_EQ(pasosDeJson(pasosAJson(f.steps)), f.steps);
    EXPECT_EQ(pasosDeJson(compactJson(Json::array({f.steps[0].toJson(), f.steps[1].toJson()}))), f.steps);
    EXPECT_EQ(pasosDeJson(compactJson(f.steps[1].toJson())), std::vector<FlowStep>{f.steps[1]});
    // Elements that are not objects are skipped and do not refuse the whole list: of the three
    // elements here, the number and the string drop out and one step remains.
    EXPECT_EQ(pasosDeJson(R"([3, {"id": "a", "name": "Log in", "requestId": "r-a"}, "x"])"),
              std::vector<FlowStep>{flowEditStep("a", "Log in")});
    // An object needs a usable name as well as an id to count as a step. A list that yields no
    // steps gives an empty optional, not an empty vector, so callers have one test for "nothing to
    // paste".
    for (const char* none : {"", "  \n", "{", R"({"id": "a"})", R"({"id": "a", "name": null})", "[1, 2]", "[]",
                             R"({"kind": "tolvex.flow.steps", "version": 1, "steps": []})", "42"}) {
        SCOPED_TRACE(none);
        EXPECT_FALSE(pasosDeJson(none));
    }
    // The steps list is what makes bare JSON a flow: an object with just a name is refused, and so
    // is an envelope whose flow is a string.
    for (const char* none : {"", "[]", "null", R"({"kind": "tolvex.flow", "flow": "x"})", R"({"name": "x"})"}) {
        SCOPED_TRACE(none);
        EXPECT_FALSE(flujoDeJson(none));
    }
}

TEST(FlowClipboard, RefusalsSayWhy) {
    const Flow f = flowEditSample();
    struct Case {
        std::string text;
        bool steps;  // read as steps, else as a flow
        const char* error;
    };
    // Messages are compared whole, including the quoted kind. The collection case holds a readable
    // flow and is still refused by its kind, while a text without a kind gets the general message.
    // Step positions in messages count from 1, so the second list element is "paso 2".
    const Case cases[] = {
        {"   ", true, "El portapapeles está vacío"},
        {"{\"kind\":", false, "El texto del portapapeles no es JSON"},
        {flujoAJson(f), true, "El portapapeles tiene \"tolvex.flow\", no pasos de un flujo"},
        {R"({"kind": "tolvex.collection", "version": 1, "flow": {"steps": []}})", false,
         "El portapapeles tiene \"tolvex.collection\", no un flujo"},
        {R"({"version": 1, "items": []})", false, "En el portapapeles no hay un flujo"},
        {"[1, 2]", true, "En el portapapeles no hay pasos de un flujo"},
        // A value that cannot be read names the step and the field, and nothing comes back.
        {R"({"kind": "tolvex.flow.steps", "version": 1, "steps": [{"id": "a", "name": "A"}, {"id": "b", "name": "B", "x": "9"}]})",
         true, "paso 2 \"B\" (b): \"x\" debe ser un número"},
        {R"({"kind": "tolvex.flow", "version": 1, "flow": {"steps": [{"id": "a", "name": "A", "captures": {}}]}})", false,
         "paso 1 \"A\" (a): \"captures\" debe ser una lista"},
    };
    // Each text goes through two readers: one that returns the reason and one that just returns an
    // empty optional. They must agree on refusing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.steps) {
            const auto read = readStepsClipboard(c.text);
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error(), c.error);
            EXPECT_FALSE(pasosDeJson(c.text));
        } else {
            const auto read = readFlowClipboard(c.text);
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error(), c.error);
            EXPECT_FALSE(flujoDeJson(c.text));
        }
    }
    // The version is written as 1 and not read: an envelope of another version still pastes.
    EXPECT_TRUE(pasosDeJson(R"({"kind": "tolvex.flow.steps", "version": 2, "steps": [{"id": "a", "name": "A"}]})"));
}

TEST(FlowCopies, PastedStepsKeepTheirOwnWiringAndLoseWhatWouldDangle) {
    // The receiving flow.
    FlowStep home = flowEditStep("home", "Home");
    FlowStep pay = flowEditStep("pay", "Pay");
    // These steps serve two checks: their ids are targets a pasted step may keep, and the name
    // "Pay" forces a clash.
    const std::vector<FlowStep> existing = {home, pay};

    FlowStep a = flowEditStep("a", "Pay");  // a name the flow already has
    a.onOk = flowEditJump("b");
    // "gone" is in neither the pasted nor the receiving steps, so any reference to it would
    // dangle.
    a.onFail = flowEditJump("gone");
    a.x = 64.0;
    a.y = 64.0;
    FlowStep b = flowEditStep("b", "Check");
    b.kind = FlowStepKind::seleccion;
    b.onOk = {FlowAction::parar, std::nullopt};
    b.onFail = flowEditJump("home");
    b.cases = {{"1", "a"}, {"2", "home"}, {"3", "gone"}};
    // Just inputs whose origin is a step hold a step id. The literal "gone" has the same text as
    // the dead id and must survive, while the step input "v" is dropped.
    b.inputs = {{"t", FlowInputOrigen::paso, "a"},
                {"u", FlowInputOrigen::paso, "pay"},
                {"v", FlowInputOrigen::paso, "gone"},
                {"w", FlowInputOrigen::literal, "gone"},
                {"z", FlowInputOrigen::entorno, ""}};
    FlowStep c = flowEditStep("c", "Loose");
    c.onOk = flowEditJump("gone");
    // A jump without a target counts as dangling too.
    c.onFail = {FlowAction::ir, std::nullopt};

    const auto suffix = [](const std::string& name) { return name + " (copia)"; };
    // The options are the x offset, the y offset and the function that renames on a clash. A step
    // at 64 therefore lands at 96.
    const auto copies = clonarPasos({a, b, c}, existing, {32, 32, suffix});
    ASSERT_EQ(copies.size(), 3u);
    const FlowStep& ca = copies[0];
    const FlowStep& cb = copies[1];
    const FlowStep& cc = copies[2];
    for (const FlowStep* s : {&ca, &cb, &cc}) {
        EXPECT_EQ(s->id.size(), 36u);
        for (const char* old : {"a", "b", "c", "home", "pay"}) EXPECT_NE(s->id, old);
    }
    EXPECT_NE(ca.id, cb.id);
    // Names: suffix only on a clash with the receiving flow.
    EXPECT_EQ(ca.name, "Pay (copia)");
    EXPECT_EQ(cb.name, "Check");
    // A jump between two pasted steps follows the copy; one to an existing step stays; others fall back.
    EXPECT_EQ(ca.onOk, flowEditJump(cb.id));
    // The fallback depends on the exit: a dangling failure exit becomes fallar, while a dangling
    // success exit, as in the third copy, becomes siguiente.
    EXPECT_EQ(ca.onFail, (FlowNext{FlowAction::fallar, std::nullopt}));
    EXPECT_EQ(cb.onOk, (FlowNext{FlowAction::parar, std::nullopt}));
    EXPECT_EQ(cb.onFail, flowEditJump("home"));
    EXPECT_EQ(cc.onOk, (FlowNext{FlowAction::siguiente, std::nullopt}));
    EXPECT_EQ(cc.onFail, (FlowNext{FlowAction::fallar, std::nullopt}));
    // Three cases: to a copy, to an existing step, to nothing.
    EXPECT_EQ(cb.cases, (std::vector<FlowCase>{{"1", ca.id}, {"2", "home"}}));
    // The unresolvable input is removed, not blanked, so five inputs become four and their order
    // holds.
    EXPECT_EQ(cb.inputs, (std::vector<FlowInput>{{"t", FlowInputOrigen::paso, ca.id},
                                                 {"u", FlowInputOrigen::paso, "pay"},
                                                 {"w", FlowInputOrigen::literal, "gone"},
                                                 {"z", FlowInputOrigen::entorno, ""}}));
    // Offsets move placed steps only.
    EXPECT_EQ(ca.x, 96.0);
    EXPECT_EQ(ca.y, 96.0);
    EXPECT_FALSE(cb.x);
    EXPECT_FALSE(cb.y);
    // Everything else is the step's own.
    EXPECT_EQ(cb.kind, FlowStepKind::seleccion);
    EXPECT_EQ(cb.requestId, "r-b");
    EXPECT_TRUE(clonarPasos({}, existing, {32, 32, suffix}).empty());
}

TEST(FlowCopies, DuplicatingAStepOrAWholeFlow) {
    Flow f = flowEditSample();
    // Together with the failure jump of "a" this makes a cycle, so copying both steps needs all
    // new ids known before either jump is rewritten.
    f.steps[1].onOk = flowEditJump("a");
    f.steps[1].onFail = flowEditJump("nowhere");

    // One step duplicated in its own flow: its jumps reach the same steps, its name gets the suffix.
    const auto suffix = [](const std::string& name) { return name + " (copy)"; };
    // The copied set is "b" alone, and the receiving flow includes "b" itself. Its own name
    // therefore clashes, and its jump to "a" stays because "a" exists there.
    const auto one = clonarPasos({f.steps[1]}, f.steps, {32, 32, suffix});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "Pay (copy)");
    EXPECT_EQ(one[0].onOk, flowEditJump("a"));
    EXPECT_EQ(one[0].onFail, (FlowNext{FlowAction::fallar, std::nullopt}));

    // The whole flow, into a new one: jumps among the copies follow them, nothing is renamed or moved.
    const auto all = clonarPasos(f.steps, {});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, "Log in");
    EXPECT_EQ(all[0].onFail, flowEditJump(all[1].id));
    EXPECT_EQ(all[1].onOk, flowEditJump(all[0].id));
    EXPECT_EQ(all[1].onFail, (FlowNext{FlowAction::fallar, std::nullopt}));
    EXPECT_EQ(all[0].x, 64.0);
    // The originals are untouched.
    EXPECT_EQ(f.steps[0].id, "a");
    EXPECT_EQ(f.steps[1].onOk, flowEditJump("a"));
}

TEST(FlowCopies, ApplyingASnapshotKeepsTheFlowsIdentity) {
    Flow f = flowEditSample();
    // Saved beforehand because applying a snapshot changes the flow in place.
    const std::optional<std::string> path = f.path;
    // The snapshot's id is ignored, and the description it lacks is cleared instead of keeping the
    // old text. A snapshot replaces content; it is not merged.
    ASSERT_TRUE(aplicarEstado(f, Json::parse(R"({"id": "other", "name": "Renamed", "steps": []})")).ok());
    EXPECT_EQ(f.id, "f-1");
    EXPECT_EQ(f.path, path);
    EXPECT_EQ(f.name, "Renamed");
    EXPECT_EQ(f.description, "");
    EXPECT_TRUE(f.steps.empty());

    // Both refusals must leave the flow whole. The first snapshot has a valid new name ahead of a
    // bad coordinate, so writing fields before all are read would show up here as name "X".
    const Flow before = f;
    EXPECT_FALSE(aplicarEstado(f, Json::parse(R"({"name": "X", "steps": [{"id": "a", "name": "A", "x": "no"}]})")).ok());
    EXPECT_FALSE(aplicarEstado(f, Json::array()).ok());
    EXPECT_EQ(f, before);

    // A flow emptied by an earlier snapshot gets its steps back, ids included, which is what undo
    // relies on.
    ASSERT_TRUE(aplicarEstado(f, flowEditSample().toJson()).ok());
    EXPECT_EQ(f.steps, flowEditSample().steps);
}
