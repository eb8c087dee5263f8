// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <benchmark/benchmark.h>

// Runs the benchmarks registered in the program, inside the Qt application they need (a
// QCoreApplication, or a QApplication for widgets).
template <typename Application>
void runBenchmarksIn(int argc, char** argv) {
    Application application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
