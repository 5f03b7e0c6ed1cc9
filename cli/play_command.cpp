// tamzel-cli play (not built yet).
#include "cli/commands.h"

namespace tamzel::cli {

void addPlayCommand(CLI::App& app, int& status)
{
    app.add_subcommand("play", "(not available yet)")->callback([&status] { status = exitUsage; });
}

} // namespace tamzel::cli
