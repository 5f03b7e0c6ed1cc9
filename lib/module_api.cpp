// The C API's module half: errors and their texts, probing, loading, and the
// queries on what a loaded module holds. Every call checks its pointers; none
// lets an exception out (the core throws none, and allocation is nothrow).
#include <algorithm>
#include <cstring>
#include <new>

#include "tamzel/tamzel.h"
#include "lib/handles.h"
#include "module/module.h"
#include "replay/song_length.h"
#include "lib/loading.h"

using namespace tamzel;

namespace {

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
    return TAMZEL_ERROR_NOT_A_MODULE;
}

tamzel_format fromVersion(ModuleVersion version)
{
    switch (version) {
    case ModuleVersion::V3: return TAMZEL_FORMAT_V3;
    case ModuleVersion::V2: return TAMZEL_FORMAT_V2;
    case ModuleVersion::KVRN: return TAMZEL_FORMAT_KVRN;
    }
    return TAMZEL_FORMAT_V3;
}

// Takes ownership of a finished load: the handle, or the load's error.
tamzel_error adopt(LoadedModule loaded, tamzel_module** out)
{
    if (!loaded.ok())
        return fromLoadError(loaded.error);
    auto* handle = new (std::nothrow) tamzel_module;
    if (!handle)
        return TAMZEL_ERROR_NO_MEMORY;
    handle->loaded = std::move(loaded);
    handle->passTicks = songPassTicks(handle->module());
    *out = handle;
    return TAMZEL_OK;
}

void copyText(char* to, size_t capacity, const uint8_t* from, size_t size)
{
    const size_t n = size_t(std::find(from, from + size, uint8_t(0)) - from);
    const size_t kept = std::min(n, capacity - 1);
    std::memcpy(to, from, kept);
    to[kept] = 0;
}

} // namespace

extern "C" {

const char* tamzel_version(void) { return TAMZEL_VERSION_STRING; }

const char* tamzel_error_text(tamzel_error error)
{
    switch (error) {
    case TAMZEL_OK: return "";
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
    }
    return "Unknown error";
}

tamzel_format tamzel_probe(const void* data, size_t size)
{
    // The loader's first look, without copying: a packer's signature, else
    // the loader's own probe of the header.
    if (!data)
        return TAMZEL_FORMAT_NONE;
    const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data), size);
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
    if (!data && size != 0)
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    return adopt(api::loadFromBytes({static_cast<const uint8_t*>(data), size}), module);
}

tamzel_error tamzel_load_file(const char* path, tamzel_module** module)
{
    if (!module)
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    *module = nullptr;
    if (!path)
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    return adopt(api::loadFromPath(path), module);
}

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
    if (!module)
        return 0;
    return passes == 1 ? module->passTicks : songTicksForPasses(module->module(), passes);
}

tamzel_error tamzel_module_instrument(const tamzel_module* module, int number, tamzel_instrument* instrument)
{
    if (!module || !instrument || number < 1 || number > instrumentCount)
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    const Instrument& from = module->module().instrument(number);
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
        const SynthFields& s = from.synth;
        tamzel_synth_fields& o = out.synth;
        out.kind = TAMZEL_INSTRUMENT_SYNTH;
        o.wave_table = s.waveTable;
        o.wave_length = s.waveLength;
        o.adsr_control = s.adsrControl;
        o.adsr_table = s.adsrTable;
        o.adsr_length = s.adsrLength;
        o.adsr_speed = s.adsrSpeed;
        o.lfo_control = s.lfoControl;
        o.lfo_table = s.lfoTable;
        o.lfo_depth = s.lfoDepth;
        o.lfo_length = s.lfoLength;
        o.lfo_delay = s.lfoDelay;
        o.lfo_speed = s.lfoSpeed;
        o.eg_control = s.egControl;
        o.eg_table = s.egTable;
        o.eg_length = s.egLength;
        o.eg_delay = s.egDelay;
        o.eg_speed = s.egSpeed;
        o.fx_control = s.fxControl;
        o.fx_speed = s.fxSpeed;
        o.fx_delay = s.fxDelay;
        o.mod_control = s.modControl;
        o.mod_table = s.modTable;
        o.mod_speed = s.modSpeed;
        o.mod_delay = s.modDelay;
        o.volume = s.volume;
        o.mod_length = s.modLength;
    }
    *instrument = out;
    return TAMZEL_OK;
}

} // extern "C"
