// Finding the SDL device plug-in: beside the program first (the build tree),
// then in the plug-in folder relative to the program (an installed or
// relocated tree), then in the folder it was installed to. The plug-in is
// never unloaded: devices made by it may live until the process ends.
#include "cli/sdl_device_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "audio/sdl_device_module.h"
#include "module/module_file.h"

namespace tamzel::cli {

namespace {

std::string programDirectory()
{
    std::vector<char> path(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return {};
    const std::string exe(path.data(), size_t(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

using Entry = AudioDevice* (*)();

// Stands in for the device when the plug-in is missing: it does not open, and
// says why, as a device whose driver fails would.
class MissingDevice final : public AudioDevice {
public:
    explicit MissingDevice(std::string why) : why_(std::move(why)) {}
    bool open(bool) override { return false; }
    void close() override {}
    uint32_t playPosition() override { return 0; }
    bool write(uint32_t, const uint8_t*, uint32_t) override { return false; }
    std::string lastError() const override { return why_; }

private:
    std::string why_;
};

Entry loadEntry(std::string& error)
{
    static Entry entry = nullptr;
    static std::string failure;
    static bool tried = false;
    if (tried) {
        error = failure;
        return entry;
    }
    tried = true;
    const std::string dir = programDirectory();
    std::vector<std::string> candidates;
    if (!dir.empty()) {
        candidates.push_back(dir + "/" + sdlDeviceModuleName);
        candidates.push_back(dir + "/" + TAMZEL_PLUGIN_DIR_FROM_BIN + "/" + sdlDeviceModuleName);
    }
    candidates.push_back(std::string(TAMZEL_PLUGIN_DIR_INSTALLED) + "/" + sdlDeviceModuleName);
    for (const std::string& path : candidates) {
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            failure = why ? why : "cannot load " + path;
            break;
        }
        entry = reinterpret_cast<Entry>(::dlsym(handle, sdlDeviceEntryName));
        if (!entry)
            failure = path + ": not a Tamzel sound device plug-in";
        break;
    }
    if (!entry && failure.empty())
        failure = std::string("the SDL sound device plug-in (") + sdlDeviceModuleName + ") is not installed";
    error = failure;
    return entry;
}

} // namespace

std::unique_ptr<AudioDevice> loadSdlAudioDevice()
{
    std::string error;
    const Entry entry = loadEntry(error);
    AudioDevice* device = entry ? entry() : nullptr;
    // The plug-in's entry gives null only when the device could not be allocated.
    if (!device)
        return std::make_unique<MissingDevice>(
            entry ? "the SDL sound device: " + std::string(loadErrorText(LoadError::NoMemory)) : error);
    return std::unique_ptr<AudioDevice>(device);
}

} // namespace tamzel::cli
