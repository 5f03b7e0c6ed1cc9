// tamzel-cli: information about, playback and offline rendering of Velmor modules.
// Results go to standard output, every message to standard error.
#include <cstdio>

#include "cli/commands.h"

int main(int argc, char** argv)
{
    CLI::App app{"Tamzel: a player for Velmor modules (four-voice Amiga music)", "tamzel-cli"};
    app.require_subcommand(1);
    int status = tamzel::cli::exitOk;
    tamzel::cli::addInfoCommand(app, status);
    tamzel::cli::addRenderCommand(app, status);
    tamzel::cli::addPlayCommand(app, status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e, std::cerr, std::cerr);
        return tamzel::cli::exitUsage;
    }
    return status;
}
