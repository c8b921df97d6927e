#!/bin/sh
# A managed yt-dlp whose self-update never ends. With TARVELO_FAKE_PID set it writes
# its pid there first, so a test can see it was ended.
[ -n "$TARVELO_FAKE_PID" ] && echo $$ > "$TARVELO_FAKE_PID"
exec sleep 600
