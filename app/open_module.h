// Replacing the open module by the one in a file: tear down what is open,
// load and check the file, create and start a Player, show the name. UI thread.
#pragma once

#include <string>

#include "app/app_state.h"
#include "app/message_boxes.h"
#include "app/panel_fields.h"

namespace tamzel {

// name is relative to the current directory (or absolute). Failures are shown
// through boxes; fields.moduleName changes only when the file loaded.
void openModule(AppState& state, PanelFields& fields, const std::string& name, bool stereo, MessageBoxes& boxes);

// Creates and starts a Player for the open module, as an opening does; a
// start that fails shows "Direct-X error" and, on the line below, what
// failed. False when nothing plays.
bool startPlayer(AppState& state, bool stereo, MessageBoxes& boxes);

} // namespace tamzel
