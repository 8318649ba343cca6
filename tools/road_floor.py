#!/usr/bin/env python3
"""The least work ffmpeg itself needs for one jump's road, timed on the cores the road ran on.

    tools/road_floor.py RUN_FOLDER [--pin CPUS] [--road-seconds S]

RUN_FOLDER is a round vlm-road-bench kept (--keep): its imported clips, its finished renders and the render
service's log. Three parts, each timed with ffmpeg pinned to CPUS (default 0,1):

- the analysis samples: every 0.5 s of each clip needs the frames from its key frame up to it, in decode order;
  each clip's decode time per frame, times the frames the samples need;
- what the renders show: the distinct source frames the renders showed (the render service's "Shared decodes"
  lines), times the same per-frame decode time;
- the renders' encoding: each finished render encoded again by x264 superfast at its own bit rate and key frame
  interval, less the time to decode it.

Prints each part, the floor (their sum), the footage's length and, with --road-seconds, the road's distance from
the floor.
"""
import argparse
import glob
import json
import os
import re
import subprocess
import sys
import time

SAMPLE_INTERVAL = 0.5
# The renders' own key frame interval, not x264's default of 250.
KEY_FRAME_INTERVAL = 30


def timed(cmd, cpus):
    start = time.monotonic()
    subprocess.run(["taskset", "-c", cpus] + cmd, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def probe(path, *args):
    out = subprocess.run(["ffprobe", "-v", "error", "-of", "json"] + list(args) + [path], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def sample_frames(clip):
    """Frames decoded, in decode order, so that every 0.5 s sample of the clip has its picture."""
    packets = probe(clip, "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags")["packets"]
    packets = [(float(p["pts_time"]), "K" in p.get("flags", "")) for p in packets if p.get("pts_time") not in (None, "N/A")]
    if not packets:
        return 0, 0
    # Groups of pictures in decode order: each starts at a key packet.
    gops = []
    for index, (pts, key) in enumerate(packets):
        if key or not gops:
            gops.append([])
        gops[-1].append((index, pts))
    duration = max(pts for pts, _ in packets)
    starts = [g[0][1] for g in gops]
    needed = 0
    for g, gop in enumerate(gops):
        # The samples whose picture lies in this group: from its key frame's time up to the next key frame's.
        begin = starts[g]
        end = starts[g + 1] if g + 1 < len(starts) else duration + 1
        samples = [i * SAMPLE_INTERVAL for i in range(int(duration / SAMPLE_INTERVAL) + 1)
                   if begin <= i * SAMPLE_INTERVAL < end]
        if not samples:
            continue
        last = max(samples)
        # The picture shown at `last` is the one with the greatest time not after it; decoding stops at it.
        shown = max((p for p in gop if p[1] <= last + 1e-6), key=lambda p: p[1], default=gop[0])
        needed += shown[0] - gop[0][0] + 1
    return needed, len(packets)


def shown_frames(logs):
    total = 0
    for log in logs:
        with open(log, errors="replace") as f:
            for line in f:
                m = re.search(r"Shared decodes: \d+ renders together decoded \d+ frames for (\d+) distinct frames shown", line)
                if m:
                    total += int(m.group(1))
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("run")
    parser.add_argument("--pin", default="0,1")
    parser.add_argument("--road-seconds", type=float)
    args = parser.parse_args()

    clips = sorted(glob.glob(os.path.join(args.run, "data", "*", "imports", "*", "*.MP4")))
    renders = sorted(glob.glob(os.path.join(args.run, "data", "*", "projects2", "*", "renders", "*", "*.mp4")))
    logs = glob.glob(os.path.join(args.run, "state", "corrabin", "*.log"))
    if not clips or not renders or not logs:
        sys.exit(f"road_floor: {args.run} lacks clips ({len(clips)}), renders ({len(renders)}) or the render "
                 f"service's log ({len(logs)}); run vlm-road-bench with --keep")

    footage = 0.0
    frames_all = 0
    decode_all = 0.0
    needed = 0
    for clip in clips:
        need, frames = sample_frames(clip)
        seconds = timed(["ffmpeg", "-v", "error", "-i", clip, "-map", "0:v:0", "-f", "null", "-"], args.pin)
        footage += float(probe(clip, "-show_entries", "format=duration")["format"]["duration"])
        frames_all += frames
        decode_all += seconds
        needed += need
        print(f"  {os.path.basename(clip)}: {frames} frames decoded in {seconds:.1f} s; the samples need {need}")
    per_frame = decode_all / frames_all
    samples = needed * per_frame
    shown = shown_frames(logs)
    showing = shown * per_frame

    encode = 0.0
    rendered = 0.0
    for render in renders:
        fmt_ = probe(render, "-show_entries", "format=duration:stream=bit_rate,codec_type")
        length = float(fmt_["format"]["duration"])
        video = [s for s in fmt_["streams"] if s.get("codec_type") == "video"]
        rate = int(video[0]["bit_rate"]) if video and video[0].get("bit_rate") else 8_000_000
        decode = timed(["ffmpeg", "-v", "error", "-i", render, "-map", "0:v:0", "-f", "null", "-"], args.pin)
        both = timed(["ffmpeg", "-v", "error", "-i", render, "-map", "0:v:0", "-c:v", "libx264", "-preset",
                      "superfast", "-b:v", str(rate), "-g", str(KEY_FRAME_INTERVAL), "-f", "null", "-"], args.pin)
        rendered += length
        encode += max(0.0, both - decode)
        print(f"  {os.path.basename(render)}: {length:.1f} s at {rate / 1e6:.1f} Mbit/s, encoded in "
              f"{both - decode:.1f} s")

    floor = samples + showing + encode
    print(f"\nfloor on cores {args.pin}:")
    print(f"  decoding what the 0.5 s samples need   {samples:7.1f} s  ({needed} frames, {per_frame * 1000:.1f} ms each)")
    print(f"  decoding what the renders show         {showing:7.1f} s  ({shown} distinct frames)")
    print(f"  encoding the renders (x264 superfast)  {encode:7.1f} s  ({rendered:.0f} s of video)")
    print(f"  floor                                  {floor:7.1f} s  ({floor / footage:.2f}x the footage's {footage:.0f} s)")
    if args.road_seconds:
        print(f"  road                                   {args.road_seconds:7.1f} s  ({args.road_seconds / floor:.2f}x "
              f"the floor, {args.road_seconds - floor:.1f} s above it)")


if __name__ == "__main__":
    main()
