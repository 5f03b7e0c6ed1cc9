// The C API's module half: errors and their texts, probing, loading, and the
// queries on what a loaded module holds. Every call checks its pointers; the
// loaders run through guarded(), so running out of memory is an error result
// and never an exception; the queries allocate nothing.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>

#include "tamzel/tamzel.h"
#include "lib/guarded.h"
#include "lib/handles.h"
#include "module/instrument_fields.h"
#include "module/module.h"
#include "replay/song_length.h"
#include "lib/loading.h"

using namespace tamzel;

namespace {

// Exposes module loading and inspection to C callers, translating between the core's C++ types and
// the API's plain enums, structs and strings. A load passes from the entry point through guarded()
// into the loader, and adopt() turns the result into a heap handle or an error code. The tick
// counts adopt() stores in the handle later answer the duration and pass queries, which only read
// them. Probing needs no handle and looks at the caller's bytes directly. Instrument queries copy
// fields into the caller's struct, synth instruments through a member table that the compiler
// checks against the module's own field table.
tamzel_error fromLoadError(LoadError error)
{
    switch (error) {
    case LoadError::None: return TAMZEL_OK;
    case LoadError::CouldNotOpen: return TAMZEL_ERROR_COULD_NOT_OPEN;
    case LoadError::EmptyFile: return TAMZEL_ERROR_EMPTY_FILE;
    case LoadError::CannotDetermineSize: return TAMZEL_ERROR_CANNOT_DETERMINE_SIZE;
    case LoadError::IllegalSize: return TAMZEL_ERROR_ILLEGAL_SIZE;
    case LoadError::NoMemory: return TAMZEL_ERROR_NO_MEMORY;
    case LoadError::IncompleteRead: return TAMZEL_ERROR_INCOMPLETE_READ;
    case LoadError::NotAModule: return TAMZEL_ERROR_NOT_A_MODULE;
    }
    // Reached only by a value outside the cases above. Without a default label, compilers can warn
    // when a new LoadError has no case.
    return TAMZEL_ERROR_NOT_A_MODULE;
}

tamzel_format fromVersion(ModuleVersion version)
{
    switch (version) {
    case ModuleVersion::V3: return TAMZEL_FORMAT_V3;
    case ModuleVersion::V2: return TAMZEL_FORMAT_V2;
    case ModuleVersion::KVRN: return TAMZEL_FORMAT_KVRN;
    }
    // A version with no case of its own is reported as V3.
    return TAMZEL_FORMAT_V3;
}

// Takes ownership of a finished load: the handle, or the load's error. The
// lengths of the passes are found here, so that asking for them later
// allocates nothing.
tamzel_error adopt(LoadedModule loaded, tamzel_module** out)
{
    // Returning here leaves *out alone, so the caller still sees the null that the load functions
    // stored before loading.
    if (!loaded.ok())
        return fromLoadError(loaded.error);
    // The unique_ptr holds the handle until release(), so an exception from the length
    // calculations below frees it on the way to guarded().
    std::unique_ptr<tamzel_module> handle(new tamzel_module);
    handle->loaded = std::move(loaded);
    handle->passTicks = songPassTicks(handle->module());
    // The total for two passes less the first leaves the length of a repeat: with 1000 ticks for
    // one pass and 1900 for two, loopTicks is 900. passTicks has to be set first.
    handle->loopTicks = songTicksForPasses(handle->module(), 2) - handle->passTicks;
    *out = handle.release();
    return TAMZEL_OK;
}

// Copies text up to its first zero byte, or all size bytes if there is none, and always terminates
// the result. capacity must be at least 1, since capacity - 1 would wrap at zero. Ten letters into
// a capacity of 8 keep the first seven, followed by the terminator.
void copyText(char* to, size_t capacity, const uint8_t* from, size_t size)
{
    const size_t n = size_t(std::find(from, from + size, uint8_t(0)) - from);
    const size_t kept = std::min(n, capacity - 1);
    std::memcpy(to, from, kept);
    to[kept] = 0;
}

} // namespace

namespace {

// The C struct's member for each field of the module's synth table, in the
// table's order; the static_assert below holds the two lists together.
struct CSynthMember {
    // Read only by the compile-time comparison with the module's table; copying values goes by
    // position.
    std::string_view name;
    // Each entry sets exactly one of byte and word and leaves the other null; set() relies on this
    // to choose the width.
    uint8_t tamzel_synth_fields::* byte;
    uint16_t tamzel_synth_fields::* word;

