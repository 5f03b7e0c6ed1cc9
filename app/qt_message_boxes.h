// The program's message boxes: modal, captioned "ERROR", one OK button, no owner.
#pragma once

#include "app/message_boxes.h"

namespace tamzel {

class QtMessageBoxes : public MessageBoxes {
public:
    void showError(std::string_view text) override;
};

} // namespace tamzel
