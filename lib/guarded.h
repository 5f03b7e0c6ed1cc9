// The C API's one rule for what the C++ beneath it throws: nothing reaches
// the caller's C code. The core throws nothing of its own; what the standard
// library throws there is std::bad_alloc, or std::length_error for a size past
// what can be allocated, and both mean that memory ran out. A call that can
// fail runs its body through guarded(); a call without an error result
// allocates nothing and so has nothing to catch.
#pragma once

#include "tamzel/tamzel.h"

namespace tamzel::lib {

template <class Body>
tamzel_error guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return TAMZEL_ERROR_NO_MEMORY;
    }
}

} // namespace tamzel::lib
