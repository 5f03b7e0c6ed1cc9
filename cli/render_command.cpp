// tamzel-cli render (not built yet).
#include "cli/commands.h"

namespace tamzel::cli {

void addRenderCommand(CLI::App& app, int& status)
{
    app.add_subcommand("render", "(not available yet)")->callback([&status] { status = exitUsage; });
}

} // namespace tamzel::cli
