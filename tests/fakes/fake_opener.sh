#!/bin/sh
# Stands in for xdg-open, gio and gdbus. Records the name it was called by and its
# arguments, each ended by a NUL, in $FAKE_OPENER_DIR/<name>.<pid>, then creates
# <name>.<pid>.done, and exits with the status written in $FAKE_OPENER_DIR/<name>.status
# (0 when there is no such file). Uses shell built-ins only: the tests run it with a PATH
# that holds nothing else.
name=${0##*/}
status=0
if [ -f "$FAKE_OPENER_DIR/$name.status" ]; then
    read -r status < "$FAKE_OPENER_DIR/$name.status"
fi
printf '%s\0' "$name" "$@" > "$FAKE_OPENER_DIR/$name.$$"
: > "$FAKE_OPENER_DIR/$name.$$.done"
exit "$status"
