// Runs tamzel-cli as a child with extra environment (the fault interposer's
// settings) and, when asked, an address-space limit, capturing its standard
// output and error whole.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/cli/run_cli.h"

namespace tamzel::test {

struct Run {
    bool exited = false; // false: ended by a signal
    int status = -1;     // the exit status when exited
    int signal = 0;
    std::string out;
    std::string err;
};

// A new folder under /tmp named after what uses it; empty when none could be made.
inline std::string makeScratch(const std::string& name)
{
    std::string pattern = "/tmp/tamzel-" + name + "-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// args[0] is the program; env entries are NAME=VALUE added to this process's
// environment; addressSpace 0 means no limit.
inline Run runWith(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& scratch, rlim_t addressSpace = 0)
{
    const std::string outPath = scratch + "/stdout", errPath = scratch + "/stderr";
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    Run run;
    const pid_t pid = ::fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0)
            ::_exit(125);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (addressSpace != 0) {
            const rlimit limit{addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(126);
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
    }
    run.exited = WIFEXITED(wstatus);
    run.status = run.exited ? WEXITSTATUS(wstatus) : -1;
    run.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    run.out = readWholeFile(outPath);
    run.err = readWholeFile(errPath);
    return run;
}

} // namespace tamzel::test
