// The Amiga models' reference render for the library's and the stream
// element's tests, straight from the Amiga renderer, tick by tick, with no C
// API between: the samples those front ends must give. Its options are those
// of `tamzel-cli render` in an Amiga model:
//   amiga-reference --sound a500|a1200 [--led] [--separation P] [--clock pal|ntsc]
//                   [--rate HZ] [--sample-format s16|s24|f32] [--mono] --ticks N -o OUT IN
// Raw interleaved little-endian samples into OUT.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/amiga_sound.h"
#include "module/module_file.h"
#include "replay/amiga_renderer.h"

using namespace tamzel;

int main(int argc, char** argv)
{
    AmigaSound sound;
    unsigned long long ticks = 0;
    const char* out = nullptr;
    const char* in = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--sound") {
            sound.model = std::strcmp(next, "a1200") == 0 ? SoundModel::A1200 : SoundModel::A500;
            ++i;
        } else if (a == "--led") {
            sound.led = true;
        } else if (a == "--separation") {
            sound.separation = std::atoi(next), ++i;
        } else if (a == "--clock") {
            sound.clock = std::strcmp(next, "ntsc") == 0 ? PaulaClock::Ntsc : PaulaClock::Pal, ++i;
        } else if (a == "--rate") {
            sound.rate = uint32_t(std::strtoul(next, nullptr, 10)), ++i;
        } else if (a == "--sample-format") {
            sound.format = std::strcmp(next, "s24") == 0   ? SampleFormat::S24
                           : std::strcmp(next, "f32") == 0 ? SampleFormat::F32
                                                           : SampleFormat::S16;
            ++i;
        } else if (a == "--mono") {
            sound.stereo = false;
        } else if (a == "--ticks") {
            ticks = std::strtoull(next, nullptr, 10), ++i;
        } else if (a == "-o") {
            out = next, ++i;
        } else {
            in = argv[i];
        }
    }
    if (!in || !out || !validAmigaSound(sound)) {
        std::fprintf(stderr, "usage: amiga-reference --sound a500|a1200 [...] --ticks N -o OUT IN\n");
        return 2;
    }
    LoadedModule loaded = loadModuleFile(in);
    if (!loaded.ok()) {
        std::fprintf(stderr, "%s: %s\n", in, std::string(loaded.message()).c_str());
        return 1;
    }
    AmigaRenderer renderer(*loaded.module, sound);
    if (renderer.start() != StartResult::Started)
        return 1;
    FILE* f = std::fopen(out, "wb");
    if (!f)
        return 1;
    for (unsigned long long t = 0; t < ticks; ++t) {
        const auto samples = renderer.renderTick();
        std::fwrite(samples.data(), 1, samples.size(), f);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
