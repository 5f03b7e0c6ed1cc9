// Signatures of the forms we unpack. The archive and compressor signatures go
// before libancient's, which knows some of the same formats.
#include "unpack/packed_form.h"

#include "module/module_file.h"

#include <ancient/ancient.hpp>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tamzel {
namespace {

bool startsWith(std::span<const uint8_t> head, size_t at, std::string_view magic)
{
    return head.size() >= at + magic.size() && std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

// Magic numbers no module name starts with: binary bytes in the first four,
// or bzip2's full stream and block marks. Compressed data can carry a module
// tag at byte 26 by chance (a compressor that stores the name as literals), so
// these are tested before the tag.
bool isCompressed(std::span<const uint8_t> head)
{
    using namespace std::string_view_literals;
    const bool bzip2 = startsWith(head, 0, "BZh"sv) && head.size() >= 10 && head[3] >= '1' && head[3] <= '9' &&
                       (startsWith(head, 4, "1AY&SY"sv) || startsWith(head, 4, "\x17\x72\x45\x38\x50\x90"sv));
    return startsWith(head, 0, "\x1f\x8b\x08"sv)              // gzip
           || bzip2                                          // bzip2
           || startsWith(head, 0, "\xfd" "7zXZ\0"sv)          // xz
           || startsWith(head, 0, "\x28\xb5\x2f\xfd"sv);     // zstd
}

bool isBinaryArchive(std::span<const uint8_t> head)
{
    using namespace std::string_view_literals;
    return startsWith(head, 0, "PK\x03\x04"sv) || startsWith(head, 0, "PK\x05\x06"sv) // zip, empty zip
           || startsWith(head, 0, "7z\xbc\xaf\x27\x1c"sv);                              // 7z
}

// Marks made of text, which a module's own bytes could hold: the tag goes first.
bool isLhaMethod(std::span<const uint8_t> head)
{
    // "-lh?-", "-lz?-" or "-pm?-" after the header's size and checksum bytes.
    if (head.size() < 7 || head[2] != '-' || head[6] != '-')
        return false;
    return startsWith(head, 3, "lh") || startsWith(head, 3, "lz") || startsWith(head, 3, "pm");
}

bool isTextMarkedArchive(std::span<const uint8_t> head) { return startsWith(head, 257, "ustar") || isLhaMethod(head); }

} // namespace

bool hasModuleTag(std::span<const uint8_t> head) { return probeModuleHeader(head).has_value(); }

PackedForm packedFormOf(std::span<const uint8_t> head)
{
    head = head.first(std::min(head.size(), probeSize));
    if (isCompressed(head))
        return PackedForm::Compressed;
    if (isBinaryArchive(head))
        return PackedForm::Archive;
    if (hasModuleTag(head))
        return PackedForm::None;
    if (isTextMarkedArchive(head))
        return PackedForm::Archive;
    if (!head.empty() && ancient::Decompressor::detect(head.data(), head.size()))
        return PackedForm::Crunched;
    return PackedForm::None;
}

} // namespace tamzel
