// The tests' one child-process runner: a program with its arguments, no standard
// input, standard output and error each captured whole. runCli runs the built
// tamzel-cli, whose path is in TAMZEL_CLI.
#pragma once

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tamzel::test {

struct CliResult {
    int status = -1; // the exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Starts argv (argv[0] is the program's path) with no standard input and its
// output and error going to the files named; its pid, or 0 when it did not start.
inline pid_t spawnProgram(std::vector<std::string> argv, const std::string& outPath, const std::string& errPath)
{
    if (argv.empty())
        return 0;
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

// argv[0] is the program's path.
inline CliResult runProgram(std::vector<std::string> argv)
{
    char dirPattern[] = "/tmp/tamzel-cli-XXXXXX";
    CliResult result;
    if (argv.empty() || !::mkdtemp(dirPattern))
        return result;
    const std::string dir = dirPattern;
    const std::string outPath = dir + "/out", errPath = dir + "/err";

    if (const pid_t pid = spawnProgram(std::move(argv), outPath, errPath); pid != 0) {
        int wstatus = 0;
        pid_t waited = 0;
        do
            waited = ::waitpid(pid, &wstatus, 0);
        while (waited < 0 && errno == EINTR);
        if (waited == pid && WIFEXITED(wstatus))
            result.status = WEXITSTATUS(wstatus);
        result.out = readWholeFile(outPath);
        result.err = readWholeFile(errPath);
    }
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    ::rmdir(dir.c_str());
    return result;
}

inline CliResult runCli(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{TAMZEL_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(std::move(argv));
}

} // namespace tamzel::test
