#!/usr/bin/env bash
# Regenerates sample.ogg, the demo's bundled Ogg Vorbis stream: four seconds of a
# generated tone (an A major triad, fading in and out), encoded with oggenc.
# Needs sox and vorbis-tools (scripts/install-deps installs both).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -R -n -r 44100 -c 1 -b 16 "$work/tone.wav" \
  synth 4 sine 440 sine 554.37 sine 659.25 remix 1-3 fade q 0.3 4 0.8 gain -n -6
# A fixed serial number and no encoder-date comment keep the output reproducible.
oggenc --quiet --quality 1 --serial 1 \
  --title "inetsrc demo tone" --comment "LICENSE=CC0-1.0" \
  -o sample.ogg "$work/tone.wav"
ls -l sample.ogg
