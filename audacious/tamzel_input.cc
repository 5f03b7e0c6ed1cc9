// Audacious input plug-in: Velmor modules through libtamzel's C API. Audacious
// calls is_our_file and read_tag on its scanner threads and play on its
// playback thread; each call loads its own module, so no state is shared.
#include <cstdint>
#include <cstring>

#include <libaudcore/audstrings.h>
#include <libaudcore/i18n.h>
#include <libaudcore/interface.h>
#include <libaudcore/plugin.h>
#include <libaudcore/preferences.h>
#include <libaudcore/runtime.h>

#include <tamzel/tamzel.h>

#include "players/exact_seek.h"

namespace {

constexpr const char* section = "tamzel";
constexpr int channels = 2;

// Passes of the song a file plays before the playlist moves on. The Amiga
// sound options (model, LED filter, separation, clock, rate) join these once
// libtamzel offers them: a setting here, a widget below, read in openRenderer.
const char* const defaults[] = {"loops", "1", nullptr};

int loops()
{
    int n = aud_get_int(section, "loops");
    return n < 1 ? 1 : n > 100 ? 100 : n;
}

const PreferencesWidget widgets[] = {
    WidgetLabel(N_("<b>Playback</b>")),
    WidgetSpin(N_("Play the song"), WidgetInt(section, "loops"), {1, 100, 1, N_("times")}),
};
const PluginPreferences preferences = {{widgets}, nullptr, nullptr, nullptr};

// Module names are 8-bit Amiga text (ISO 8859-1); Audacious wants UTF-8.
StringBuf latin1ToUtf8(const char* text)
{
    StringBuf out(2 * std::strlen(text));
    char* p = out;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (*c < 0x80) {
            *p++ = char(*c);
        } else {
            *p++ = char(0xC0 | (*c >> 6));
            *p++ = char(0x80 | (*c & 0x3F));
        }
    }
    out.resize(p - static_cast<char*>(out));
    return out;
}

// The whole file through Audacious's VFS (so any transport works), loaded by
// the shared loader: bare, compressed and crunched modules alike.
tamzel_error loadModule(VFSFile& file, tamzel_module** module)
{
    *module = nullptr;
    if (file.fseek(0, VFS_SEEK_SET) != 0) return TAMZEL_ERROR_COULD_NOT_OPEN;
    Index<char> bytes = file.read_all();
    return tamzel_load_memory(bytes.begin(), size_t(bytes.len()), module);
}

} // namespace

class TamzelInput : public InputPlugin {
public:
    static constexpr PluginInfo info = {N_("Tamzel (Velmor modules)"), "tamzel",
                                        N_("Plays Velmor modules, four-voice Amiga music, with libtamzel."),
                                        &preferences, 0};
    static constexpr const char* exts[] = {"vlm", nullptr};

    constexpr TamzelInput() : InputPlugin(info, InputInfo().with_exts(exts)) {}

    bool init() override
    {
        aud_config_set_defaults(section, defaults);
        return true;
    }

    // The tag at the start decides; packed input (a gzip or crunched file)
    // is ours only when a module comes out of it.
    bool is_our_file(const char*, VFSFile& file) override
    {
        unsigned char head[TAMZEL_PROBE_SIZE];
        int64_t n = file.fread(head, 1, sizeof head);
        if (n <= 0) return false;
        tamzel_format format = tamzel_probe(head, size_t(n));
        if (format == TAMZEL_FORMAT_NONE) return false;
        if (format != TAMZEL_FORMAT_PACKED) return true;
        tamzel_module* module;
        bool ours = loadModule(file, &module) == TAMZEL_OK;
        tamzel_module_free(module);
        return ours;
    }

    bool read_tag(const char*, VFSFile& file, Tuple& tuple, Index<char>*) override
    {
        tamzel_module* module;
        tamzel_error error = loadModule(file, &module);
        if (error != TAMZEL_OK) {
            // Audacious plays only what has a tag and then says no more than
            // "could not be decoded": a file of ours that fails keeps a tag
            // with the loader's words, and play shows them as its error.
            tuple.set_str(Tuple::Codec, "Tamzel");
            tuple.set_str(Tuple::Comment, tamzel_error_text(error));
            return true;
        }
        describe(module, tuple);
        tamzel_module_free(module);
        return true;
    }

    bool play(const char* filename, VFSFile& file) override
    {
        tamzel_module* module;
        tamzel_error error = loadModule(file, &module);
        if (error != TAMZEL_OK) {
            // The loader's own words, where Audacious shows errors; the
            // playlist goes on with the next entry.
            aud_ui_show_error(str_printf("%s: %s", filename, tamzel_error_text(error)));
            return false;
        }
        tamzel_renderer* renderer;
        error = tamzel_renderer_new(module, channels, uint32_t(loops()), &renderer);
        if (error != TAMZEL_OK) {
            tamzel_module_free(module);
            aud_ui_show_error(str_printf("%s: %s", filename, tamzel_error_text(error)));
            return false;
        }
        Tuple tuple = get_playback_tuple();
        describe(module, tuple);
        set_playback_tuple(std::move(tuple));
        set_stream_bitrate(TAMZEL_SAMPLE_RATE * 8 * channels);
        open_audio(FMT_U8, TAMZEL_SAMPLE_RATE, channels);

        // Four ticks a write: large enough to keep the output fed, small
        // enough that stop and seek requests are seen within 80 ms.
        static constexpr size_t bufferSize = 4 * TAMZEL_SAMPLES_PER_TICK * channels;
        unsigned char buffer[bufferSize];
        bool ok = true;
        while (!check_stop()) {
            int ms = check_seek();
            if (ms >= 0 && tamzel_seek_frame(renderer, tamzel_frame_at(ms, 1000), channels, buffer,
                                             sizeof buffer) != TAMZEL_OK) {
                aud_ui_show_error(str_printf("%s: %s", filename, tamzel_error_text(TAMZEL_ERROR_NO_MEMORY)));
                ok = false;
                break;
            }
            size_t n = tamzel_render(renderer, buffer, sizeof buffer);
            if (n == 0) break;
            write_audio(buffer, int(n));
        }
        tamzel_renderer_free(renderer);
        tamzel_module_free(module);
        return ok;
    }

private:
    static void describe(const tamzel_module* module, Tuple& tuple)
    {
        tuple.set_str(Tuple::Title, latin1ToUtf8(tamzel_module_name(module)));
        tuple.set_str(Tuple::Codec, "Tamzel");
        tuple.set_str(Tuple::Quality, str_printf("%s, stereo", tamzel_format_name(tamzel_module_format(module))));
        // 50 ticks a second: 20 ms a tick, exactly.
        uint64_t ms = tamzel_module_ticks_for_passes(module, uint32_t(loops())) * 20;
        tuple.set_int(Tuple::Length, ms > INT32_MAX ? INT32_MAX : int(ms));
        tuple.set_int(Tuple::Bitrate, TAMZEL_SAMPLE_RATE * 8 * channels / 1000);
        tuple.set_int(Tuple::Channels, channels);
    }
};

// The headers leave EXPORT undefined for plug-ins built outside Audacious's tree.
extern "C" __attribute__((visibility("default"))) TamzelInput aud_plugin_instance;
TamzelInput aud_plugin_instance;
