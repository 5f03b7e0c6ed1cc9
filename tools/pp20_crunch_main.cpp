// tamzel-pp20: crunches one file with the PP20 cruncher (for tests and by hand).
// usage: tamzel-pp20 IN OUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/pp20_cruncher.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), {}};
    if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    const auto crunched = tamzel::pp20::crunch(data);
    if (!crunched) {
        std::fprintf(stderr, "%s: empty, or 16 MiB or more\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(crunched->data()), std::streamsize(crunched->size()));
    return out.good() ? 0 : 1;
}