    void set(tamzel_synth_fields& o, uint16_t value) const
    {
        if (word)
            o.*word = value;
        else
            o.*byte = uint8_t(value);
    }
};

using C = tamzel_synth_fields;
// Entry k receives the value of synthFields[k], so reordering, adding or removing a field means
// changing both tables together.
constexpr CSynthMember cSynthMembers[] = {
    {"wave_table", &C::wave_table, nullptr},   {"wave_length", nullptr, &C::wave_length},
    {"adsr_control", &C::adsr_control, nullptr}, {"adsr_table", &C::adsr_table, nullptr},
    {"adsr_length", nullptr, &C::adsr_length}, {"adsr_speed", &C::adsr_speed, nullptr},
    {"lfo_control", &C::lfo_control, nullptr}, {"lfo_table", &C::lfo_table, nullptr},
    {"lfo_depth", &C::lfo_depth, nullptr},     {"lfo_length", nullptr, &C::lfo_length},
    {"lfo_delay", &C::lfo_delay, nullptr},     {"lfo_speed", &C::lfo_speed, nullptr},
    {"eg_control", &C::eg_control, nullptr},   {"eg_table", &C::eg_table, nullptr},
    {"eg_length", nullptr, &C::eg_length},     {"eg_delay", &C::eg_delay, nullptr},
    {"eg_speed", &C::eg_speed, nullptr},       {"fx_control", &C::fx_control, nullptr},
    {"fx_speed", &C::fx_speed, nullptr},       {"fx_delay", &C::fx_delay, nullptr},
    {"mod_control", &C::mod_control, nullptr}, {"mod_table", &C::mod_table, nullptr},
    {"mod_speed", &C::mod_speed, nullptr},     {"mod_delay", &C::mod_delay, nullptr},
    {"volume", &C::volume, nullptr},           {"mod_length", nullptr, &C::mod_length},
};

// "adsrLength" and "adsr_length" name the same field.
constexpr bool sameName(std::string_view camel, std::string_view snake)
{
    // j is how far snake has been matched. For "adsrLength", the first four letters match one to
    // one, then 'L' consumes "_l" and the rest matches singly, ending with j at 11, the size of
    // "adsr_length".
    size_t j = 0;
    for (const char c : camel) {
        if (c >= 'A' && c <= 'Z') {
            if (j >= snake.size() || snake[j++] != '_')
                return false;
            if (j >= snake.size() || snake[j++] != char(c - 'A' + 'a'))
                return false;
        } else if (j >= snake.size() || snake[j++] != c) {
            return false;
        }
    }
    // Characters left over in snake mean a longer name, so "volume" does not match "volume_x".
    return j == snake.size();
}

constexpr bool membersMatchTheTable()
{
    // Comparing sizes first keeps the loop's index within both tables.
    if (std::size(cSynthMembers) != synthFields.size())
        return false;
    // Width is compared as well as name, because a 16-bit field paired with a byte member would
    // lose its upper half in set().
    for (size_t k = 0; k < synthFields.size(); ++k)
        if (!sameName(synthFields[k].name, cSynthMembers[k].name) ||
            synthFields[k].word != (cSynthMembers[k].word != nullptr))
            return false;
    return true;
}
static_assert(membersMatchTheTable(), "tamzel_synth_fields and the module's synth field table disagree");

} // namespace

extern "C" {

const char* tamzel_version(void) { return TAMZEL_VERSION_STRING; }

const char* tamzel_error_text(tamzel_error error)
{
    switch (error) {
    case TAMZEL_OK: return "";
    // A C caller reads up to a terminating zero, so the text behind data() has to end in one.
    case TAMZEL_ERROR_COULD_NOT_OPEN: return loadErrorText(LoadError::CouldNotOpen).data();
    case TAMZEL_ERROR_EMPTY_FILE: return loadErrorText(LoadError::EmptyFile).data();
    case TAMZEL_ERROR_CANNOT_DETERMINE_SIZE: return loadErrorText(LoadError::CannotDetermineSize).data();
    case TAMZEL_ERROR_ILLEGAL_SIZE: return loadErrorText(LoadError::IllegalSize).data();
    case TAMZEL_ERROR_NO_MEMORY: return loadErrorText(LoadError::NoMemory).data();
    case TAMZEL_ERROR_INCOMPLETE_READ: return loadErrorText(LoadError::IncompleteRead).data();
    case TAMZEL_ERROR_NOT_A_MODULE: return loadErrorText(LoadError::NotAModule).data();
    case TAMZEL_ERROR_INVALID_ARGUMENT: return "Invalid argument";
    case TAMZEL_ERROR_STEP_OUTSIDE_SEQUENCE: return "Step outside the sequence";
    case TAMZEL_ERROR_STEP_NEVER_REACHED: return "The song never reaches this step";
    case TAMZEL_ERROR_NOT_SUPPORTED: return "Not possible in this sound model";
    }
    // A C caller can pass an integer that is no listed error; it still gets a printable string.
    return "Unknown error";
}

tamzel_format tamzel_probe(const void* data, size_t size)
{
    // The loader's first look, without copying: a packer's signature, else
    // the loader's own probe of the header.
    if (!data)
        return TAMZEL_FORMAT_NONE;
    const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data), size);
    // The signature check sees at most TAMZEL_PROBE_SIZE bytes, and min() keeps first() within a
    // shorter buffer. It runs before the header probe, so a packed file is reported as packed
    // without looking inside.
    if (api::startsPacked(bytes.first(std::min<size_t>(size, TAMZEL_PROBE_SIZE))))
        return TAMZEL_FORMAT_PACKED;
    const std::optional<ModuleVersion> version = probeModuleHeader(bytes);
    return version ? fromVersion(*version) : TAMZEL_FORMAT_NONE;
}

