/*
 * Serves the program's fixed choice lists: supported sites, video heights and audio bitrates. Each
 * table is a function-local static, built on the first call and handed out by const reference, so
 * callers share one copy and may keep the reference. Because they are built on demand, the tables
 * can also be read while other static objects are still being initialised.
 */
#include "core/constants.h"

namespace tarvelo::core {

const std::vector<Platform>& PLATFORMS() {
    static const std::vector<Platform> table = {
        {"youtube", "YouTube", {"youtube.com", "youtu.be", "youtube.com/shorts"}, "#FF0000"},
        {"tiktok", "TikTok", {"tiktok.com", "vm.tiktok.com"}, "#00F2EA"},
        {"instagram", "Instagram", {"instagram.com", "instagr.am"}, "#E1306C"},
        {"twitter", "Twitter / X", {"twitter.com", "x.com", "t.co"}, "#1DA1F2"},
        {"facebook", "Facebook", {"facebook.com", "fb.watch", "fb.com"}, "#1877F2"},
        {"vimeo", "Vimeo", {"vimeo.com"}, "#1AB7EA"},
        {"twitch", "Twitch", {"twitch.tv", "clips.twitch.tv"}, "#9146FF"},
        {"dailymotion", "Dailymotion", {"dailymotion.com", "dai.ly"}, "#0066DC"},
    };
    return table;
}

const std::vector<VideoResolution>& VIDEO_RESOLUTIONS() {
    // The header's default "1080" is a key of this table, so a change to that row has to keep the
    // two in step.
    static const std::vector<VideoResolution> table = {
        {"360", "360p", "360"},       {"480", "480p", "480"},
        {"720", "720p HD", "720"},    {"1080", "1080p Full HD", "1080"},
        {"1440", "1440p 2K", "1440"}, {"2160", "2160p 4K", "2160"},
    };
    return table;
}

const std::vector<AudioBitrate>& AUDIO_BITRATES() {
    static const std::vector<AudioBitrate> table = {
        {"96", "96 kbps", "96"},    {"128", "128 kbps", "128"},          {"192", "192 kbps", "192"},
        {"256", "256 kbps", "256"}, {"320", "320 kbps (máxima)", "320"},
    };
    return table;
}

}  // namespace tarvelo::core
