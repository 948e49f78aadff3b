#pragma once

// A hook for the whole-program benchmarks (bench/startup_bench.sh): when ZELNAR_BENCH_MARK is
// set, the main window's first frame, once painted, prints one line to stderr,
//   zelnar-bench: shown <wall-clock ns since the epoch> rss_kb <resident kB>
// and with ZELNAR_BENCH_MARK=quit the program then ends. Without the variable it does nothing.
namespace mainwindow {
void BenchMarkFirstShown();
}
