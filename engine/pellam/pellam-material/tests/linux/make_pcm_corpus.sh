#!/usr/bin/env bash
# Stand-in: the pcm corpus is not made yet.
set -euo pipefail
mkdir -p "$1"
