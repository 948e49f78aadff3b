#pragma once

class QScrollArea;
class QWidget;

// A hook for the whole-program benchmarks (bench/startup_bench.sh): when ZELNAR_BENCH_MARK is
// set, the main window's first frame, once painted, prints one line to stderr,
//   zelnar-bench: shown <wall-clock ns since the epoch> rss_kb <resident kB>
// With ZELNAR_BENCH_MARK=quit the program then ends. With ZELNAR_BENCH_MARK=wheel it first turns
// the wheel one notch at a time over the window until the grid is at its end, timing each notch
// from the wheel event to its painted frame, prints
//   zelnar-bench: wheel steps <n> slowest_us <µs> p99_us <µs> median_us <µs> cpu_slowest_us <µs>
//   ...
// (wall-clock time, then the GUI thread's own processor time of the same steps)
// and then ends. With ZELNAR_BENCH_MARK=refresh it refreshes the feed ten times, turning the wheel
// during the first, prints
//   zelnar-bench: refresh notches <n> slowest_us <µs> p99_us <µs> median_us <µs>
//                 rss_after_1_kb <kB> rss_after_10_kb <kB>
// and then ends. With ZELNAR_BENCH_SMAPS=<file> as well, the process's memory map
// (/proc/self/smaps) as it stands at the first frame is copied to that file. Without
// ZELNAR_BENCH_MARK it does nothing.
namespace benchhooks {
void BenchMarkFirstShown(QWidget* window, QScrollArea* grid);
}
