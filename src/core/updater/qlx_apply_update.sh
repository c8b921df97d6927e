#!/bin/sh
# Installs a staged update once the program that staged it has ended, starts the new
# version, and puts the old one back when the new one does not show its window in
# time. The program writes this file into a private folder and runs it with
# /bin/sh; every value comes as an argument and is only ever expanded in quotes.
#
# Arguments: TARGET_DIR STAGE_DIR EXE_NAME APP_PID APP_START LOG CONFIRM_FILE
#   OLD_EXE_NAME WAIT_CHECKS CHECK_SECONDS KILL_PAUSE COPY_PAUSE LAUNCH_PAUSE
#   CONFIRM_CHECKS
# APP_START is the program's start time in clock ticks after boot (field 22 of
# /proc/PID/stat): with the pid it names that one process for good.

TARGET_DIR=$1
STAGE_DIR=$2
EXE_NAME=$3
APP_PID=$4
APP_START=$5
LOG=$6
CONFIRM_FILE=$7
OLD_EXE_NAME=$8
WAIT_CHECKS=$9
shift 9
CHECK_SECONDS=$1
KILL_PAUSE=$2
COPY_PAUSE=$3
LAUNCH_PAUSE=$4
CONFIRM_CHECKS=$5

# Built beside the install and swapped in by renames in the same folder, so the
# install is never half old and half new.
NEW_DIR=$TARGET_DIR.new
OLD_DIR=$TARGET_DIR.old

log() {
    printf '%s\n' "[$(date '+%H:%M:%S')] $1" >>"$LOG"
}

# True while process $1 runs (a zombie has ended) and, when $2 is given, is the one
# started at that time, so a later process that got the same pid never counts.
running() {
    proc_pid=$1
    proc_start=${2:-}
    proc_stat=$(cat "/proc/$proc_pid/stat" 2>/dev/null) || return 1
    # The command name in parentheses may hold blanks and ')': fields follow the last ')'.
    set -f
    # shellcheck disable=SC2086
    set -- ${proc_stat##*)}
    set +f
    case ${1:-} in
    Z | X | x | '') return 1 ;;
    esac
    [ -z "$proc_start" ] || [ "${20:-}" = "$proc_start" ]
}

