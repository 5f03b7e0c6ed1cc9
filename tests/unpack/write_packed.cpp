// write-packed: packed test files for the tests that run programs (CLI, gst,
// libtamzel's C tests). usage:
//   write-packed gzip|bzip2|xz|zstd|pp20 IN OUT
//   write-packed zip|7z|tar|tar.gz|lha OUT NAME=FILE...
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/unpack/packed_fixtures.h"
#include "tools/pp20_cruncher.h"

using namespace tamzel::test;

namespace {

// Command-line front end to the fixture writers: it reads the input files whole, packs them in
// memory and writes one output file. The first argument picks the form, and single-file forms are
// tried before archive forms because their arguments are ordered differently. The exit status is 0
// on success, 1 when crunching or writing fails and 2 for bad usage.
Bytes readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

int writeFile(const char* path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return out.good() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: write-packed FORM IN OUT | write-packed ARCHIVE OUT NAME=FILE...\n");
        return 2;
    }
    const std::string form = argv[1];
    const struct { const char* name; Filter filter; } filters[] = {
        {"gzip", Filter::Gzip}, {"bzip2", Filter::Bzip2}, {"xz", Filter::Xz}, {"zstd", Filter::Zstd}};
    for (const auto& f : filters)
        if (form == f.name)
            return writeFile(argv[3], compressed(readFile(argv[2]), f.filter));
    if (form == "pp20") {
        const auto crunched = tamzel::pp20::crunch(readFile(argv[2]));
        // crunch gives no result for input the format cannot hold, such as an empty file; then no
        // output file is created.
        return crunched ? writeFile(argv[3], *crunched) : 1;
    }
    std::vector<ArchiveEntry> entries;
    for (int i = 3; i < argc; ++i) {
        // Splits at the first '=', so "song.vlm=/tmp/a=b" names the entry song.vlm and reads
        // /tmp/a=b. An argument without one ends the run before any output is written.
        const char* eq = std::strchr(argv[i], '=');
        if (!eq)
            return 2;
        entries.push_back({std::string(argv[i], size_t(eq - argv[i])), readFile(eq + 1)});
    }
    if (form == "zip")
        return writeFile(argv[2], archived(ArchiveFormat::Zip, entries));
    if (form == "7z")
        return writeFile(argv[2], archived(ArchiveFormat::SevenZip, entries));
    if (form == "tar")
        return writeFile(argv[2], archived(ArchiveFormat::Tar, entries));
    if (form == "tar.gz")
        return writeFile(argv[2], archived(ArchiveFormat::Tar, entries, Filter::Gzip));
    if (form == "lha")
        return writeFile(argv[2], lhaStored(entries));
    return 2;
}
