#!/usr/bin/env python3
"""Whether a player's 16-bit stereo WAV holds exactly the samples of a raw
tamzel render from sample frame START to its end. The render is unsigned
8-bit stereo at 44100 Hz (the exact mode), which a player widens to
(x - 128) * 256, or with --s16 RATE signed 16-bit little-endian stereo at
RATE (an Amiga model), which must arrive unchanged. A frame missing, added,
shifted or changed fails and says where.

usage: pcm_compare.py WAV RAW START [--s16 RATE]"""
import sys
import wave


def main():
    args = sys.argv[1:]
    s16_rate = None
    if '--s16' in args:
        i = args.index('--s16')
        s16_rate = int(args[i + 1])
        del args[i:i + 2]
    if len(args) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    wav_path, raw_path, start = args[0], args[1], int(args[2])
    rate = s16_rate or 44100
    with wave.open(wav_path) as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (2, 2, rate):
            print(f'{wav_path}: {w.getnchannels()} channels, {8 * w.getsampwidth()} bits, '
                  f'{w.getframerate()} Hz; wanted 2, 16, {rate}')
            return 1
        data = w.readframes(w.getnframes())
    got = memoryview(data).cast('h')
    with open(raw_path, 'rb') as f:
        raw = f.read()
    if s16_rate:
        want = memoryview(raw[4 * start:]).cast('h')
        widen = lambda x: x
    else:
        want = raw[2 * start:]
        widen = lambda x: (x - 128) * 256
    for i in range(min(len(got), len(want))):
        if got[i] != widen(want[i]):
            print(f'frame {start + i // 2} ({"left" if i % 2 == 0 else "right"}): {got[i]}, '
                  f'wanted {widen(want[i])}')
            return 1
    if len(got) != len(want):
        print(f'{len(got) // 2} frames, wanted {len(want) // 2} (the render from frame {start} on)')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
