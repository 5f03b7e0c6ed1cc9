// Load failures in words: the loader's fixed text, then strerror's.
#include "cli/load_message.h"

#include <cstring>

namespace tamzel::cli {

std::string loadFailureReason(const LoadedModule& loaded)
{
    std::string text(loaded.message());
    if (!loaded.detail.empty())
        text += std::string(": ") + std::string(loaded.detail);
    if (loaded.systemError != 0)
        text += std::string(": ") + std::strerror(loaded.systemError);
    return text;
}

std::string loadFailureLine(const std::string& path, const LoadedModule& loaded)
{
    return path + ": " + loadFailureReason(loaded);
}

} // namespace tamzel::cli
