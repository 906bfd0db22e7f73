#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the title picture (177x177 baseline JPEG, 3 components) and the
# program icon (32x32, 16 colours) with ImageMagick, and renders the icon's
# SVG at 64, 128 and 256 pixels with rsvg-convert (librsvg2-bin). The results are committed;
# run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 177x177 xc:'#2f6b3a' \
  -fill '#6b4423' -draw 'rectangle 0,0 176,8' -draw 'rectangle 0,168 176,176' -draw 'rectangle 0,0 8,176' -draw 'rectangle 168,0 176,176' \
  -fill '#8a5a2b' -draw 'rectangle 2,2 174,6' -draw 'rectangle 2,170 174,174' \
  -font DejaVu-Sans-Bold -fill '#f4f4e8' -pointsize 22 -annotate +24+50 'x + 5 = 12' \
  -fill '#ffe14d' -pointsize 30 -annotate +42+98 'x = 7' \
  -fill '#f4f4e8' -pointsize 20 -annotate +28+140 '42 : x = 6' \
  -stroke '#f4f4e8' -strokewidth 2 -fill none -draw 'line 36,106 140,106' \
  -fill '#d8d8d0' -stroke none -draw 'rectangle 120,153 150,161' \
  -type TrueColor -colorspace sRGB -interlace none -quality 92 -sampling-factor 2x2 -strip title.jpg
convert -size 32x32 xc:none -fill '#1f4fa0' -draw 'roundrectangle 0,0 31,31 5,5' \
  -font DejaVu-Sans-Bold -fill '#ffe14d' -pointsize 22 -gravity center -annotate +0+0 'x' \
  -fill white -pointsize 9 -gravity southeast -annotate +2+0 '=' \
  -colors 16 PNG8:icon.png
# The larger icons, for menus and software centres, from icon.svg (drawn by
# hand in the same design).
for size in 64 128 256; do
  rsvg-convert -w $size -h $size icon.svg -o icon-$size.png
done
# The icon once more as XPM, a C array that the program reads without any
# image plugin.
convert icon.png -colors 16 xpm:- |
  sed 's/^static .*\[\] = {/static const char* const matnat_icon_xpm[] = {/' >icon.xpm
# The diary viewer's icon: drawn by hand as diary-icon.svg, rendered at the
# sizes that menus use (the 32-pixel one is also its windows' own).
for size in 32 64 128 256; do
  rsvg-convert -w $size -h $size diary-icon.svg -o diary-icon-$size.png
done
