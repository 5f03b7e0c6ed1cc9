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

#include "players/player.h"

namespace {

constexpr const char* section = "tamzel";
constexpr int channels = 2;

// Passes of the song a file plays before the playlist moves on, and the
// sound: the exact mode, or an Amiga model with its LED filter, stereo
// separation, clock and output rate.
const char* const defaults[] = {"loops", "1", "sound", "0", "led", "FALSE", "separation", "100",
                                "clock", "0", "rate", "48000", nullptr};

int setting(const char* name, int low, int high)
{
    int n = aud_get_int(section, name);
    return n < low ? low : n > high ? high : n;
}

int loops() { return setting("loops", 1, 100); }

tamzel_player_settings settings()
{
    tamzel_player_settings s{};
    s.passes = uint32_t(loops());
    s.model = tamzel_sound_model(setting("sound", TAMZEL_SOUND_EXACT, TAMZEL_SOUND_A1200));
    s.led = aud_get_bool(section, "led") ? 1 : 0;
    s.separation = uint32_t(setting("separation", 0, 100));
    s.clock = tamzel_clock(setting("clock", TAMZEL_CLOCK_PAL, TAMZEL_CLOCK_NTSC));
    s.rate = uint32_t(setting("rate", TAMZEL_AMIGA_MIN_RATE, TAMZEL_AMIGA_MAX_RATE));
    return s;
}

const ComboItem soundModels[] = {
    ComboItem(N_("Exact (8-bit, 44100 Hz)"), TAMZEL_SOUND_EXACT),
    ComboItem(N_("Amiga 500"), TAMZEL_SOUND_A500),
    ComboItem(N_("Amiga 1200"), TAMZEL_SOUND_A1200),
};
const ComboItem clocks[] = {
    ComboItem(N_("PAL"), TAMZEL_CLOCK_PAL),
    ComboItem(N_("NTSC"), TAMZEL_CLOCK_NTSC),
};

const PreferencesWidget amigaWidgets[] = {
    WidgetCheck(N_("LED filter"), WidgetBool(section, "led")),
    WidgetSpin(N_("Stereo separation:"), WidgetInt(section, "separation"), {0, 100, 1, N_("%")}),
    WidgetCombo(N_("Clock:"), WidgetInt(section, "clock"), {{clocks}, nullptr}),
    WidgetSpin(N_("Output rate:"), WidgetInt(section, "rate"),
               {TAMZEL_AMIGA_MIN_RATE, TAMZEL_AMIGA_MAX_RATE, 100, N_("Hz")}),
};

const PreferencesWidget widgets[] = {
    WidgetLabel(N_("<b>Playback</b>")),
    WidgetSpin(N_("Play the song"), WidgetInt(section, "loops"), {1, 100, 1, N_("times")}),
    WidgetLabel(N_("<b>Sound</b>")),
    WidgetCombo(N_("Sound:"), WidgetInt(section, "sound"), {{soundModels}, nullptr}),
    WidgetLabel(N_("In an Amiga model:")),
    WidgetBox({{amigaWidgets}, false, true}),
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
        tamzel_player_settings settingsNow = settings();
        tamzel_module* module;
        tamzel_error error = loadModule(file, &module);
        if (error != TAMZEL_OK) {
            // The loader's own words, where Audacious shows errors; the
            // playlist goes on with the next entry.
            aud_ui_show_error(str_printf("%s: %s", filename, tamzel_error_text(error)));
            return false;
        }
        tamzel_player player;
        error = tamzel_player_open(&player, module, channels, &settingsNow);
        if (error != TAMZEL_OK) {
            tamzel_module_free(module);
            aud_ui_show_error(str_printf("%s: %s", filename, tamzel_error_text(error)));
            return false;
        }
        bool exact = player.sound.model == TAMZEL_SOUND_EXACT;
        int rate = int(player.sound.rate);
        Tuple tuple = get_playback_tuple();
        describe(module, tuple);
        set_playback_tuple(std::move(tuple));
        set_stream_bitrate(rate * int(player.frame_bytes) * 8);
        open_audio(exact ? FMT_U8 : FMT_S16_NE, rate, channels);

        // About four ticks a write: enough to keep the output fed, little
        // enough that stop and seek requests are seen within 80 ms.
        unsigned char buffer[4 * TAMZEL_SAMPLES_PER_TICK * channels];
        size_t size = size_t(rate / 50 * 4) * player.frame_bytes;
        if (size > sizeof buffer) size = sizeof buffer;
        size -= size % player.frame_bytes;
        bool ok = true;
        while (!check_stop()) {
            int ms = check_seek();
            if (ms >= 0) {
                error = tamzel_player_seek(&player, tamzel_frame_at(ms, 1000, uint64_t(rate)), buffer, sizeof buffer);
                if (error != TAMZEL_OK) {
                    aud_ui_show_error(str_printf("%s: %s", filename, tamzel_error_text(error)));
                    ok = false;
                    break;
                }
            }
            size_t n = tamzel_player_render(&player, buffer, size);
            if (n == 0) break;
            write_audio(buffer, int(n));
        }
        tamzel_player_close(&player);
        tamzel_module_free(module);
        return ok;
    }

private:
    static void describe(const tamzel_module* module, Tuple& tuple)
    {
        tamzel_player_settings s = settings();
        bool exact = s.model == TAMZEL_SOUND_EXACT;
        static const char* const models[] = {"exact", "Amiga 500", "Amiga 1200"};
        tuple.set_str(Tuple::Title, latin1ToUtf8(tamzel_module_name(module)));
        tuple.set_str(Tuple::Codec, "Tamzel");
        tuple.set_str(Tuple::Quality, str_printf("%s, %s, stereo", tamzel_format_name(tamzel_module_format(module)),
                                                 models[s.model]));
        // 50 ticks a second: 20 ms a tick, exactly.
        uint64_t ms = tamzel_module_ticks_for_passes(module, s.passes) * 20;
        tuple.set_int(Tuple::Length, ms > INT32_MAX ? INT32_MAX : int(ms));
        int bits = exact ? TAMZEL_SAMPLE_RATE * 8 : int(s.rate) * 16;
        tuple.set_int(Tuple::Bitrate, bits * channels / 1000);
        tuple.set_int(Tuple::Channels, channels);
    }
};

// The headers leave EXPORT undefined for plug-ins built outside Audacious's tree.
extern "C" __attribute__((visibility("default"))) TamzelInput aud_plugin_instance;
TamzelInput aud_plugin_instance;
