// The observable flow run state: archive of runs, selection, remembered parameters, cancel,
// forget and clear.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include <atomic>

#include "core/worker_pool.h"
#include "services/http/http_service.h"
#include "state/flow_run_state.h"

using namespace tolvex;

namespace {

Flow runStateFlow(const std::string& id, const std::string& name) {
    Flow f;
    f.id = id;
    f.name = name;
    return f;
}

FlowStepRun runStateStep(const std::string& id) {
    FlowStepRun r;
    auto step = std::make_shared<FlowStep>();
    step->id = id;
    step->name = id;
    r.step = std::move(step);
    return r;
}

// One whole run as the flow editor drives it: start, its steps, the result, stop.
void runStateRun(FlowRunState& s, const std::string& name, int steps, bool withResult = true) {
    s.iniciar(runStateFlow("f-" + name, name));
    for (int i = 0; i < steps; ++i) s.agregarPaso(runStateStep(name + "-" + std::to_string(i)));
    if (withResult) s.terminar(FlowRun{});
    s.detener();
}

}  // namespace

TEST(FlowRunStateTest, KeepsTheTwentyRunsBeforeTheCurrentOne) {
    FlowRunState s;
    for (int n = 1; n <= 22; ++n) runStateRun(s, "run" + std::to_string(n), 1);
    ASSERT_EQ(s.historial().size(), 20u);
    EXPECT_EQ(s.historial().front().nombre, "run21");
    EXPECT_EQ(s.historial().back().nombre, "run2");
    EXPECT_EQ(s.flujoNombre(), "run22");
    EXPECT_TRUE(s.historial().front().ok());
    EXPECT_EQ(s.historial().front().pasos.size(), 1u);
}

TEST(FlowRunStateTest, RunsWithoutStepsAreNotArchived) {
    FlowRunState s;
    runStateRun(s, "done", 2);
    // Refused before its first step.
    s.iniciar(runStateFlow("f-refused", "refused"));
    s.fallar("El paso \"S\" llama a un subflujo que no se puede ejecutar: ese flujo ya no existe");
    s.detener();
    EXPECT_EQ(s.error(), "El paso \"S\" llama a un subflujo que no se puede ejecutar: ese flujo ya no existe");
    runStateRun(s, "next", 1);
    ASSERT_EQ(s.historial().size(), 1u);
    EXPECT_EQ(s.historial()[0].nombre, "done");

    // An entry with neither result nor error is not ok.
    FlowRunEntry bare;
    EXPECT_FALSE(bare.ok());
    FlowRunEntry failed;
    failed.resultado = FlowRun{};
    failed.resultado->outcome = FlowOutcome::fallado;
    EXPECT_FALSE(failed.ok());
}

TEST(FlowRunStateTest, SelectionAndNotifications) {
    FlowRunState s;
    QSignalSpy spy(&s, &Observable::changed);
    s.seleccionar(std::string("f"), std::string("a"));
    s.seleccionar(std::string("f"), std::string("a"));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(s.seleccionDe("f"), "a");
    EXPECT_EQ(s.seleccionDe("g"), std::nullopt);

    // Cancel with no run going only notifies.
    s.cancelar();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(s.corriendo());

    // Forgetting another flow changes nothing.
    runStateRun(s, "x", 1);
    const int before = spy.count();
    s.olvidar("f-other");
    EXPECT_EQ(spy.count(), before);
    EXPECT_EQ(s.flujoId(), "f-x");
    s.olvidar("f-x");
    EXPECT_EQ(spy.count(), before + 1);
    EXPECT_FALSE(s.flujoId());
    EXPECT_TRUE(s.pasos().empty());
}

TEST(FlowRunStateTest, RemembersParametersPerFlow) {
    FlowRunState s;
    EXPECT_TRUE(s.entradasDe("a").empty());
    s.recordarEntradas("a", {{"user", "ana"}});
    s.recordarEntradas("b", {{"user", "bea"}});
    const FlowVars earlier = s.entradasDe("a");
    s.recordarEntradas("a", {{"user", "alba"}, {"id", "7"}});
    EXPECT_EQ(earlier, (FlowVars{{"user", "ana"}}));
    EXPECT_EQ(s.entradasDe("a"), (FlowVars{{"user", "alba"}, {"id", "7"}}));
    EXPECT_EQ(s.entradasDe("b"), (FlowVars{{"user", "bea"}}));
    // Clearing keeps them, and the selection.
    s.seleccionar(std::string("a"), std::string("s1"));
    s.limpiar();
    EXPECT_EQ(s.entradasDe("b"), (FlowVars{{"user", "bea"}}));
    EXPECT_EQ(s.seleccionDe("a"), "s1");
}

TEST(FlowRunStateTest, ForgetOrClearDuringARunCancelsIt) {
    for (const bool forget : {false, true}) {
        FlowRunState s;
        runStateRun(s, "old", 1);
        const auto signal = s.iniciar(runStateFlow("f-live", "live"));
        s.agregarPaso(runStateStep("one"));
        EXPECT_TRUE(s.corriendoEs("f-live"));
        EXPECT_EQ(s.pasosDe("f-live").size(), 1u);
        if (forget) s.olvidar("f-live");
        else s.limpiar();
        EXPECT_TRUE(signal->cancelled) << forget;
        // The cancelled run may still report the step it was in; nothing of it shows.
        s.agregarPaso(runStateStep("late"));
        s.terminar(FlowRun{});
        EXPECT_TRUE(s.pasos().empty()) << forget;
        EXPECT_FALSE(s.resultado()) << forget;
        EXPECT_FALSE(s.flujoId()) << forget;
        s.detener();
        EXPECT_FALSE(s.corriendo()) << forget;
        EXPECT_FALSE(s.cancelSignal()) << forget;
        // Clearing empties the history; forgetting keeps it.
        EXPECT_EQ(s.historial().size(), forget ? 1u : 0u);
        // The next run shows its steps again.
        s.iniciar(runStateFlow("f-next", "next"));
        s.agregarPaso(runStateStep("n"));
        EXPECT_EQ(s.pasos().size(), 1u) << forget;
    }
}

// Freeing the records of a long run takes tens of milliseconds: whatever drops a run (clearing,
// forgetting its flow, a run pushed out of the history) leaves the freeing to a worker.
TEST(FlowRunStateTest, DroppedRecordsAreFreedOnAWorker) {
    enum class Drop { clear, forget, outOfHistory };
    for (const Drop drop : {Drop::clear, Drop::forget, Drop::outOfHistory}) {
        std::atomic<QThread*> freedOn{nullptr};
        FlowRunState s;
        {
            // A step whose last record tells which thread freed it.
            std::shared_ptr<const FlowStep> step(new FlowStep{}, [&freedOn](const FlowStep* p) {
                freedOn = QThread::currentThread();
                delete p;
            });
            s.iniciar(runStateFlow("f-long", "long"));
            FlowStepRun record;
            record.step = step;
            for (int i = 0; i < 3; ++i) s.agregarPaso(record);
            FlowRun run;
            run.pasos = {record, record};
            s.terminar(std::move(run));
            s.detener();
        }
        if (drop == Drop::clear) s.limpiar();
        if (drop == Drop::forget) s.olvidar("f-long");
        if (drop == Drop::outOfHistory)
            for (int n = 0; n <= int(FlowRunState::kMaxHistorial); ++n) runStateRun(s, "later" + std::to_string(n), 1);
        workerPool()->waitForDone();
        ASSERT_NE(freedOn.load(), nullptr) << int(drop);
        EXPECT_NE(freedOn.load(), QThread::currentThread()) << int(drop);
    }
}
