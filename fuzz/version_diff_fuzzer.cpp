// Fuzz target: a module in one of the two older versions and the same module
// written as V.3 must load to the same fields and play the same bytes. The
// older image is the input itself when it is a complete V.2 or KVRN module
// (its unused old record bytes then hold whatever the fuzzer put there);
// otherwise the input's module, written by the module builder in the older
// version its tag bit picks. The V.3 image is always written by the builder
// from the same values, with the FX and MOD fields a V.2 record cannot hold
// at what the conversion sets and, for KVRN, no synth tables.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/module_layout.h"
#include "fuzz/module_workout.h"
#include "module/module.h"
#include "module/module_file.h"
#include "replay/offline_renderer.h"

namespace {

namespace b = tamzel::builder;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "version_diff_fuzzer: %s\n", what.c_str());
    std::abort();
}

// The fields without the version the file had, which is meant to differ.
std::string fieldsBesidesVersion(const tamzel::Module& module)
{
    std::string text = tamzel::workout::describeModule(module);
    const size_t at = text.find("version=");
    if (at != std::string::npos)
        text.erase(at, text.find(' ', at) - at);
    return text;
}

// What an older version can hold of the layout.
tamzel::layout::ModuleLayout asOlder(tamzel::layout::ModuleLayout m, b::Version version)
{
    m.version = version;
    if (version == b::Version::KVRN)
        m.tables.clear();
    for (auto& record : m.instruments)
        if (auto* synth = std::get_if<b::Synth>(&record)) {
            const b::Synth defaults;
            synth->fxControl = defaults.fxControl, synth->fxSpeed = defaults.fxSpeed, synth->fxDelay = defaults.fxDelay;
            synth->modControl = defaults.modControl, synth->modTable = defaults.modTable;
            synth->modSpeed = defaults.modSpeed, synth->modDelay = defaults.modDelay;
            synth->modLength = defaults.modLength;
        }
    return m;
}

constexpr int ticks = 150;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> input(data, size);
    auto layout = tamzel::layout::read(input);
    if (!layout)
        return 0;
    std::vector<uint8_t> older;
    if (layout->complete && layout->version != b::Version::V3) {
        older.assign(input.begin(), input.end());
    } else {
        const b::Version version = size > 29 && (data[29] & 1) ? b::Version::KVRN : b::Version::V2;
        *layout = asOlder(*layout, version);
        older = tamzel::layout::toBuilder(*layout).build();
    }
    tamzel::layout::ModuleLayout newer = *layout;
    newer.version = b::Version::V3;
    const std::vector<uint8_t> rebuilt = tamzel::layout::toBuilder(newer).build();

    auto first = tamzel::loadModuleMemory(older);
    auto second = tamzel::loadModuleMemory(rebuilt);
    if (!first.ok() || !second.ok())
        fail("a module the builder wrote did not load");
    if (fieldsBesidesVersion(*first.module) != fieldsBesidesVersion(*second.module))
        fail("the versions load to other fields:\n" + fieldsBesidesVersion(*first.module) + "---\n" +
             fieldsBesidesVersion(*second.module));

    tamzel::OfflineRenderer a(*first.module, true);
    tamzel::OfflineRenderer c(*second.module, true);
    if (a.start() != tamzel::StartResult::Started || c.start() != tamzel::StartResult::Started)
        fail("a loaded module did not start");
    for (int tick = 0; tick < ticks; ++tick) {
        const auto x = a.renderTick();
        const auto y = c.renderTick();
        if (x.size() != y.size() || std::memcmp(x.data(), y.data(), x.size()) != 0)
            fail("the versions play differently from tick " + std::to_string(tick));
    }
    return 0;
}
