// How long seeks take on the dense module. The offline renderer (as the C
// library, tamzeldec and render --start-time use it): making it ready with
// its snapshots built ahead, then the first seek of fresh renderers to far
// and awkward ticks, then every tick of the first two passes in a shuffled
// order, then ticks in passes far beyond. The Player (play's arrow keys, the
// desktop's seeks): seekTick right after the start, while the snapshots are
// still being built, and once they are. Prints the worst, the 99th
// percentile and the median; pin it to one core for steady figures
// (taskset -c N; the Player's builder thread then shares that core). Last,
// the same seeks in an Amiga model: the renderer building its snapshots on
// demand, and as libtamzel makes it, ahead on a thread of its own.
// Usage: seek_bench [MODULE]  (default: the dense module the build wrote)
#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "audio/capture_audio_device.h"
#include "module/module_file.h"
#include "replay/amiga_renderer.h"
#include "replay/offline_renderer.h"
#include "replay/player.h"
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

// Drops what the Player plays.
class Discard : public CaptureSink {
public:
    void append(const uint8_t*, size_t) override {}
};

// A 16-bit device at any rate that plays at once: nothing kept.
class PlayAtOnce final : public AudioDevice {
public:
    bool open(bool) override { return true; }
    bool openAt(bool, uint32_t) override { return true; }
    void close() override {}
    uint32_t playPosition() override { return position_; }
    bool write(uint32_t offset, const uint8_t*, uint32_t length) override { return moved(offset, length); }
    bool writeSamples(uint32_t offset, const int16_t*, uint32_t count) override { return moved(offset, count); }

private:
    bool moved(uint32_t offset, uint32_t count)
    {
        position_ = (offset + count) % ringSize;
        return true;
    }
    uint32_t position_ = 0;
};

