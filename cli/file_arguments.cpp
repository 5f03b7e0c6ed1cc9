// The marks on file names after "--". Only names this run marked are
// unmarked, so a file whose real name starts with the mark stays as it is.
#include "cli/file_arguments.h"

#include <set>

namespace tamzel::cli {

namespace {

// A control character no one types at the start of a name before a dash.
constexpr char mark = '\x1f';
std::set<std::string> marked;

} // namespace

void protectFilesAfterDashes(std::vector<std::string>& args)
{
    // The first word that is no option is the command; "--" counts after it.
    size_t i = 1;
    while (i < args.size() && args[i].starts_with("-"))
        ++i;
    for (++i; i < args.size(); ++i) {
        if (args[i] != "--")
            continue;
        args.erase(args.begin() + std::ptrdiff_t(i));
        for (; i < args.size(); ++i) {
            args[i].insert(args[i].begin(), mark);
            marked.insert(args[i]);
        }
        return;
    }
}

void restoreFileArguments(std::vector<std::string>& files)
{
    for (std::string& f : files)
        if (marked.count(f) != 0)
            f.erase(f.begin());
}

} // namespace tamzel::cli
