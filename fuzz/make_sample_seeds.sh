#!/usr/bin/env bash
# Makes the sample files the path-taking fuzz targets read and decode: the
# recording target's seed corpus (corpus/recording) and the small library
# the SFZ import and the relink targets copy into their own folder
# (samples/). Known raw PCM from python3 (a fixed-seed generator, so every
# run makes the same bytes), wrapped by sox and encoded by flac; the one
# file sox cannot write, float samples near the f32 limit, is written as
# bytes. Kept short: a fuzz input is small.
#
# usage: fuzz/make_sample_seeds.sh   (from anywhere; writes into fuzz/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seeds="$here/corpus/recording"
samples="$here/samples"
mkdir -p "$seeds" "$samples"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# <folder>: 32-bit raw PCM, a tone with noise, of 1 and 2 channels and 64
# and 600 frames; and the near-limit float WAV files, 64 mono samples each.
python3 - "$work" "$seeds" <<'PYTHON'
import math, struct, sys
work, seeds = sys.argv[1], sys.argv[2]
for channels in (1, 2):
    for frames in (4, 64, 600):
        state = 777 + channels + frames
        values = []
        for i in range(frames):
            for c in range(channels):
                state = (state * 1103515245 + 12345) % 2**31
                noise = (state >> 12) - (1 << 18)
                v = int(0.6 * 2**31 * math.sin(2 * math.pi * 440 * (c + 1) * i / 44100)) + noise
                values.append(max(-2**31, min(2**31 - 1, v)))
        with open(f"{work}/{channels}ch_{frames}.raw", "wb") as f:
            f.write(struct.pack(f"<{len(values)}i", *values))

def float_wav(path, rate, values):
    data = struct.pack(f"<{len(values)}f", *values)
    fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)

float_wav(f"{seeds}/near_limit_96000.wav", 96000, [2e38] * 64)
float_wav(f"{seeds}/near_limit_88200.wav", 88200, [2e38] * 64)
float_wav(f"{seeds}/near_limit_96001.wav", 96001, [3e38] * 64)
float_wav(f"{seeds}/near_limit_alternating_192000.wav", 192000, [3.4e38 if i % 2 else -3.4e38 for i in range(64)])
PYTHON

make() {  # <channels> <frames> <rate> <output> <sox output options...>
  local channels=$1 frames=$2 rate=$3 target=$4
  shift 4
  sox -V1 -D -t raw -r "$rate" -e signed -b 32 -c "$channels" "$work/${channels}ch_${frames}.raw" "$@" "$target"
}

# Rates that convert by half-band stages, by a polyphase row table, by an
# interpolated one, and that keep their rate.
make 1 64 96000 "$seeds/f32_mono_96000.wav" -t wavpcm -e floating-point -b 32
make 2 64 88200 "$seeds/i16_stereo_88200.wav" -t wavpcm -e signed -b 16
make 1 64 96001 "$seeds/i24_mono_96001.wav" -t wavpcm -e signed -b 24
make 1 64 64000 "$seeds/i16_mono_64000.aiff" -t aiff -e signed -b 16
make 2 64 192000 "$seeds/f64_stereo_192000.aifc" -t aifc -e floating-point -b 64
make 1 4 767999 "$seeds/i16_mono_767999.wav" -t wavpcm -e signed -b 16
make 1 4 384001 "$seeds/i16_mono_384001.wav" -t wavpcm -e signed -b 16
make 1 64 44100 "$seeds/u8_mono_44100.wav" -t wavpcm -e unsigned -b 8
make 2 600 48000 "$seeds/i16_stereo_48000.wav" -t wavpcm -e signed -b 16
encode() {  # <channels> <frames> <rate> <bits> <output>
  sox -V1 -t raw -r "$3" -e signed -b 32 -c "$1" "$work/${1}ch_${2}.raw" -t raw -e signed -b "$4" "$work/flac.raw"
  flac -s -f --no-padding --force-raw-format --endian=little --sign=signed --channels="$1" --bps="$4" --sample-rate="$3" \
    -o "$5" "$work/flac.raw"
}
encode 1 64 96000 16 "$seeds/flac_mono_96000.flac"
encode 2 64 176400 24 "$seeds/flac_stereo_176400.flac"

# The library the SFZ import and relink targets copy: a few files a seed SFZ
# or document names, of each container.
make 1 600 44100 "$samples/tone.wav" -t wavpcm -e signed -b 16
make 2 600 96000 "$samples/pad.wav" -t wav -e signed -b 24
make 1 600 22050 "$samples/low.aiff" -t aiff -e signed -b 16
mkdir -p "$samples/kit"
encode 1 600 48000 16 "$samples/kit/snare.flac"

# The relink target's seed documents: entries naming the library's 16-bit
# files, whose hash (SHA-256 over the samples as little-endian f32, each
# 16-bit value times 2^-15) is worked out here, by stored path, by name and
# by length, and one with a hash no file has.
relink="$here/corpus/material_relink"
mkdir -p "$relink"
sox -V1 "$samples/tone.wav" -t raw -e signed -b 16 -L "$work/tone.raw"
flac -s -d -f --force-raw-format --endian=little --sign=signed -o "$work/snare.raw" "$samples/kit/snare.flac"
python3 - "$work" "$relink" <<'PYTHON'
import hashlib, json, struct, sys
work, out = sys.argv[1], sys.argv[2]
def hash_of(raw):
    data = open(f"{work}/{raw}", "rb").read()
    values = struct.unpack(f"<{len(data) // 2}h", data)
    return "sha256:" + hashlib.sha256(struct.pack(f"<{len(values)}f", *[v / 32768 for v in values])).hexdigest(), len(values)
tone, tone_frames = hash_of("tone.raw")
snare, snare_frames = hash_of("snare.raw")
other = "sha256:" + "0" * 64
documents = {
    "stored_paths": [{"hash": tone, "name": "tone", "kind": "recording", "path": "tone.wav"},
                     {"hash": snare, "name": "snare", "kind": "recording", "path": "kit/snare.flac"}],
    "moved": [{"hash": tone, "name": "Tone.WAV", "kind": "recording", "path": "/nowhere/tone.wav"},
              {"hash": snare, "name": "renamed", "kind": "recording", "path": "gone/renamed.wav",
               "frames": snare_frames}],
    "near_misses": [{"hash": other, "name": "tone", "kind": "recording", "path": "../tone.wav", "frames": tone_frames},
                    {"hash": other, "name": "pad", "kind": "recording", "path": "pad.wav", "frames": 1}],
}
for name, materials in documents.items():
    with open(f"{out}/{name}.json", "w") as f:
        json.dump({"materials": materials}, f, indent=1)
PYTHON
