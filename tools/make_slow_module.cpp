// Writes the slowest, longest song the format allows, for measuring the
// song-length scan: 65535 steps over one track whose first row sets speed
// 255, so a pass lasts 267 million ticks (about 62 days) and the file is
// about 1 MB of sequence.
#include <cstdio>

#include "tools/module_builder.h"

using namespace tamzel::builder;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-slow-module OUTPUT\n");
        return 2;
    }
    Track slow{};
    slow[0] = effect(2, 255);
    ModuleBuilder b;
    b.name("slow benchmark").track(1, slow);
    for (int s = 0; s < 65535; ++s)
        b.step({Entry{1}, Entry{0}, Entry{0}, Entry{0}});
    return writeFile(argv[1], b.build()) ? 0 : 1;
}
