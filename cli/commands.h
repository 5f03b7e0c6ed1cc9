// The subcommands of tamzel-cli. Each registers itself on the app; its callback
// stores the process exit status in `status`.
#pragma once

#include <CLI/CLI.hpp>

namespace tamzel::cli {

// Exit statuses: every file succeeded; a file failed; usage error; no sound device.
enum ExitStatus { exitOk = 0, exitFileFailed = 1, exitUsage = 2, exitNoDevice = 3 };

void addInfoCommand(CLI::App& app, int& status);
void addRenderCommand(CLI::App& app, int& status);
void addPlayCommand(CLI::App& app, int& status);

} // namespace tamzel::cli
