// Shared by the unpack tests: the bundled example module, files in a
// temporary directory, and a loaded module's image bytes for comparisons.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/unpack/packed_fixtures.h"
#include "unpack/module_source.h"

namespace tamzel::test {

inline Bytes readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline Bytes exampleModule() { return readFileBytes(TAMZEL_SOURCE_DIR "/examples/example.vlm"); }
inline Bytes demoModule() { return readFileBytes(TAMZEL_SOURCE_DIR "/examples/demo.vlm"); }

class ScratchDir {
public:
    ScratchDir()
    {
        char pattern[] = "/tmp/tamzel-unpack-XXXXXX";
        if (::mkdtemp(pattern))
            path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string write(const std::string& name, const Bytes& bytes) const
    {
        const std::string path = path_ + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The parsed image: equal images play and render byte for byte alike.
inline Bytes imageOf(const LoadedModule& loaded)
{
    if (!loaded.ok())
        return {};
    return {loaded.image->data(), loaded.image->data() + loaded.image->size};
}

} // namespace tamzel::test
