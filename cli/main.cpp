// tamzel-cli: information about, playback and offline rendering of Velmor modules.
// Results go to standard output, every message to standard error.
#include <cstdio>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/commands.h"
#include "cli/file_arguments.h"
#include "cli/standard_output.h"
#include "tamzel_version_notice.h"

namespace {

constexpr const char* versionText = "tamzel-cli " TAMZEL_VERSION "\n" TAMZEL_LICENCE_NOTICE;

bool isCommand(const CLI::App& app, const std::string& name)
{
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (sub->get_name() == name)
            return true;
    return false;
}

// The command names, for the unknown-command message.
std::string commandList(const CLI::App& app)
{
    std::string list;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        list += (list.empty() ? "" : ", ") + sub->get_name();
    return list;
}

// "help" and "help COMMAND" become --help and COMMAND --help; anything else
// after help is an unknown command.
bool rewriteHelp(const CLI::App& app, std::vector<std::string>& args)
{
    if (args.size() < 2 || args[1] != "help")
        return true;
    if (args.size() == 2) {
        args = {args[0], "--help"};
        return true;
    }
    if (args.size() == 3 && isCommand(app, args[2])) {
        args = {args[0], args[2], "--help"};
        return true;
    }
    std::fprintf(stderr, "help: unknown command \"%s\" (commands: %s)\n", args[2].c_str(), commandList(app).c_str());
    return false;
}

// A first word that names no command, said in so many words (CLI11 would
// only say that a command is required).
bool knownCommand(const CLI::App& app, const std::vector<std::string>& args)
{
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.starts_with("-"))
            continue;
        if (isCommand(app, a))
            return true;
        std::fprintf(stderr, "unknown command \"%s\" (commands: %s)\nRun with --help for more information.\n",
                     a.c_str(), commandList(app).c_str());
        return false;
    }
    return true;
}

// After a parse error: an argument before "--" that starts with '-' but names
// an existing file was taken as an option; say how to name it.
void hintAtDashFiles(const std::vector<std::string>& args)
{
    std::string command;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--")
            return;
        if (command.empty() && !a.starts_with("-"))
            command = a;
        if (a.size() > 1 && a.starts_with("-") && ::access(a.c_str(), F_OK) == 0) {
            std::fprintf(stderr,
                         "%s is read as an option; a file whose name starts with '-' goes after \"--\": "
                         "tamzel-cli %s -- %s\n",
                         a.c_str(), command.empty() ? "COMMAND" : command.c_str(), a.c_str());
            return;
        }
    }
}

// Help and version text through the checked writes of standard output.
int answer(const CLI::App& app, const CLI::ParseError& e)
{
    std::ostringstream out, err;
    const int status = app.exit(e, out, err);
    std::fputs(err.str().c_str(), stderr);
    if (!tamzel::cli::writeStandardOutput(out.str())) {
        std::fprintf(stderr, "tamzel-cli: %s\n", tamzel::cli::standardOutputError().c_str());
        return tamzel::cli::exitFileFailed;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    tamzel::cli::guardStandardDescriptors();
    CLI::App app{"Tamzel: a player for Velmor modules (four-voice Amiga music)", "tamzel-cli"};
    app.require_subcommand(1);
    app.set_version_flag("-v,--version", versionText, "Show the version and the licence and exit");
    app.footer("Run \"tamzel-cli help COMMAND\" for the options of one command.");
    int status = tamzel::cli::exitOk;
    tamzel::cli::addInfoCommand(app, status);
    tamzel::cli::addRenderCommand(app, status);
    tamzel::cli::addPlayCommand(app, status);
    app.add_subcommand("help", "Show this help, or a command's: help COMMAND");

    std::vector<std::string> args(argv, argv + argc);
    if (!rewriteHelp(app, args) || !knownCommand(app, args))
        return tamzel::cli::exitUsage;
    tamzel::cli::protectFilesAfterDashes(args);
    std::vector<char*> rewritten;
    for (std::string& a : args)
        rewritten.push_back(a.data());
    try {
        app.parse(int(rewritten.size()), rewritten.data());
    } catch (const CLI::CallForHelp& e) {
        status = answer(app, e);
    } catch (const CLI::CallForAllHelp& e) {
        status = answer(app, e);
    } catch (const CLI::CallForVersion& e) {
        status = answer(app, e);
    } catch (const CLI::ParseError& e) {
        app.exit(e, std::cerr, std::cerr);
        hintAtDashFiles({argv, argv + argc});
        return tamzel::cli::exitUsage;
    } catch (const std::bad_alloc&) {
        // Under a memory limit anything may fail to allocate: a message, not an abort.
        std::fputs("tamzel-cli: Could not allocate memory\n", stderr);
        return tamzel::cli::exitFileFailed;
    }
    // Whatever reached standard output last (help, a summary) must have arrived.
    // A command that failed on it has said so already.
    if (status == tamzel::cli::exitOk && !tamzel::cli::standardOutputWasClosed() &&
        !tamzel::cli::flushStandardOutput()) {
        std::fprintf(stderr, "tamzel-cli: %s\n", tamzel::cli::standardOutputError().c_str());
        return tamzel::cli::exitFileFailed;
    }
    return status;
}
