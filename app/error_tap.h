// The program's message boxes with one listener in front: a caller that waits
// for an opening to end (a bus client) hears its failure before the modal box
// shows, so its answer does not wait for the user to dismiss the box.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "app/message_boxes.h"

namespace tamzel {

class ErrorTap : public MessageBoxes {
public:
    using Listener = std::function<void(std::string_view text)>;

    explicit ErrorTap(MessageBoxes& boxes) : boxes_(boxes) {}

    // Hears the next message only; an empty listener forgets the last one.
    void listenOnce(Listener listener) { listener_ = std::move(listener); }
    // A box is being shown: the program waits in its loop for the user.
    bool showing() const { return showing_ > 0; }

    void showError(std::string_view text) override
    {
        if (Listener listener = std::exchange(listener_, nullptr))
            listener(text);
        ++showing_;
        boxes_.showError(text);
        --showing_;
    }

private:
    MessageBoxes& boxes_;
    Listener listener_;
    int showing_ = 0;
};

} // namespace tamzel