template <class F>
double timed(F&& f)
{
    const auto started = Clock::now();
    f();
    return microseconds(Clock::now() - started);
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

    // Fresh renderers, each made ready as tamzel_renderer_new does, then one seek.
    std::vector<double> ready, firsts;
    for (const uint64_t t : {uint64_t(0), first / 2, first - 1, two - 1, two + 7, UINT64_MAX / 3, UINT64_MAX}) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            OfflineRenderer renderer(module, true);
            ready.push_back(timed([&] {
                if (renderer.start() != StartResult::Started || !renderer.prepareSeeks())
                    std::exit(1);
            }));
            firsts.push_back(timed([&] { renderer.seekTick(t); }));
        }
    }
    std::printf("%-34s %8zu times  median %7.1f ms  worst %7.1f ms\n", "making a renderer ready to seek", ready.size(),
                [&] {
                    std::sort(ready.begin(), ready.end());
                    return ready[ready.size() / 2] / 1000;
                }(),
                ready.back() / 1000);
    report("first seek of a fresh renderer", firsts);

    OfflineRenderer renderer(module, true);
    if (renderer.start() != StartResult::Started || !renderer.prepareSeeks())
        return 1;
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
            const double took = timed([&] { renderer.seekTick(t); });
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
        times.push_back(timed([&] { renderer.seekTick(t); }));
    }
    report("random ticks up to UINT64_MAX", times);

    // The Player: the first seek right after the start (the build ahead just
    // begun), then seeks every 5 ms while it plays.
    Discard discard;
    std::vector<double> playerFirsts, playerLater;
    for (int run = 0; run < 5; ++run) {
        Player player(&module, nullptr, true, makeCaptureAudioDevice(&discard));
        if (player.start() != StartResult::Started)
            return 1;
        playerFirsts.push_back(timed([&] { player.seekTick(two - 1 - uint64_t(run)); }));
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const uint64_t t = random() % two;
            playerLater.push_back(timed([&] { player.seekTick(t); }));
        }
        player.stop();
    }
    report("Player: first seek after start", playerFirsts);
    report("Player: seeks while it plays", playerLater);

    // An Amiga model (A500 with the LED filter, 48 kHz): the first seek to the
    // end of two passes builds the snapshots; then every 7th tick of them, shuffled.
    AmigaSound sound;
    sound.led = true;
    AmigaRenderer amiga(module, sound);
    if (amiga.start() != StartResult::Started)
        return 1;
    std::printf("%-34s %8d seek   %7.1f ms\n", "A500 LED: first seek, two passes", 1,
                timed([&] { amiga.seekTick(two - 1); }) / 1000);
    std::vector<uint64_t> amigaTicks;
    for (uint64_t t = 0; t < two; t += 7)
        amigaTicks.push_back(t);
    std::shuffle(amigaTicks.begin(), amigaTicks.end(), std::mt19937(2));
    std::vector<double> amigaTimes;
    for (const uint64_t t : amigaTicks)
        amigaTimes.push_back(timed([&] { amiga.seekTick(t); }));
    report("A500 LED: seeks within two passes", amigaTimes);

    // The Amiga renderer as libtamzel makes it: its snapshots built ahead on
    // a thread of their own, two passes of them. How long the build takes,
    // then the first seek of each fresh renderer once it is done, to far and
    // awkward ticks; and a first seek asked at once, which builds on itself.
    std::vector<double> builds, afterBuild, atOnce;
    for (const uint64_t t : {two - 1, first - 1, first / 2, uint64_t(0), two / 3 + 17, two}) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            AmigaRenderer ahead(module, sound);
            if (ahead.start() != StartResult::Started)
                return 1;
            const auto started = Clock::now();
            if (!ahead.buildSeeksAhead(two))
                return 1;
            while (ahead.buildingAhead())
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            builds.push_back(microseconds(Clock::now() - started));
            afterBuild.push_back(timed([&] { ahead.seekTick(t); }));
        }
        AmigaRenderer racing(module, sound);
        if (racing.start() != StartResult::Started || !racing.buildSeeksAhead(two))
            return 1;
        atOnce.push_back(timed([&] { racing.seekTick(t); }));
    }
    std::sort(builds.begin(), builds.end());
    std::printf("%-34s %8zu times  median %7.1f ms  worst %7.1f ms\n", "Amiga renderer: build ahead", builds.size(),
                builds[builds.size() / 2] / 1000, builds.back() / 1000);
    report("Amiga renderer: first seek after the build", afterBuild);
    report("Amiga renderer: first seek during the build", atOnce);
    // Freeing a renderer stops its build: the time that takes, some way into it.
    std::vector<double> frees;
    for (int run = 0; run < 20; ++run) {
        auto building = std::make_unique<AmigaRenderer>(module, sound);
        if (building->start() != StartResult::Started || !building->buildSeeksAhead(two))
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(run));
        frees.push_back(timed([&] { building.reset(); }));
    }
    report("Amiga renderer: freed while building", frees);

    // The Player in A500 with the LED filter: Paula's snapshots are built
    // ahead by its builder thread from the start; a seek asked before they
    // reach it lands once they do. The time of the call, and until the worker
    // plays on from the target (a tick of play included).
    std::vector<double> amigaCalls, amigaLandings, amigaLaterCalls;
    for (int run = 0; run < 5; ++run) {
        Player player(&module, nullptr, true, std::make_unique<PlayAtOnce>());
        if (!player.setSound(sound) || player.start() != StartResult::Started)
            return 1;
        if (run > 0) // the build ahead done: some 350 ms on this module
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const uint64_t t = two - 1 - uint64_t(run);
        const auto asked = Clock::now();
        amigaCalls.push_back(timed([&] { player.seekTick(t); }));
        while (player.ticks() <= t && Clock::now() - asked < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        amigaLandings.push_back(std::chrono::duration<double, std::micro>(Clock::now() - asked).count());
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const uint64_t later = random() % two;
            amigaLaterCalls.push_back(timed([&] { player.seekTick(later); }));
        }
        player.stop();
    }
    std::printf("A500 LED Player: the first run's seek lands after %.1f ms (asked at the start)\n",
                amigaLandings[0] / 1000);
    amigaLandings.erase(amigaLandings.begin());
    report("A500 LED Player: first seek, call", amigaCalls);
    report("  lands, once built ahead", amigaLandings);
    report("A500 LED Player: seeks while playing", amigaLaterCalls);
    return 0;
}
