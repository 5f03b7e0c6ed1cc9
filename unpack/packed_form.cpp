// The signatures of the forms we unpack come from one list
// (packed_signatures.json) that the web page's probe is written from too.
// The binary ones go before the module tag, the text ones after it; then
// libancient, which knows more packers than the list names.
#include "unpack/packed_form.h"

#include "module/module_file.h"
#include "unpack/packed_signatures.h"

#include <ancient/ancient.hpp>

#include <algorithm>
#include <optional>

namespace tamzel {
namespace {

bool matches(std::span<const uint8_t> head, const PackedSignature& signature)
{
    if (head.size() < signature.offset + signature.length)
        return false;
    for (size_t i = 0; i < signature.length; ++i) {
        const uint8_t b = head[signature.offset + i];
        if (b < signature.bytes[i].low || b > signature.bytes[i].high)
            return false;
    }
    return true;
}

// The form of the first signature of a compressed file or an archive that
// head carries, among the binary ones or the ones made of text.
std::optional<PackedForm> signedForm(std::span<const uint8_t> head, bool afterTag)
{
    for (const PackedSignature& s : packedSignatures) {
        if (s.afterTag != afterTag || !matches(head, s))
            continue;
        if (s.form == SignatureForm::Compressed)
            return PackedForm::Compressed;
        if (s.form == SignatureForm::Archive)
            return PackedForm::Archive;
    }
    return std::nullopt;
}

} // namespace

bool hasModuleTag(std::span<const uint8_t> head) { return probeModuleHeader(head).has_value(); }

bool hasSignature(std::span<const uint8_t> head, std::string_view name)
{
    return std::any_of(std::begin(packedSignatures), std::end(packedSignatures),
                       [&](const PackedSignature& s) { return s.name == name && matches(head, s); });
}

PackedForm packedFormOf(std::span<const uint8_t> head)
{
    head = head.first(std::min(head.size(), probeSize));
    if (const std::optional<PackedForm> form = signedForm(head, false))
        return *form;
    if (hasModuleTag(head))
        return PackedForm::None;
    if (const std::optional<PackedForm> form = signedForm(head, true))
        return *form;
    if (!head.empty() && ancient::Decompressor::detect(head.data(), head.size()))
        return PackedForm::Crunched;
    return PackedForm::None;
}

} // namespace tamzel
