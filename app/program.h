// The program's start and end around the message loop: the main window shown
// and sized to the panel, a file named on the command line opened, the loop
// run, the windows destroyed, then the Player, Module and image released.
#pragma once

#include <string>
#include <vector>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/message_boxes.h"

class QCoreApplication;

namespace tamzel {

// Names the application so the X11 window class is "TAMZEL". Before any window.
void nameApplication(QCoreApplication& app);

// True when the command line asks only for --help or --version, which a
// terminal answers without a display.
bool asksForHelpOrVersion(int argc, char** argv);

// The command line as the process got it, Qt's own options taken out: bytes,
// so that a file name that is not UTF-8 reaches the file system as it came.
using Arguments = std::vector<std::string>;
Arguments argumentsFrom(int argc, char** argv);

// The module file the command line names (its first argument), or empty.
// --help and --version print and end the process, as usual.
std::string fileFromArguments(const Arguments& arguments);

// True when the command line asks for a program of its own (--new-instance)
// instead of handing the file to the Tamzel already running in the session.
bool newInstanceRequested(const Arguments& arguments);

// True when the command line asks to start without the remembered settings
// and to leave them as they are (--no-settings).
bool settingsRefused(const Arguments& arguments);

// Runs the program; returns the exit code: 0, or 128 + the signal when
// SIGINT, SIGTERM or SIGHUP ended it. A start that handed its file to the
// session's running Tamzel returns 0 at once, without a window.
int runProgram(const Arguments& arguments, AppState& state, MessageBoxes& boxes);

} // namespace tamzel
