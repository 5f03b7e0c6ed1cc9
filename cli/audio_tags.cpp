// Both tags through TagLib's own renderers. Both carry Latin-1 text as stored:
// a module name is 8-bit Amiga text, which Latin-1 reads as the Amiga did.
#include "cli/audio_tags.h"

#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tbytevector.h>
#include <taglib/tstring.h>

namespace tamzel::cli {
namespace {

TagLib::String latin1(std::string_view text) { return {std::string(text), TagLib::String::Latin1}; }

std::vector<uint8_t> bytesOf(const TagLib::ByteVector& v)
{
    const auto* data = reinterpret_cast<const uint8_t*>(v.data());
    return {data, data + v.size()};
}

// TagLib writes INFO text as UTF-8 unless told otherwise; the title stays the
// Latin-1 bytes the module holds, as the INFO lists of Amiga-era tools do.
class Latin1InfoText : public TagLib::RIFF::Info::StringHandler {
public:
    TagLib::ByteVector render(const TagLib::String& s) const override { return s.data(TagLib::String::Latin1); }
};

// The handler is TagLib's one setting for every INFO tag: set once, before
// any render, from whichever job gets here first.
void useLatin1InfoText()
{
    static const bool set = [] {
        static const Latin1InfoText handler;
        TagLib::RIFF::Info::Tag::setStringHandler(&handler);
        return true;
    }();
    (void)set;
}

void addLatin1Frame(TagLib::ID3v2::Tag& tag, const char* id, std::string_view text)
{
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::Latin1);
    frame->setText(latin1(text));
    tag.addFrame(frame); // the tag owns it from here
}

} // namespace

std::string latin1ToUtf8(std::string_view text) { return latin1(text).to8Bit(true); }

std::vector<uint8_t> wavInfoChunk(const AudioTags& tags)
{
    useLatin1InfoText();
    TagLib::RIFF::Info::Tag info;
    if (!tags.title.empty())
        info.setTitle(latin1(tags.title));
    info.setFieldText("ISFT", latin1(encoderName));
    // TagLib renders the list's body ("INFO" and its fields); the chunk header
    // around it is the file's, as the other chunks' are.
    const TagLib::ByteVector body = info.render();
    return bytesOf(TagLib::ByteVector("LIST") + TagLib::ByteVector::fromUInt(body.size(), false) + body);
}

std::vector<uint8_t> id3v2Tag(const AudioTags& tags)
{
    TagLib::ID3v2::Tag tag;
    if (!tags.title.empty())
        addLatin1Frame(tag, "TIT2", tags.title);
    addLatin1Frame(tag, "TSSE", encoderName);
    return bytesOf(tag.render(TagLib::ID3v2::v3));
}

} // namespace tamzel::cli
