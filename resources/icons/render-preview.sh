#!/usr/bin/env bash
# Renders every picture of this folder to PNG and lays them out on one contact sheet,
# so the set can be reviewed by eye at its real pixel size.
#
#   render-preview.sh OUTPUT_FOLDER
#
# Writes OUTPUT_FOLDER/png/NAME.png at each picture's own size, OUTPUT_FOLDER/png-x4/NAME.png
# drawn four times larger from the vector, and OUTPUT_FOLDER/contact-sheet.png.
# Needs rsvg-convert (Debian: librsvg2-bin) and montage (Debian: imagemagick).
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 OUTPUT_FOLDER" >&2
    exit 2
fi
src="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$1"
for tool in rsvg-convert montage identify; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing (apt-get install librsvg2-bin imagemagick)" >&2; exit 1; }
done

mkdir -p "$out/png" "$out/png-x4" "$out/tiles"
rm -f "$out"/png/*.png "$out"/png-x4/*.png "$out"/tiles/*.png

# Small pictures are shown magnified with square pixels, so what is judged is what a
# 16x16 tree row really gets; large ones are shrunk to fit a tile.
tile=128
shopt -s nullglob
svgs=("$src"/*.svg)
for svg in "${svgs[@]}"; do
    name="$(basename "$svg" .svg)"
    rsvg-convert "$svg" -o "$out/png/$name.png"
    rsvg-convert --zoom=4 "$svg" -o "$out/png-x4/$name.png"
    read -r w h < <(identify -format '%w %h\n' "$out/png/$name.png")
    big=$((w > h ? w : h))
    if ((big <= tile)); then
        factor=$((tile / big))
        montage "$out/png/$name.png" -filter point -resize "$((factor * 100))%" -background none -geometry +0+0 "$out/tiles/$name.png"
    else
        montage "$out/png/$name.png" -resize "${tile}x${tile}" -background none -geometry +0+0 "$out/tiles/$name.png"
    fi
done

tiles=()
for svg in "${svgs[@]}"; do
    tiles+=("$out/tiles/$(basename "$svg" .svg).png")
done
montage "${tiles[@]}" -background '#d9dde3' -fill '#222' -pointsize 10 \
    -set label '%t' -geometry "${tile}x${tile}>+10+8" -tile 8x "$out/contact-sheet.png"
echo "$out/contact-sheet.png (${#svgs[@]} pictures)"
