#!/bin/sh
# Renders the drawings in src/ into the PNG files the program reads. Run it after changing
# a drawing and commit the PNGs; building the program does not run it. Needs rsvg-convert
# (Debian package librsvg2-bin) and, for the logo's lettering, the DejaVu fonts.
set -eu
cd "$(dirname "$0")"
style=$(mktemp)
trap 'rm -f "$style"' EXIT

# icon NAME VARIANT SIZE: src/icons/NAME.svg drawn in the variant's colour. The program
# recolours "dark" itself, so only its shape matters; white and accent are shown as drawn.
icon() {
    case "$2" in
        dark) color="#374151" ;;
        white) color="#ffffff" ;;
        accent) color="#2563EB" ;;
    esac
    printf 'svg { color: %s; }\n' "$color" > "$style"
    rsvg-convert --stylesheet "$style" -w "$3" -h "$3" "src/icons/$1.svg" -o "icons/$1_$2_$3.png"
}

mkdir -p icons
for name in download monitor mic camera converter gif playlist library aitools \
            transcriber tts telegram scheduler; do
    icon "$name" dark 22
done
icon download white 26
for name in converter gif playlist library aitools; do
    icon "$name" white 22
done
for name in monitor mic camera; do
    icon "$name" dark 18
done
for name in monitor window crop; do
    icon "$name" white 16
    icon "$name" dark 16
done
icon folder accent 14
icon refresh accent 14
icon refresh accent 13

# The window icon at the sizes window managers ask for; icon.png is the largest.
rsvg-convert -w 256 -h 256 src/mark.svg -o icon.png
for size in 16 32 48 64 128; do
    rsvg-convert -w "$size" -h "$size" src/mark.svg -o "icon_$size.png"
done

# Shown 40 pixels high in the top bar and 360 wide on the splash.
rsvg-convert -w 720 -h 160 src/logo.svg -o logo.png
