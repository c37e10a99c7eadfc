// The flow canvas with a 500-step flow: a rebuild (layout, ports, content size), one frame at
// scale 1 and one zoomed out to 0.4 where most cards show, and a hover that repaints the edges
// and cables. The goal for a rebuild and for a frame is under 16 ms; the floor is a frame of a bare
// widget of the same size rendered into the same image.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "l10n/strings.h"
#include "state/app_state.h"
#include "ui/theme/locale_scope.h"
#include "ui/flows/flow_canvas.h"
#include "support/verdict.h"

using namespace tolvex;

namespace {

constexpr int kCanvasSteps = 500;

// Calculations in a chain, each reading the previous one's value, with a decision every tenth
// step that goes back five steps when it fails.
Flow canvasBenchFlow() {
    Flow flow;
    flow.name = "canvas bench";
    for (int i = 0; i < kCanvasSteps; ++i) {
        FlowStep s;
        s.id = "n" + std::to_string(i);
        s.name = "Step number " + std::to_string(i);
        s.kind = i % 10 == 9 ? FlowStepKind::condicion : FlowStepKind::calculo;
        s.condition = FlowCondition{std::nullopt, "{{c" + std::to_string(i > 0 ? i - 1 : 0) + "}} + 1"};
        s.captures = {FlowCapture{"c" + std::to_string(i), "valor", "environment", false}};
        if (s.kind == FlowStepKind::condicion && i >= 5) s.onFail = FlowNext{FlowAction::ir, "n" + std::to_string(i - 5)};
        if (i % 7 == 3) s.color = "azul";
        flow.steps.push_back(std::move(s));
    }
    return flow;
}

struct CanvasBench {
    QTemporaryDir data;
    std::unique_ptr<AppState> state;
    std::unique_ptr<FlowCanvas> canvas;
    QImage frame{1200, 800, QImage::Format_ARGB32_Premultiplied};
    CanvasBench() {
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        state = std::make_unique<AppState>();
        canvas = std::make_unique<FlowCanvas>(*state);
        canvas->resize(1200, 800);
        FlowCanvasInputs in;
        in.flow = canvasBenchFlow();
        canvas->setInputs(std::move(in));
    }
    void paint() {
        QPainter p(&frame);
        canvas->render(&p);
    }
};

CanvasBench& canvasBench() {
    static CanvasBench b;
    return b;
}

double bareFrameMs() {
    static const double ms = [] {
        QWidget bare;
        bare.resize(1200, 800);
        QImage frame(1200, 800, QImage::Format_ARGB32_Premultiplied);
        return bench::cpuMsOf([&] {
            QPainter p(&frame);
            bare.render(&p);
        });
    }();
    return ms;
}

void judgeCanvas(benchmark::State& st, const bench::LoopCpu& cpu, const std::string& what) {
    bench::verdict(&st, what, cpu.perIterationMs(st), 16, "ms", "a bare widget's frame", bareFrameMs());
}

void BM_CanvasRebuild(benchmark::State& st) {
    CanvasBench& b = canvasBench();
    const bench::LoopCpu cpu;
    for (auto _ : st) {
        FlowCanvasInputs in;
        in.flow = canvasBenchFlow();
        b.canvas->setInputs(std::move(in));
    }
    judgeCanvas(st, cpu, "rebuilding the canvas of a 500-step flow");
}
BENCHMARK(BM_CanvasRebuild)->Unit(benchmark::kMillisecond);

void BM_CanvasFrame(benchmark::State& st) {
    CanvasBench& b = canvasBench();
    b.canvas->setVista(CanvasTransform{st.range(0) / 100.0, {}});
    const bench::LoopCpu cpu;
    for (auto _ : st) b.paint();
    judgeCanvas(st, cpu, "a frame of the canvas at scale " + std::to_string(st.range(0)) + "%");
}
BENCHMARK(BM_CanvasFrame)->Arg(100)->Arg(40)->Unit(benchmark::kMillisecond);

// The pointer moves between two cards: the focus changes and the frame repaints.
void BM_CanvasHoverFrame(benchmark::State& st) {
    CanvasBench& b = canvasBench();
    b.canvas->setVista(CanvasTransform{1.0, {}});
    const QPoint first = b.canvas->viewportPoint(QPointF(100, 100));
    const QPoint second = b.canvas->viewportPoint(QPointF(100, 228));
    bool flip = false;
    const bench::LoopCpu cpu;
    for (auto _ : st) {
        QMouseEvent move(QEvent::MouseMove, flip ? first : second, b.canvas->mapToGlobal(flip ? first : second),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(b.canvas.get(), &move);
        flip = !flip;
        b.paint();
    }
    judgeCanvas(st, cpu, "a hover frame of the canvas");
}
BENCHMARK(BM_CanvasHoverFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    L10nScope::install(lookupL10n("en"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
