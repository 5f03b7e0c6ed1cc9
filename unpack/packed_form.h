// What the first bytes of a file say it is, before anything is decoded: a bare
// module, a compressed single file, an archive, or data crunched by an Amiga
// packer. Reads at most probeSize bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tamzel {

inline constexpr size_t probeSize = 512;
// The most a module may unpack to; more is "Illegal filesize".
inline constexpr uint64_t unpackLimit = uint64_t(64) << 20;

enum class PackedForm {
    None,       // no signature we unpack (a bare module, or not ours at all)
    Compressed, // gzip, bzip2, xz, zstd: one file, or a compressed tar
    Archive,    // zip, lha/lzh, 7z, tar
    Crunched,   // PowerPacker, XPK, Imploder, CrunchMania and the rest libancient knows
};

PackedForm packedFormOf(std::span<const uint8_t> head);

// The loader's probe: a whole header with a module tag at byte 26.
bool hasModuleTag(std::span<const uint8_t> head);

// Whether head starts with a signature of the list by that name ("gzip").
bool hasSignature(std::span<const uint8_t> head, std::string_view name);

} // namespace tamzel
