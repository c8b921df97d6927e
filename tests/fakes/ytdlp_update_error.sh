#!/bin/sh
# A managed yt-dlp whose self-update exits 0 yet reports an error.
echo "Current version: stable@2024.01.01 from yt-dlp/yt-dlp"
echo "ERROR: Unable to write to the yt-dlp executable; try running as administrator" >&2
exit 0
