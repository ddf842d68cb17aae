# Sound alignment: makes a native clip from a built-in non-periodic melody, cuts a studio clip
# 12.5 s into it and re-encodes it, then lets the stand-in script host synchronise the two through
# the script-interface library and shows the offset found.
set -euo pipefail
work="$DEMO_WORK/soundalign"
mkdir -p "$work"

# Two voices stepping through pitches chosen by products of sines of the step number: the
# melody never repeats, so the clips match at one offset only.
melody="0.5*sin(2*PI*t*220*pow(2,floor(12+11*sin(floor(t*4)*1.7)*sin(floor(t*4)*0.37))/12))"
melody="$melody+0.3*sin(2*PI*t*110*pow(2,floor(6+5*sin(floor(t*2.5)*2.3))/12))"

native="$work/native.mov"
studio="$work/studio.mov"
ffmpeg -v error -y -f lavfi -i "testsrc=size=320x240:rate=25:duration=40" \
    -f lavfi -i "aevalsrc=exprs='$melody':s=44100:d=40" \
    -c:v mpeg4 -c:a aac -timecode 01:00:00:00 "$native"
ffmpeg -v error -y -ss 12.5 -i "$native" -c:v mpeg4 -c:a aac "$studio"
echo "native clip: $native (40 s), studio clip: $studio (cut 12.5 s in, re-encoded)"

log="$work/soundalign.log"
reply=$("$DEMO_BIN/quillo_host" --log "$log" sync "[\"$native\"]" "[\"$studio\"]")
echo "$reply"
offset=$(printf '%s\n' "$reply" | sed -n 's/.*"offsetInMillis": *\(-\{0,1\}[0-9]*\).*/\1/p' | head -n 1)
echo "offset of the studio clip in the native clip: ${offset:-none} ms (cut at 12500 ms)"
echo "log: $log, console output: ${log}_console"
