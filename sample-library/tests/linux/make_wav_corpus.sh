#!/usr/bin/env bash
# Makes the WAV files the Linux oracle tests read: python3's wave module
# writes integer PCM of each width (a fixed-seed generator, so every run
# makes the same bytes), and sox rewrites one of them into every coding and
# header kind our reader takes, plus an AIFF file it must refuse.
#
# usage: make_wav_corpus.sh <folder>
set -euo pipefail

out=$1
mkdir -p "$out"

python3 - "$out" <<'PY'
import math, random, sys, wave

folder = sys.argv[1]
rng = random.Random(20104)
for width in (1, 2, 3, 4):
    for channels in (1, 2):
        lowest, highest = -(1 << (8 * width - 1)), (1 << (8 * width - 1)) - 1
        frames = bytearray()
        for i in range(4409):  # an odd count, a tenth of a second
            for c in range(channels):
                if i == 5 + c:
                    v = lowest
                elif i == 9 + c:
                    v = highest
                else:
                    v = int(0.6 * highest * math.sin(2 * math.pi * 330 * (c + 1) * i / 44100))
                    v += rng.randint(-(highest >> 6), highest >> 6)
                    v = max(lowest, min(highest, v))
                if width == 1:
                    frames += bytes([v + 128])  # 8-bit WAV data is unsigned
                else:
                    frames += v.to_bytes(width, "little", signed=True)
        coding = "u8" if width == 1 else f"i{8 * width}"
        with wave.open(f"{folder}/py_{coding}_{channels}ch.wav", "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(width)
            w.setframerate(44100)
            w.writeframes(bytes(frames))
PY

# sox without dither (-D), so the narrower codings are plain truncations.
for ch in 1 2; do
  src="$out/py_i32_${ch}ch.wav"
  sox -V1 -D "$src" -t wavpcm -e unsigned -b 8 "$out/sox_u8_${ch}ch.wav"
  sox -V1 -D "$src" -t wavpcm -e signed -b 16 "$out/sox_i16_${ch}ch.wav"
  sox -V1 -D "$src" -t wavpcm -e signed -b 24 -r 96000 "$out/sox_i24_${ch}ch.wav"
  sox -V1 -D "$src" -t wavpcm -e floating-point -b 32 "$out/sox_f32_${ch}ch.wav"
  sox -V1 -D "$src" -t wavpcm -e floating-point -b 64 -r 48000 "$out/sox_f64_${ch}ch.wav"
  # sox's own WAV writer uses the extensible header above 16 bits.
  sox -V1 -D "$src" -t wav -e signed -b 24 "$out/sox_ext_i24_${ch}ch.wav"
  sox -V1 -D "$src" -t aiff -e signed -b 16 "$out/sox_i16_${ch}ch.aiff"
done
