// Standard output as tamzel-cli's results use it: every write checked, and a
// closed standard output seen before any work. Main thread only.
#pragma once

#include <string>
#include <string_view>

namespace tamzel::cli {

// First thing in main: a closed descriptor 0, 1 or 2 gets /dev/null in its
// place, so that no file opened later (a render's temporary file, say) takes
// its number and receives what was meant for the terminal. Whether 1 was
// closed is remembered for the commands that write their results there.
void guardStandardDescriptors();
bool standardOutputWasClosed();

// Writes and flushes; false once any write to standard output failed.
bool writeStandardOutput(std::string_view text);
// Flushes what stdio holds; false when that or an earlier write failed.
bool flushStandardOutput();
// "standard output: REASON" for the first failure, or "standard output is
// closed" when it was closed from the start.
std::string standardOutputError();

} // namespace tamzel::cli
