// libancient reports failures by exceptions; they stop here, so the rest of
// the player sees the loader's errors only.
#include "unpack/decrunch.h"

#include <ancient/ancient.hpp>

#include <new>

#include "unpack/packed_form.h"

namespace tamzel {

LoadError decrunch(std::span<const uint8_t> crunched, std::vector<uint8_t>& out)
{
    out.clear();
    try {
        // The block is exactly the crunched file, which formats with a
        // trailer (PowerPacker's) need to know.
        ancient::Decompressor decompressor(crunched.data(), crunched.size(), true, true);
        // The size the header announces is checked before anything is unpacked.
        if (decompressor.getRawSize() && *decompressor.getRawSize() > unpackLimit)
            return LoadError::IllegalSize;
        out = decompressor.decompress(true);
    } catch (const std::bad_alloc&) {
        out.clear();
        return LoadError::NoMemory;
    } catch (const std::exception&) {
        out.clear();
        return LoadError::IncompleteRead;
    }
    if (out.size() > unpackLimit) {
        out.clear();
        return LoadError::IllegalSize;
    }
    return LoadError::None;
}

} // namespace tamzel
