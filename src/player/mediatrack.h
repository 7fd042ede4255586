#pragma once
// One audio, video or subtitle track of the file playing, as the decoder
// reports it. Every text comes from the media file and is untrusted.
#include <QString>

#include <cstdint>

struct MediaTrack
{
    enum Kind { Video, Audio, Subtitle };

    Kind kind = Audio;
    // The decoder's number of the track within its kind (1, 2, ...).
    int64_t id = 0;
    QString title;
    // Language tag as the file gives it ("eng", "chi", "zh-CN"), or empty.
    QString lang;
    QString codec;
    // Audio channels; 0 when unknown.
    int channels = 0;
    bool selected = false;
    // Loaded from a file of its own (beside the media or added by hand).
    bool external = false;
    QString externalFile;
};
