// The opening sequence, step for step. The old Player is stopped before the
// new file is read, so two modules never play at once.
#include "app/open_module.h"

#include <new>

#include "app/resources.h"

namespace tamzel {

void openModule(AppState& state, PanelFields& fields, const std::string& name, bool stereo, MessageBoxes& boxes)
{
    state.release();

    LoadedModule loaded = loadModuleFile(name.c_str());
    if (!loaded.ok()) {
        boxes.showError(loaded.message());
        return;
    }
    state.moduleImage = std::move(loaded.image);
    state.currentModule = std::move(loaded.module);

    // A Player that cannot be made leaves the module open and silent, without a message.
    state.currentPlayer.reset(new (std::nothrow) Player(state.currentModule.get(), &state.feed, stereo,
                                                        state.makeDevice ? state.makeDevice() : nullptr));
    if (state.currentPlayer && state.currentPlayer->start() != 0)
        boxes.showError(res::startFailed);

    fields.moduleName = state.currentModule->name();
}

} // namespace tamzel
