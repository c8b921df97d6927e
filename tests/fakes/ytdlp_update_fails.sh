#!/bin/sh
# A managed yt-dlp whose self-update fails quietly.
echo "Latest version: stable@2099.01.01 from yt-dlp/yt-dlp"
exit 1
