// make-seed-corpus DIR: writes the seed modules into DIR (made if missing), one
// file each, for the fuzzers to start from.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "fuzz/seed_modules.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-seed-corpus DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "make-seed-corpus: %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    for (const tamzel::seeds::Seed& seed : tamzel::seeds::seedModules()) {
        if (!tamzel::builder::writeFile((dir / seed.name).string(), seed.bytes)) {
            std::fprintf(stderr, "make-seed-corpus: cannot write %s\n", seed.name.c_str());
            return 1;
        }
    }
    return 0;
}
