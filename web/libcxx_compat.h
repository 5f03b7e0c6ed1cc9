// Forced into every file of the WebAssembly build. The emscripten of Debian 12
// ships libc++ 13, which lacks std::bit_cast; its clang has the builtin that
// later libc++ versions implement it with, so the core compiles unchanged.
#pragma once

#include <version>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000 && !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept
{
    static_assert(sizeof(To) == sizeof(From));
    return __builtin_bit_cast(To, from);
}
} // namespace std
#endif
