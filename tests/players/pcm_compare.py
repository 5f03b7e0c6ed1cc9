#!/usr/bin/env python3
"""Whether a player's 16-bit stereo WAV holds exactly the samples of a raw
tamzel render (unsigned 8-bit stereo) from sample frame START to its end.
A player widens unsigned 8-bit x to (x - 128) * 256; anything else, a frame
missing, added or shifted, fails and says where.

usage: pcm_compare.py WAV RAW START [--prefix]
  --prefix: the WAV may end before the render does (a player stopped early)."""
import sys
import wave


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    prefix = '--prefix' in sys.argv
    if len(args) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    wav_path, raw_path, start = args[0], args[1], int(args[2])
    with wave.open(wav_path) as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (2, 2, 44100):
            print(f'{wav_path}: {w.getnchannels()} channels, {8 * w.getsampwidth()} bits, '
                  f'{w.getframerate()} Hz; wanted 2, 16, 44100')
            return 1
        data = w.readframes(w.getnframes())
    got = memoryview(data).cast('h')
    with open(raw_path, 'rb') as f:
        want = f.read()[2 * start:]
    if len(got) != len(want) and not (prefix and len(got) < len(want)):
        print(f'{len(got) // 2} frames, wanted {len(want) // 2} (the render from frame {start} on)')
    for i in range(min(len(got), len(want))):
        if got[i] != (want[i] - 128) * 256:
            print(f'frame {start + i // 2} ({"left" if i % 2 == 0 else "right"}): {got[i]}, '
                  f'wanted {(want[i] - 128) * 256}')
            return 1
    return 0 if len(got) == len(want) or (prefix and len(got) < len(want)) else 1


if __name__ == '__main__':
    sys.exit(main())
