// What a tamzel_sound asks for, checked field by field: the exact mode takes
// only its own 8-bit, 44100 Hz form, an Amiga model the ranges of AmigaSound.
#include "lib/sound_choice.h"

namespace tamzel::lib {

namespace {

constexpr uint32_t exactRate = TAMZEL_SAMPLE_RATE;

std::optional<SampleFormat> amigaFormat(uint32_t format)
{
    switch (format) {
    case TAMZEL_SAMPLE_DEFAULT:
    case TAMZEL_SAMPLE_S16: return SampleFormat::S16;
    case TAMZEL_SAMPLE_S32: return SampleFormat::S24;
    case TAMZEL_SAMPLE_F32: return SampleFormat::F32;
    default: return std::nullopt; // U8 and values not listed
    }
}

} // namespace

std::optional<SoundChoice> readSound(const tamzel_sound* sound, int channels)
{
    tamzel_sound asked;
    tamzel_sound_init(&asked);
    if (sound) {
        // The first size there is; later ones will read this one's fields.
        if (sound->size != sizeof(tamzel_sound))
            return std::nullopt;
        asked = *sound;
    }
    if (asked.clock != TAMZEL_CLOCK_PAL && asked.clock != TAMZEL_CLOCK_NTSC)
        return std::nullopt;
    if (asked.separation > uint32_t(maxSeparation))
        return std::nullopt;
    SoundChoice choice;
    choice.filled = asked;
    choice.filled.led = asked.led != 0 ? 1 : 0;
    switch (asked.model) {
    case TAMZEL_SOUND_EXACT:
        if ((asked.rate != 0 && asked.rate != exactRate) ||
            (asked.format != TAMZEL_SAMPLE_DEFAULT && asked.format != TAMZEL_SAMPLE_U8) || asked.led ||
            asked.separation != uint32_t(maxSeparation) || asked.clock != TAMZEL_CLOCK_PAL)
            return std::nullopt;
        choice.filled.rate = exactRate;
        choice.filled.format = TAMZEL_SAMPLE_U8;
        return choice;
    case TAMZEL_SOUND_A500:
    case TAMZEL_SOUND_A1200: break;
    default: return std::nullopt;
    }
    const std::optional<SampleFormat> format = amigaFormat(asked.format);
    // One channel mixes the four voices alike: a separation means nothing there.
    if (!format || (channels == 1 && asked.separation != uint32_t(maxSeparation)))
        return std::nullopt;
    AmigaSound amiga;
    amiga.model = asked.model == TAMZEL_SOUND_A500 ? SoundModel::A500 : SoundModel::A1200;
    amiga.led = asked.led != 0;
    amiga.separation = int32_t(asked.separation);
    amiga.clock = asked.clock == TAMZEL_CLOCK_NTSC ? PaulaClock::Ntsc : PaulaClock::Pal;
    amiga.rate = asked.rate == 0 ? defaultAmigaRate : asked.rate;
    amiga.format = *format;
    amiga.stereo = channels == 2;
    if (!validAmigaSound(amiga))
        return std::nullopt;
    choice.filled.rate = amiga.rate;
    choice.filled.format = asked.format == TAMZEL_SAMPLE_DEFAULT ? uint32_t(TAMZEL_SAMPLE_S16) : asked.format;
    choice.amiga = amiga;
    choice.widen = amiga.format == SampleFormat::S24;
    return choice;
}

} // namespace tamzel::lib
