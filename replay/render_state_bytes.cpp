// Writing and reading the 8-bit Mixer's render state field by field: one
// list of the fields serves both ways, so the two cannot drift apart.
#include "replay/render_state_bytes.h"

#include "module/module.h"
#include "replay/state_fields.h"

namespace tamzel {

namespace {

using namespace state_fields;

// Changes whenever the fields below change: bytes of another layout are refused.
constexpr uint32_t layoutTag = 0x31535A54; // "TZS1"

struct Record {
    Header header;
    SequencerRecord sequencer;
    std::array<ChannelRecord, voiceCount> channels{};
};

// Every field, in order, to io: R is Record or const Record.
template <class Io, class R>
constexpr void fields(Io& io, R& r)
{
    headerFields(io, r.header);
    sequencerFields(io, r.sequencer);
    for (auto& record : r.channels)
        channelFields(io, record);
}

Record recordOf(const RenderState& s, const Module& module)
{
    Record r;
    r.header = Header(layoutTag, module, s.tick, s.lastRow);
    r.sequencer = SequencerRecord(s.sequencer);
    for (size_t c = 0; c < r.channels.size(); ++c)
        r.channels[c] = ChannelRecord(s.channels.channels[c], s.channels.waveformVoice[c], module);
    return r;
}

// Whether r can be played over module without reading outside its image or
// outside the tables the counters index.
bool playable(const Record& r, const Module& module)
{
    if (!r.header.fits(layoutTag, module) || !r.sequencer.playable())
        return false;
    for (const ChannelRecord& record : r.channels)
        if (!record.playable(imageSize(module)))
            return false;
    return true;
}

constexpr size_t stateSize = [] {
    Counter counter;
    const Record r;
    fields(counter, r);
    return counter.size;
}();

} // namespace

size_t renderStateSize() { return stateSize; }

bool writeRenderState(const RenderState& state, const Module& module, std::span<uint8_t> out)
{
    if (out.size() < renderStateSize())
        return false;
    const Record r = recordOf(state, module);
    Writer writer{out.data()};
    fields(writer, r);
    return true;
}

bool readRenderState(std::span<const uint8_t> bytes, const Module& module, RenderState& state)
{
    if (bytes.size() != renderStateSize())
        return false;
    Record r;
    Reader reader{bytes.data()};
    fields(reader, r);
    if (!playable(r, module))
        return false;
    state.tick = r.header.tick;
    state.lastRow = r.header.row();
    r.sequencer.put(state.sequencer);
    for (size_t c = 0; c < r.channels.size(); ++c) {
        // The sides follow from the renderer the state is put into.
        state.channels.channels[c] = r.channels[c].put(module, state.channels.channels[c].leftSide);
        state.channels.waveformVoice[c] = r.channels[c].waveformVoice;
    }
    return true;
}

} // namespace tamzel
