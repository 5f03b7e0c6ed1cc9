// tamzel-cli info (not built yet).
#include "cli/commands.h"

namespace tamzel::cli {

void addInfoCommand(CLI::App& app, int& status)
{
    app.add_subcommand("info", "(not available yet)")->callback([&status] { status = exitUsage; });
}

} // namespace tamzel::cli
