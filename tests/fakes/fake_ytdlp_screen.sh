#!/bin/sh
# Stands in for yt-dlp in the download screen's tests. Driven by the folder in
# SCREEN_FAKE_DIR; every run appends "probe URL" or "download URL" to "log" when it
# starts and "probe-end URL" / "download-end URL" when it ends.
#   Probe (--dump-json): waits while "hold_probe" exists; fails (exit 1) when
#   "probe_fail" exists; else prints "probe.json" or {"title": "Test clip"}.
#   Download: prints "[download] Destination: FOLDER/clip.EXT" (FOLDER from -o, EXT from
#   --audio-format, else mp4; left out when "unnamed" exists), then "progress" (or a few default lines), waiting while
#   "hold_download" exists after the first of them. "download_fail" present: prints it
#   on stderr and exits 1. "flood" present: prints that many progress lines first.
#   Otherwise writes the file, holding "media", and exits 0.
PATH=/usr/bin:/bin
dir=${SCREEN_FAKE_DIR:?SCREEN_FAKE_DIR is not set}
url= ; out= ; ext=mp4 ; probe=0 ; prev=
for arg in "$@"; do
    case "$prev" in
        -o) out=$arg ;;
        --audio-format) ext=$arg ;;
        --) url=$arg ;;
    esac
    [ "$arg" = "--dump-json" ] && probe=1
    prev=$arg
done
wait_while() { while [ -e "$dir/$1" ]; do sleep 0.01; done; }

if [ "$probe" = 1 ]; then
    echo "probe $url" >> "$dir/log"
    wait_while hold_probe
    echo "probe-end $url" >> "$dir/log"
    [ -e "$dir/probe_fail" ] && exit 1
    if [ -e "$dir/probe.json" ]; then cat "$dir/probe.json"; else echo '{"title": "Test clip"}'; fi
    exit 0
fi

echo "download $url" >> "$dir/log"
file="$(dirname "$out")/clip.$ext"
[ -e "$dir/unnamed" ] || echo "[download] Destination: $file"
if [ -e "$dir/flood" ]; then
    i=0; n=$(cat "$dir/flood")
    while [ $i -lt "$n" ]; do
        echo "[download]  $((i % 100)).5% of   10.00MiB at    2.10MiB/s ETA 00:12"
        i=$((i + 1))
    done
fi
if [ -e "$dir/progress" ]; then
    cat "$dir/progress"
else
    echo "[download]  12.5% of   10.00MiB at    2.10MiB/s ETA 00:04"
    wait_while hold_download
    echo "[download]  99.9% of   10.00MiB at    3.50MiB/s ETA 00:00"
fi
if [ -e "$dir/download_fail" ]; then
    cat "$dir/download_fail" >&2
    echo "download-end $url" >> "$dir/log"
    exit 1
fi
printf 'media' > "$file"
echo "[download] 100% of   10.00MiB in 00:00:01 at 3.50MiB/s"
echo "download-end $url" >> "$dir/log"
exit 0
