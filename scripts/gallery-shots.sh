#!/usr/bin/env bash
# Writes out/gallery/<page>-<theme>-<lang>.png, with the entry map beside it as .json, for every
# page of the kit gallery in both palettes and every gallery language, and once compact. Without
# a display it runs itself again under one virtual X server (xvfb-run).
set -euo pipefail
gallery=$1
out=$2
if [ -z "${DISPLAY:-}" ]; then
  # -noreset: the server does not reset (refusing clients meanwhile) after each shot's window.
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" bash "$0" "$@"
fi
mkdir -p "$out"
pages=$("$gallery" --list-pages)
for page in $pages; do
  for theme in dark light; do
    for lang in en zh-CN ja; do
      stem="$out/$page-$theme-$lang"
      "$gallery" --shot "$stem.png" --page "$page" --theme "$theme" --lang "$lang" --map "$stem.json"
      echo "gallery: $stem.png"
    done
  done
  # Once in the compact density.
  stem="$out/$page-dark-en-compact"
  "$gallery" --shot "$stem.png" --page "$page" --theme dark --lang en --density compact --map "$stem.json"
  echo "gallery: $stem.png"
done
