// The one way the program shows a failure: a message box captioned "ERROR"
// with one OK button and no owner. Windows call it through this interface so
// tests can record the messages instead of blocking on a modal box.
#pragma once

#include <string_view>

namespace tamzel {

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows text and returns when the user has dismissed it. UI thread.
    virtual void showError(std::string_view text) = 0;
};

} // namespace tamzel
