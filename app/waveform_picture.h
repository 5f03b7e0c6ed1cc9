// The wave viewer's drawing of one voice, as a 32 x 34 black-and-white
// picture: a white box with a black border and the waveform's 32 points joined
// by lines, point x on row b[x] / 8 + 1 (0 at the top, 128 on row 17, 255 on
// row 32). Plain C++, so the geometry is checked without a window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tamzel {

class WaveformPicture {
public:
    static constexpr int width = 32;
    static constexpr int height = 34;

    // The picture of a 32-byte buffer.
    static WaveformPicture of(const uint8_t* buffer);
    // The row point x of buffer b lies on.
    static int rowOf(uint8_t value) { return value / 8 + 1; }

    bool black(int x, int y) const { return pixels_[size_t(y)][size_t(x)]; }

private:
    void set(int x, int y);
    // A line from (x0, y0) towards (x1, y1) that stops short of its end point,
    // as a pen moved from point to point draws it.
    void line(int x0, int y0, int x1, int y1);

    std::array<std::array<bool, width>, height> pixels_{};
};

} // namespace tamzel