# Starts $1 in the background; with a second argument the new version learns where
# to confirm its start. Sets STARTED_PID.
start_program() {
    if [ $# -gt 1 ]; then
        TARVELO_UPDATE_CONFIRM=$CONFIRM_FILE "$1" </dev/null >/dev/null 2>&1 &
    else
        "$1" </dev/null >/dev/null 2>&1 &
    fi
    STARTED_PID=$!
}

printf '%s\n' "[$(date '+%Y-%m-%d %H:%M:%S')] Update script started" >"$LOG"
printf '%s\n' "TARGET_DIR=$TARGET_DIR" "STAGE_DIR=$STAGE_DIR" "EXE_NAME=$EXE_NAME" \
    "APP_PID=$APP_PID" >>"$LOG"

# Wait for the program to end; end it by force at the last check.
log "Waiting for PID $APP_PID to exit..."
count=0
while running "$APP_PID" "$APP_START"; do
    count=$((count + 1))
    if [ "$count" -ge "$WAIT_CHECKS" ]; then
        log "Timeout - force killing PID $APP_PID"
        if running "$APP_PID" "$APP_START"; then
            kill -KILL "$APP_PID" 2>/dev/null
        fi
        sleep "$KILL_PAUSE"
        break
    fi
    sleep "$CHECK_SECONDS"
done
if [ "$count" -lt "$WAIT_CHECKS" ]; then
    log "Process exited normally"
fi

# A copy of the install with the staged files over it.
log "Starting file copy..."
sleep "$COPY_PAUSE"
rm -rf -- "$NEW_DIR"
copied=no
if cp -a -- "$TARGET_DIR" "$NEW_DIR" 2>>"$LOG" &&
    cp -a -- "$STAGE_DIR/." "$NEW_DIR/" 2>>"$LOG"; then
    copied=yes
else
    log "WARNING: the copy failed; the installed version stays as it was"
    rm -rf -- "$NEW_DIR"
fi
log "File copy completed"

# _internal belongs to an older layout: it goes when the new build has none.
if [ "$copied" = yes ] && [ ! -e "$STAGE_DIR/_internal" ] && [ -e "$NEW_DIR/_internal" ]; then
    log "Removing obsolete _internal folder"
    rm -rf -- "$NEW_DIR/_internal"
fi

swapped=no
if [ "$copied" = yes ]; then
    rm -rf -- "$OLD_DIR"
    if mv -T -- "$TARGET_DIR" "$OLD_DIR" 2>>"$LOG"; then
        if mv -T -- "$NEW_DIR" "$TARGET_DIR" 2>>"$LOG"; then
            swapped=yes
            log "New version in place"
        else
            mv -T -- "$OLD_DIR" "$TARGET_DIR" 2>>"$LOG"
        fi
    fi
    if [ "$swapped" = no ]; then
        log "WARNING: the new version could not be put in place"
        rm -rf -- "$NEW_DIR"
    fi
fi

rm -rf -- "$STAGE_DIR"
rmdir -- "${STAGE_DIR%/*}" 2>/dev/null

if [ "$swapped" = yes ]; then
    LAUNCH_NAME=$EXE_NAME
else
    LAUNCH_NAME=$OLD_EXE_NAME
fi
log "Launching \"$TARGET_DIR/$LAUNCH_NAME\""
sleep "$LAUNCH_PAUSE"
STARTED_PID=
if [ -f "$TARGET_DIR/$LAUNCH_NAME" ]; then
    if [ "$swapped" = yes ]; then
        start_program "$TARGET_DIR/$LAUNCH_NAME" confirm
    else
        start_program "$TARGET_DIR/$LAUNCH_NAME"
    fi
    log "App launched successfully"
else
    log "ERROR: Exe not found at \"$TARGET_DIR/$LAUNCH_NAME\""
fi

# The new version confirms once its window shows; otherwise the old one comes back.
if [ "$swapped" = yes ]; then
    outcome=
    checks=0
    while [ -z "$outcome" ]; do
        if [ -e "$CONFIRM_FILE" ]; then
            outcome=confirmed
        elif [ -z "$STARTED_PID" ] || ! running "$STARTED_PID"; then
            # It may have confirmed just before it ended.
            if [ -e "$CONFIRM_FILE" ]; then outcome=confirmed; else outcome=ended; fi
        elif [ "$checks" -ge "$CONFIRM_CHECKS" ]; then
            outcome=silent
        else
            checks=$((checks + 1))
            sleep "$CHECK_SECONDS"
        fi
    done
    if [ "$outcome" = confirmed ]; then
        log "Update confirmed"
        rm -rf -- "$OLD_DIR"
    else
        if [ "$outcome" = silent ]; then
            log "The new version did not show its window in time"
            kill -KILL "$STARTED_PID" 2>/dev/null
        else
            log "The new version ended before it showed its window"
        fi
        if [ -n "$STARTED_PID" ]; then
            wait "$STARTED_PID" 2>/dev/null
        fi
        log "Rollback: putting the previous version back"
        if mv -T -- "$TARGET_DIR" "$NEW_DIR" 2>>"$LOG" &&
            mv -T -- "$OLD_DIR" "$TARGET_DIR" 2>>"$LOG"; then
            rm -rf -- "$NEW_DIR"
            log "Launching \"$TARGET_DIR/$OLD_EXE_NAME\""
            start_program "$TARGET_DIR/$OLD_EXE_NAME"
        else
            log "ERROR: the previous version could not be put back"
        fi
    fi
fi

rm -f -- "$CONFIRM_FILE"
log "Update script finished"
rm -f -- "$0"
