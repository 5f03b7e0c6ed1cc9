// Rasterises the viewer's box and polyline with integer steps only.
#include "app/waveform_picture.h"

#include <cstdlib>

namespace tamzel {

void WaveformPicture::set(int x, int y)
{
    if (x >= 0 && x < width && y >= 0 && y < height)
        pixels_[size_t(y)][size_t(x)] = true;
}

void WaveformPicture::line(int x0, int y0, int x1, int y1)
{
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    int x = x0;
    int y = y0;
    // From (4, 17) to (5, 20), error starts at -2 and the loop sets (4, 17), (4, 18) and (5, 19).
    // Both tests use the same twice, so one pass can step diagonally.
    while (x != x1 || y != y1) {
        set(x, y);
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
}

WaveformPicture WaveformPicture::of(const uint8_t* buffer)
{
    WaveformPicture p;
    // The box: border rows 0 and 33, columns 0 and 31; white inside.
    for (int x = 0; x < width; ++x) {
        p.set(x, 0);
        p.set(x, height - 1);
    }
    for (int y = 0; y < height; ++y) {
        p.set(0, y);
        p.set(width - 1, y);
    }
    // Each segment starts on the point the one before left out. The last point, in column 31, is
    // never set here but is already black as border. Rows stay within 1..32.
    for (int x = 1; x < width; ++x)
        p.line(x - 1, rowOf(buffer[x - 1]), x, rowOf(buffer[x]));
    return p;
}

} // namespace tamzel
