// The line a front end of the command line prints for a file that failed to
// load: the loader's own message first, then the system's reason where a
// system call failed ("song.vlm: Could not open file: Permission denied").
#pragma once

#include <string>

#include "module/module_file.h"

namespace tamzel::cli {

// The message with the system's reason, without the file's name.
std::string loadFailureReason(const LoadedModule& loaded);
// "PATH: " and the reason.
std::string loadFailureLine(const std::string& path, const LoadedModule& loaded);

} // namespace tamzel::cli
