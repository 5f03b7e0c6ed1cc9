// Arguments after "--" are file names whatever they look like (-dash.vlm,
// a command's name). CLI11 hands the ones after a first file up to the
// parent command, so main marks them before the parse and each command takes
// the marks off its file list. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace tamzel::cli {

// Marks every argument after the first "--" past the command name and drops
// the "--" itself.
void protectFilesAfterDashes(std::vector<std::string>& args);
// The file names as the user wrote them.
void restoreFileArguments(std::vector<std::string>& files);

} // namespace tamzel::cli
