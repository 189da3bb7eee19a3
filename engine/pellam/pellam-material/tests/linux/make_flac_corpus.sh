#!/usr/bin/env bash
# The FLAC corpus: the flac tool's files from known raw PCM, across bit
# depths, channel counts, levels, block sizes, predictor orders, subframe
# kinds and metadata layouts. Short files keep it quick. What this flac
# cannot make (32-bit before 1.4) is skipped with a note.
# Usage: make_flac_corpus.sh <dir>
set -euo pipefail
out=$1
mkdir -p "$out"
if ! command -v flac > /dev/null; then
  echo "make_flac_corpus: flac is missing; the FLAC corpus is empty" >&2
  exit 0
fi
raw=$(mktemp -d)
trap 'rm -rf "$raw"' EXIT

# Deterministic PCM: a falling sweep with noise, a silent stretch (constant
# subframes), a full-scale square (the side channel's far ends) and a noise
# burst (verbatim subframes); little-endian, (bits + 7) / 8 bytes a sample.
# Raw input takes only whole bytes, so other depths go in as an extensible
# WAV file whose valid bits say the depth, the samples left-justified.
pcm() {  # bits channels frames file
  python3 - "$@" << 'EOF'
import math, struct, sys
bits, channels, frames, path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
top = (1 << (bits - 1)) - 1
width = (bits + 7) // 8
state = 12345 + bits * 7 + channels
def noise():
    global state
    state = (state * 1103515245 + 12345) & 0x7FFFFFFF
    return state / 0x7FFFFFFF * 2 - 1
out = bytearray()
for i in range(frames):
    part = i * 4 // frames
    for c in range(channels):
        if part == 0:
            v = 0.6 * math.sin(i * (0.01 + c * 0.003) * (1 + i / frames)) + 0.01 * noise()
        elif part == 1:
            v = 0.0 if i % 3000 < 2000 else 0.3 * noise()
        elif part == 2:
            v = (1.0 if (i // 50) % 2 == 0 else -1.0) * (1 if c == 0 else -1)
        else:
            v = noise()
        s = max(-top - 1, min(top, int(round(v * top)))) << (8 * width - bits)
        out += (s & ((1 << (8 * width)) - 1)).to_bytes(width, 'little')
if bits % 8:
    fmt = struct.pack('<HHIIHH', 0xFFFE, channels, 44100, 44100 * channels * width, channels * width, 8 * width)
    fmt += struct.pack('<HHI', 22, bits, (1 << channels) - 1) + bytes.fromhex('0100000000001000800000aa00389b71')
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(out)) + out
    out = b'RIFF' + struct.pack('<I', len(body)) + body
open(path, 'wb').write(out)
EOF
}

encode() {  # name bits channels frames rate [flac options...]
  local name=$1 bits=$2 channels=$3 frames=$4 rate=$5
  shift 5
  local src=$raw/${bits}_${channels}_${frames}.raw
  local input=(--force-raw-format --endian=little --sign=signed --bps="$bits" --channels="$channels"
               --sample-rate="$rate")
  if (( bits % 8 )); then
    src=${src%.raw}.wav
    input=()
  fi
  [[ -f $src ]] || pcm "$bits" "$channels" "$frames" "$src"
  if ! flac -s -f "${input[@]}" "$@" -o "$out/$name.flac" "$src" 2> "$raw/err"; then
    echo "make_flac_corpus: skipped $name: $(head -c 200 "$raw/err")" >&2
    rm -f "$out/$name.flac"
  fi
}

for bits in 8 12 16 20 24 32 4 28; do
  for channels in 1 2; do
    encode "bits${bits}_ch${channels}" "$bits" "$channels" 12000 44100 --lax -5
  done
done
for level in 0 1 2 3 4 5 6 7 8; do
  encode "level${level}_16_stereo" 16 2 12000 44100 "-$level"
  encode "level${level}_24_stereo" 24 2 12000 48000 "-$level"
done
encode "level8_32_stereo" 32 2 12000 96000 -8
for block in 16 17 192 1000 4095 4608 8192 16384 32768 65535; do
  encode "block${block}" 16 2 70000 44100 --lax -5 -b "$block"
done
encode "block65535_24" 24 1 70000 44100 --lax -8 -b 65535
for order in 1 8 12 20 32; do
  encode "lpc${order}" 24 2 12000 48000 --lax -8 -l "$order"
done
encode "lpc32_exhaustive" 16 1 6000 44100 --lax -8 -e -p -l 32
encode "lpc32_32bit" 32 1 6000 44100 --lax -8 -l 32
for kind in constant fixed verbatim; do
  encode "no_${kind}_subframes" 16 2 12000 44100 -8 "--disable-${kind}-subframes"
  encode "no_${kind}_subframes_24" 24 1 12000 44100 -5 "--disable-${kind}-subframes"
done
encode "no_fixed_no_constant" 16 2 12000 44100 -8 --disable-fixed-subframes --disable-constant-subframes
encode "bare" 16 2 12000 44100 -5 --no-seektable --no-padding
encode "padded_tagged" 16 2 12000 44100 -5 -P 65536 -T "TITLE=corpus" -T "ARTIST=test"
encode "rate_odd" 16 1 12000 12345 -5
encode "rate_high" 24 2 12000 192000 -5
