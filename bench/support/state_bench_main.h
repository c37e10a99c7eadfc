#pragma once
// The entry of a bench that builds an application state: the state reads its settings from the
// data folder, so the user's own are kept out of it with a temporary home.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace tolvex::bench {

inline int runStateBenchmarks(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace tolvex::bench
