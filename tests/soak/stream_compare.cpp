// stream_compare CAPTURED RENDERED [TAIL]: whether what a sound device played
// (SDL's disk driver's file) holds the offline render whole: it finds where
// the render's first sounding bytes begin in the capture and compares from
// there. Every byte of the render but the last TAIL (by default two rings,
// which may still sit in the ring when playing stops) must follow without a
// gap: a frame the player dropped or wrote late shows as the silence the
// device plays in its place, a frame written twice as a repeat. Prints the
// figures; exit 1 on the first difference.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> slurp(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: stream_compare CAPTURED RENDERED [TAIL]\n");
        return 2;
    }
    const std::vector<unsigned char> captured = slurp(argv[1]);
    const std::vector<unsigned char> rendered = slurp(argv[2]);
    const size_t tail = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 2 * 32768;
    const auto sounding = std::find_if(rendered.begin(), rendered.end(), [](unsigned char b) { return b != 128; });
    if (sounding == rendered.end() || rendered.end() - sounding < 4096) {
        std::fprintf(stderr, "the render is silence\n");
        return 1;
    }
    const size_t lead = size_t(sounding - rendered.begin());
    const auto found = std::search(captured.begin(), captured.end(), sounding, sounding + 4096);
    if (found == captured.end() || size_t(found - captured.begin()) < lead) {
        std::fprintf(stderr, "the render's first sounding bytes are not in the capture\n");
        return 1;
    }
    const size_t start = size_t(found - captured.begin()) - lead;
    const size_t want = rendered.size() > tail ? rendered.size() - tail : 0;
    const size_t have = std::min(rendered.size(), captured.size() - start);
    size_t same = 0;
    while (same < have && captured[start + same] == rendered[same])
        ++same;
    std::printf("capture %zu bytes, render %zu bytes; the render starts at byte %zu of the capture and "
                "%zu bytes follow unchanged (%.1f s of stereo)\n",
                captured.size(), rendered.size(), start, same, double(same) / (2 * 44100.0));
    if (same < want) {
        std::printf("differs at byte %zu of the render (frame %zu): a dropped, late or repeated frame\n", same,
                    same / 1764);
        return 1;
    }
    std::printf("no frame dropped\n");
    return 0;
}
