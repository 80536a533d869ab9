#!/usr/bin/env bash
# Writes the seeds of the image check fuzz targets: tiny pictures made by real encoders
# (ImageMagick, libheif, exiftool for the EXIF orientation) into corpus/pictures, and SVG
# documents into corpus/fuzz_svg_document. Run it from anywhere; it overwrites the seeds it makes.
# The seeds are kept in the tree, so the build never runs this; it needs the packages
# imagemagick, libheif-examples, libimage-exiftool-perl and librsvg2-bin.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_tree=$(cd "$here/../.." && pwd)
pictures="$here/pictures"
svg="$here/fuzz_svg_document"
mkdir -p "$pictures" "$svg"
magick=(convert-im6.q16 -size 24x16 gradient:red-blue -strip)

"${magick[@]}" -quality 60 "$pictures/landscape.jpg"
cp "$pictures/landscape.jpg" "$pictures/portrait-exif-le.jpg"
exiftool -q -overwrite_original -n -Orientation=6 -ExifByteOrder=II "$pictures/portrait-exif-le.jpg"
cp "$pictures/landscape.jpg" "$pictures/portrait-exif-be.jpg"
exiftool -q -overwrite_original -n -Orientation=8 -ExifByteOrder=MM "$pictures/portrait-exif-be.jpg"
# A camera's preview in the EXIF data, in both byte orders.
"${magick[@]}" -quality 40 -resize 12x8 "$pictures/preview.jpg"
for order in II MM; do
    cp "$pictures/landscape.jpg" "$pictures/camera-preview-$order.jpg"
    exiftool -q -overwrite_original -ExifByteOrder=$order -Orientation#=6 \
        "-ThumbnailImage<=$pictures/preview.jpg" "$pictures/camera-preview-$order.jpg"
done
rm "$pictures/preview.jpg"
"${magick[@]}" png8:"$pictures/small.png"
"${magick[@]}" -colors 8 "$pictures/small.gif"
"${magick[@]}" bmp3:"$pictures/small.bmp"
"${magick[@]}" -define webp:lossless=true "$pictures/lossless.webp"
"${magick[@]}" -quality 50 "$pictures/lossy.webp"
"${magick[@]}" -compress none "$pictures/little-endian.tif"
"${magick[@]}" -compress none -define tiff:endian=msb "$pictures/big-endian.tif"
convert-im6.q16 -size 16x16 gradient:red-blue "$pictures/small.ico"
# A grid whose tile is coded larger than the picture, as libheif writes a small picture.
heif-enc -q 30 -o "$pictures/small.heic" "$pictures/portrait-exif-le.jpg"
heif-enc -q 30 -A -o "$pictures/small.avif" "$pictures/portrait-exif-le.jpg"

cp "$source_tree/dist/linux/com.kestrum.Zelmora.svg" "$svg/icon.svg"
rsvg-convert -f svg -o "$svg/cairo.svg" "$svg/icon.svg"
iconv -f UTF-8 -t UTF-16 "$svg/icon.svg" >"$svg/icon-utf16.svg" # with the machine's byte order
printf '\xFE\xFF' >"$svg/icon-utf16be.svg"
iconv -f UTF-8 -t UTF-16BE "$svg/icon.svg" >>"$svg/icon-utf16be.svg"
printf '\xEF\xBB\xBF' >"$svg/icon-utf8-mark.svg"
cat "$svg/icon.svg" >>"$svg/icon-utf8-mark.svg"
