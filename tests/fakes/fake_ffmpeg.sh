#!/bin/sh
# Stands in for ffmpeg where a failure has to be forced. Driven by the files of
# $FAKE_FFMPEG_DIR:
#   mode       "sources" (default): print out.FORMAT and err.FORMAT for "-sources FORMAT"
#              "hang": never end, whatever comes on stdin
#              "fail": print err.fail on stderr and exit with code (default 1)
#   code       the exit code
# Leaves its arguments (NUL-ended) in argv and its pid in pid.
dir="$FAKE_FFMPEG_DIR"
printf '%s\0' "$@" > "$dir/argv"
echo $$ > "$dir/pid"
mode=$(cat "$dir/mode" 2>/dev/null || echo sources)
code=$(cat "$dir/code" 2>/dev/null || echo 0)
case "$mode" in
  hang)
    exec sleep 3600
    ;;
  fail)
    cat "$dir/err.fail" >&2 2>/dev/null
    exit "${code:-1}"
    ;;
  *)
    format="$3"
    [ -f "$dir/out.$format" ] && cat "$dir/out.$format"
    [ -f "$dir/err.$format" ] && cat "$dir/err.$format" >&2
    exit "$code"
    ;;
esac
