#!/usr/bin/env bash
# Makes the WAV and AIFF files the Linux oracle tests read: known 32-bit PCM
# written by python3 (a fixed-seed generator, so every run makes the same
# bytes), re-wrapped by sox into each container, sample coding and channel
# count. Files with 3 and 6 channels are there to be refused.
#
# usage: make_pcm_corpus.sh <folder>
set -euo pipefail

out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# <frames> <channels> <file>: a sine per channel with noise from a linear
# congruential generator, and full-scale extremes near the start so that
# every coding meets its ends.
python3 - "$work" <<'EOF'
import math, struct, sys

folder = sys.argv[1]
def write(name, frames, channels):
    state = 12345 + channels
    values = []
    for i in range(frames):
        for c in range(channels):
            state = (state * 1103515245 + 12345) % 2**31
            noise = (state >> 8) - (1 << 22)
            v = int(0.7 * 2**31 * math.sin(2 * math.pi * (220 * (c + 1)) * i / 44100)) + noise
            if i == 3 + c:
                v = -2**31
            elif i == 7 + c:
                v = 2**31 - 1
            values.append(max(-2**31, min(2**31 - 1, v)))
    with open(f"{folder}/{name}", "wb") as f:
        f.write(struct.pack(f"<{len(values)}i", *values))

for channels in (1, 2, 3, 6):
    write(f"{channels}ch.raw", 8821, channels)  # an odd count, about 0.2 s
EOF

# sox without dither (-D), so the narrower codings are plain truncations.
make() {  # <channels> <rate> <output> <sox output options...>
  local channels=$1 rate=$2 target=$3
  shift 3
  sox -V1 -D -t raw -r "$rate" -e signed -b 32 -c "$channels" "$work/${channels}ch.raw" "$@" "$out/$target"
}

for ch in 1 2; do
  # Plain WAVE_FORMAT_PCM and IEEE float headers.
  make $ch 44100 wav_u8_${ch}ch.wav -t wavpcm -e unsigned -b 8
  make $ch 44100 wav_i16_${ch}ch.wav -t wavpcm -e signed -b 16
  make $ch 44100 wav_i24_${ch}ch.wav -t wavpcm -e signed -b 24
  make $ch 44100 wav_i32_${ch}ch.wav -t wavpcm -e signed -b 32
  make $ch 44100 wav_f32_${ch}ch.wav -t wavpcm -e floating-point -b 32
  make $ch 48000 wav_f64_${ch}ch.wav -t wavpcm -e floating-point -b 64
  # sox's own WAV writer uses WAVE_FORMAT_EXTENSIBLE above 16 bits.
  make $ch 96000 wav_ext_i24_${ch}ch.wav -t wav -e signed -b 24
  make $ch 44100 wav_ext_i32_${ch}ch.wav -t wav -e signed -b 32
  make $ch 44100 aiff_i8_${ch}ch.aiff -t aiff -e signed -b 8
  make $ch 44100 aiff_i16_${ch}ch.aiff -t aiff -e signed -b 16
  make $ch 22050 aiff_i24_${ch}ch.aiff -t aiff -e signed -b 24
  make $ch 44100 aiff_i32_${ch}ch.aiff -t aiff -e signed -b 32
  make $ch 44100 aifc_i16_${ch}ch.aifc -t aifc -e signed -b 16
  make $ch 44100 aifc_f32_${ch}ch.aifc -t aifc -e floating-point -b 32
  make $ch 88200 aifc_f64_${ch}ch.aifc -t aifc -e floating-point -b 64
done

for ch in 3 6; do
  make $ch 44100 wav_i16_${ch}ch.wav -t wav -e signed -b 16
  make $ch 44100 aiff_i16_${ch}ch.aiff -t aiff -e signed -b 16
done
