// How long a seek takes on the dense module: the offline renderer lands on
// every tick of the first two passes in a shuffled order (after one seek to
// the end has built the snapshots, timed on its own), then on ticks in passes
// far beyond. Prints the worst, the 99th percentile and the median; pin it to
// one core for steady figures (taskset -c N).
// Usage: seek_bench [MODULE]  (default: the dense module the build wrote)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "module/module_file.h"
#include "replay/offline_renderer.h"
#include "replay/song_length.h"

using namespace tamzel;
using Clock = std::chrono::steady_clock;

namespace {

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void report(const char* what, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%-34s %8zu seeks  median %7.1f us  p99 %7.1f us  worst %7.1f us\n", what, times.size(),
                times[times.size() / 2], times[times.size() * 99 / 100], times.back());
}

} // namespace

int main(int argc, char** argv)
{
    LoadedModule loaded = loadModuleFile(argc > 1 ? argv[1] : TAMZEL_DENSE_MODULE_PATH);
    if (!loaded.ok()) {
        std::fprintf(stderr, "cannot load the module\n");
        return 1;
    }
    Module& module = *loaded.module;
    const uint64_t first = songTicksForPasses(module, 1);
    const uint64_t two = songTicksForPasses(module, 2);
    std::printf("one pass %llu ticks, two %llu\n", static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(two));

    OfflineRenderer renderer(module, true);
    if (renderer.start() != StartResult::Started)
        return 1;
    auto started = Clock::now();
    renderer.seekTick(two + two); // builds the snapshots, the loop's check among them
    std::printf("%-34s %.1f ms (once per renderer)\n", "building the snapshots", microseconds(Clock::now() - started) / 1000);

    std::vector<uint64_t> ticks(static_cast<size_t>(two));
    for (uint64_t t = 0; t < two; ++t)
        ticks[size_t(t)] = t;
    std::shuffle(ticks.begin(), ticks.end(), std::mt19937(1));
    std::vector<double> times;
    times.reserve(ticks.size());
    std::vector<double> best;
    for (const uint64_t t : ticks) {
        // The best of three tries as well, which leaves out the machine's own
        // interruptions (another process scheduled, a page fault).
        double fastest = 1e30;
        for (int attempt = 0; attempt < 3; ++attempt) {
            started = Clock::now();
            renderer.seekTick(t);
            const double took = microseconds(Clock::now() - started);
            if (attempt == 0)
                times.push_back(took);
            fastest = std::min(fastest, took);
        }
        best.push_back(fastest);
    }
    report("every tick of passes 1 and 2", times);
    report("  the same, best of three each", best);

    times.clear();
    std::mt19937_64 random(2);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t t = two + random() % (UINT64_MAX - two);
        started = Clock::now();
        renderer.seekTick(t);
        times.push_back(microseconds(Clock::now() - started));
    }
    report("random ticks up to UINT64_MAX", times);
    return 0;
}
