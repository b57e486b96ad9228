#!/usr/bin/env bash
# Makes small test videos of one known picture with the ffmpeg program:
#   make-media.sh OUT_DIR [SECONDS]     (default 4 s; 320x240, 25 fps,
#                                        a keyframe every second, no B-frames)
# Files: h264.mp4, h264.mkv, h264.h264 (Annex B), h265.mp4, h265.h265 (Annex B),
#        mjpeg.avi, mjpeg.mjpeg (JPEG pictures one after the other),
#        h264-resize.h264: 25 frames at 320x240, then 25 at 160x120 (the same
#        picture scaled), as a camera that changes its resolution sends them,
#        mpeg4.avi: MPEG-4 Part 2, a codec that sources refuse.
#
# The picture (every frame), so that tests can check known regions:
#   x   0..159, y   0..111: red   (255,   0,   0)
#   x 160..319, y   0..111: green (  0, 255,   0)
#   x   0..159, y 112..223: blue  (  0,   0, 255)
#   x 160..319, y 112..223: white (255, 255, 255)
#   y 224..239: a black band with a white 16x16 square at x = (8 * n) mod 304
#               in frame n, so that frames can be told apart.
# Colours come back from decoding within a few steps of these (YUV 4:2:0).
set -euo pipefail

out=${1:?usage: make-media.sh OUT_DIR [SECONDS]}
seconds=${2:-4}
mkdir -p "$out"

pattern="color=c=black:s=320x240:r=25:d=${seconds}[bg];
color=c=red:s=160x112:r=25[r];
color=c=0x00FF00:s=160x112:r=25[g];
color=c=blue:s=160x112:r=25[b];
color=c=white:s=160x112:r=25[w];
color=c=white:s=16x16:r=25[m];
[bg][r]overlay=0:0:shortest=1[l1];
[l1][g]overlay=160:0:shortest=1[l2];
[l2][b]overlay=0:112:shortest=1[l3];
[l3][w]overlay=160:112:shortest=1[l4];
[l4][m]overlay=x='mod(8*n\,304)':y=224:shortest=1,format=yuv420p[out]"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

ff -filter_complex "$pattern" -map '[out]' \
   -c:v libx264 -preset ultrafast -bf 0 -g 25 -keyint_min 25 -sc_threshold 0 \
   "$out/h264.mp4"
ff -i "$out/h264.mp4" -c copy "$out/h264.mkv"
ff -i "$out/h264.mp4" -c copy -bsf:v h264_mp4toannexb -f h264 "$out/h264.h264"

ff -filter_complex "$pattern" -map '[out]' \
   -c:v libx265 -preset ultrafast -tag:v hvc1 \
   -x265-params "log-level=error:keyint=25:min-keyint=25:scenecut=0:bframes=0" \
   "$out/h265.mp4"
ff -i "$out/h265.mp4" -c copy -bsf:v hevc_mp4toannexb -f hevc "$out/h265.h265"

ff -filter_complex "$pattern" -map '[out]' -c:v mjpeg -q:v 3 -pix_fmt yuvj420p "$out/mjpeg.avi"
ff -i "$out/mjpeg.avi" -c copy -f mjpeg "$out/mjpeg.mjpeg"

for size in 320x240 160x120; do
  ff -filter_complex "$pattern" -map '[out]' -frames:v 25 -s "$size" \
     -c:v libx264 -preset ultrafast -bf 0 -g 25 -f h264 "$out/part-$size.h264"
done
cat "$out/part-320x240.h264" "$out/part-160x120.h264" > "$out/h264-resize.h264"
rm "$out/part-320x240.h264" "$out/part-160x120.h264"

ff -filter_complex "$pattern" -map '[out]' -c:v mpeg4 "$out/mpeg4.avi"
