#!/bin/sh
# A managed yt-dlp whose self-update (-U) succeeds. With TARVELO_FAKE_LOG set it
# notes when it starts and ends, so a test can see two runs overlap.
[ -n "$TARVELO_FAKE_LOG" ] && echo "start" >> "$TARVELO_FAKE_LOG" && sleep 0.3
echo "Current version: stable@2024.01.01 from yt-dlp/yt-dlp"
echo "Latest version: stable@2099.01.01 from yt-dlp/yt-dlp"
echo "Updated yt-dlp to stable@2099.01.01 from yt-dlp/yt-dlp"
[ -n "$TARVELO_FAKE_LOG" ] && echo "end" >> "$TARVELO_FAKE_LOG"
exit 0