const char* tamzel_format_name(tamzel_format format)
{
    switch (format) {
    case TAMZEL_FORMAT_V3: return versionName(ModuleVersion::V3).data();
    case TAMZEL_FORMAT_V2: return versionName(ModuleVersion::V2).data();
    case TAMZEL_FORMAT_KVRN: return versionName(ModuleVersion::KVRN).data();
    case TAMZEL_FORMAT_PACKED: return "packed";
    case TAMZEL_FORMAT_NONE: break;
    }
    return "";
}

tamzel_error tamzel_load_memory(const void* data, size_t size, tamzel_module** module)
{
    if (!module)
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    *module = nullptr;
    // Null data with size 0 is let through as an empty input, leaving the loader to name the
    // error.
    if (!data && size != 0)
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    return lib::guarded([&] { return adopt(api::loadFromBytes({static_cast<const uint8_t*>(data), size}), module); });
}

tamzel_error tamzel_load_file(const char* path, tamzel_module** module)
{
    if (!module)
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    *module = nullptr;
    if (!path)
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    return lib::guarded([&] { return adopt(api::loadFromPath(path), module); });
}

// Deleting null does nothing, so a handle left null by a failed load may be passed here.
void tamzel_module_free(tamzel_module* module) { delete module; }

const char* tamzel_module_name(const tamzel_module* module) { return module ? module->module().name() : ""; }

tamzel_format tamzel_module_format(const tamzel_module* module)
{
    return module ? fromVersion(module->module().versionFound()) : TAMZEL_FORMAT_NONE;
}

uint32_t tamzel_module_steps(const tamzel_module* module) { return module ? module->module().length() : 0; }

uint32_t tamzel_module_tracks(const tamzel_module* module) { return module ? module->module().trackCount() : 0; }

uint32_t tamzel_module_synth_tables(const tamzel_module* module)
{
    return module ? module->module().synthTableCount() : 0;
}

uint64_t tamzel_module_duration_ticks(const tamzel_module* module) { return module ? module->passTicks : 0; }

double tamzel_module_duration_seconds(const tamzel_module* module)
{
    return double(tamzel_module_duration_ticks(module)) / ticksPerSecond;
}

uint64_t tamzel_module_ticks_for_passes(const tamzel_module* module, uint32_t passes)
{
    // Every pass after the first repeats the loop, as songTicksForPasses counts.
    if (!module || passes == 0)
        return 0;
    // Three passes of a song with passTicks 1000 and loopTicks 900 give 1000 + 2 * 900 = 2800.
    // Zero passes must return earlier, as passes - 1 would wrap, and the cast makes the
    // multiplication 64-bit.
    return module->passTicks + uint64_t(passes - 1) * module->loopTicks;
}

tamzel_error tamzel_module_instrument(const tamzel_module* module, int number, tamzel_instrument* instrument)
{
    // Instrument numbers start at 1 and include instrumentCount itself.
    if (!module || !instrument || number < 1 || number > instrumentCount)
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    const Instrument& from = module->module().instrument(number);
    // Filled locally and copied out at the end, so a rejected call leaves the caller's struct as
    // it was.
    tamzel_instrument out{};
    out.number = number;
    if (!from.isSynth) {
        const SampleFields& s = from.sample;
        out.kind = TAMZEL_INSTRUMENT_SAMPLE;
        copyText(out.sample.name, sizeof out.sample.name, s.sampleName.data(), s.sampleName.size());
        out.sample.length = s.length;
        out.sample.loop_start = s.loopStart;
        out.sample.loop_length = s.loopLength;
        out.sample.volume = s.volume;
    } else {
        out.kind = TAMZEL_INSTRUMENT_SYNTH;
        for (size_t k = 0; k < synthFields.size(); ++k)
            cSynthMembers[k].set(out.synth, synthFields[k].get(from.synth));
    }
    *instrument = out;
    return TAMZEL_OK;
}

} // extern "C"
