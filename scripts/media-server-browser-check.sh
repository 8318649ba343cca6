#!/usr/bin/env bash
# A real browser plays a render from the local media server: makes a small H.264/AAC MP4 with ffmpeg, serves it
# with vlm-media-server-check (the server plus a page on the same origin that reads the jump list, plays the
# render in a <video> element and reports back), opens the page in headless Chromium and exits non-zero unless
# the page saw the render play to its end and the locked copy refused.
# Debian's chromium is installed with apt when missing (a few hundred MB: not part of CI's default path).
# Usage: scripts/media-server-browser-check.sh [build folder, default build/dev] [time-out in seconds, default 60]
# Build the tool first: VLM_JOBS=3 scripts/build.sh dev vlm-media-server-check
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/dev}
timeout=${2:-60}
tool=$build/bin/vlm-media-server-check
if [ ! -x "$tool" ]; then
    echo "missing $tool: VLM_JOBS=3 scripts/build.sh dev vlm-media-server-check" >&2
    exit 2
fi
if ! command -v chromium >/dev/null; then
    echo "installing chromium"
    for attempt in 1 2 3 4 5; do
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends chromium && break
        sleep 10 # the dpkg lock may be held
    done
fi
command -v chromium >/dev/null || { echo "chromium could not be installed" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing" >&2; exit 2; }

work=$(mktemp -d)
server=
browser=
cleanup() {
    [ -n "$browser" ] && kill "$browser" 2>/dev/null && wait "$browser" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Three seconds of 320x240 H.264 (yuv420p, main profile) with AAC sound, the index at the front.
ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 \
    -c:v libx264 -profile:v main -pix_fmt yuv420p -c:a aac -b:a 96k -movflags +faststart "$work/render.mp4"

"$tool" "$work/render.mp4" "$timeout" >"$work/server.log" 2>&1 &
server=$!
url=
for _ in $(seq 100); do
    url=$(sed -n 's/^page: //p' "$work/server.log")
    [ -n "$url" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$url" ]; then
    cat "$work/server.log"
    echo "the server did not start" >&2
    exit 1
fi
echo "opening $url in $(chromium --version 2>/dev/null)"

# Root has no user namespaces for the sandbox here.
sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
chromium --headless=new "${sandbox[@]}" --disable-gpu --no-first-run --no-default-browser-check \
    --autoplay-policy=no-user-gesture-required --user-data-dir="$work/profile" "$url" >"$work/chromium.log" 2>&1 &
browser=$!

status=0
wait "$server" || status=$?
server=
cat "$work/server.log"
if [ "$status" != 0 ]; then
    echo "--- chromium's output:"
    tail -n 30 "$work/chromium.log"
    echo "FAILED: the render did not play in the browser" >&2
else
    echo "OK: headless Chromium played the render from the media server"
fi
exit "$status"
