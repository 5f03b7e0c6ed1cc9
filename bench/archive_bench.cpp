// How long `tamzel-cli info` takes on a zip of N small modules (the example
// module N times over), as a user runs it: the whole process, its output
// thrown away. Every member is listed and then loaded in archive order, so
// the time should grow with N and no faster; the BigO line says how it fits.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/unpack/packed_fixtures.h"

extern char** environ;

namespace {

using namespace tamzel::test;

// One zip per size, written on first use and removed at exit.
class Zips {
public:
    ~Zips()
    {
        std::error_code ignored;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ignored);
    }

    const std::string& of(int entries)
    {
        auto found = paths_.find(entries);
        if (found != paths_.end())
            return found->second;
        if (dir_.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "tamzel-archive-bench-XXXXXX").string();
            if (::mkdtemp(pattern.data()))
                dir_ = pattern;
        }
        std::ifstream in(TAMZEL_EXAMPLE_MODULE, std::ios::binary);
        const Bytes module{std::istreambuf_iterator<char>(in), {}};
        std::vector<ArchiveEntry> list;
        for (int i = 0; i < entries; ++i)
            list.push_back({"songs/" + std::to_string(i) + ".vlm", module});
        const Bytes zip = archived(ArchiveFormat::Zip, list);
        const std::string path = dir_ + "/" + std::to_string(entries) + ".zip";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));
        return paths_[entries] = path;
    }

private:
    std::string dir_;
    std::map<int, std::string> paths_;
};

Zips zips;

// tamzel-cli info PATH with standard output on /dev/null; its exit status.
int runInfo(const std::string& path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {TAMZEL_CLI, "info", path.c_str(), nullptr};
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, TAMZEL_CLI, &actions, nullptr, const_cast<char**>(argv), environ) == 0)
        ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

void infoOnAZip(benchmark::State& state)
{
    const std::string& path = zips.of(int(state.range(0)));
    for (auto _ : state)
        if (runInfo(path) != 0) {
            state.SkipWithError("tamzel-cli info failed");
            break;
        }
    state.SetComplexityN(state.range(0));
    state.counters["entries/s"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(infoOnAZip)->Arg(600)->Arg(1200)->Arg(2400)->Unit(benchmark::kMillisecond)->UseRealTime()->Complexity(
    benchmark::oN);

} // namespace

BENCHMARK_MAIN();
