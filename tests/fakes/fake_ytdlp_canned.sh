#!/bin/sh
# Stands in for yt-dlp where a test must force what the real one will not do.
# Driven by the folder named in FAKE_YTDLP_DIR. Run number N is counted in "runs";
# for each file below, "NAME.N" (for run N only) wins over "NAME" (every run):
#   stdout, stderr   printed byte for byte to that stream
#   create           paths, one a line, made as files holding "media" before printing
#   exit             the exit code (default 0)
#   hang             present: start a grandchild before printing, then wait for it (600 s)
#   ignore_term      present: the run and its grandchild ignore SIGTERM
# Written for each run: "argv.N" (the program path and the arguments, each followed
# by a NUL byte), "pid.N", "pythonutf8.N" (that variable's value) and, when it
# hangs, "grandchild.N".
PATH=/usr/bin:/bin
dir=${FAKE_YTDLP_DIR:?FAKE_YTDLP_DIR is not set}
n=$(( $(cat "$dir/runs" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$dir/runs"
printf '%s\0' "$0" "$@" > "$dir/argv.$n"
echo $$ > "$dir/pid.$n"
printf '%s' "${PYTHONUTF8-}" > "$dir/pythonutf8.$n"

pick() {
    if [ -e "$dir/$1.$n" ]; then echo "$dir/$1.$n"; elif [ -e "$dir/$1" ]; then echo "$dir/$1"; fi
}

[ -n "$(pick ignore_term)" ] && trap '' TERM
if [ -n "$(pick create)" ]; then
    while IFS= read -r path; do printf 'media' > "$path"; done < "$(pick create)"
fi
if [ -n "$(pick hang)" ]; then
    sleep 600 &
    # Renamed into place, so a reader never finds the file without its number.
    echo $! > "$dir/grandchild.$n.part" && mv "$dir/grandchild.$n.part" "$dir/grandchild.$n"
fi
[ -n "$(pick stdout)" ] && cat "$(pick stdout)"
[ -n "$(pick stderr)" ] && cat "$(pick stderr)" >&2
[ -n "$(pick hang)" ] && wait
code=0
[ -n "$(pick exit)" ] && code=$(cat "$(pick exit)")
exit "$code"
