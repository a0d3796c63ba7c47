#pragma once

#include <string>
#include <vector>

namespace whisper {

/// A stretch of recognised speech; times in seconds from the recording's start.
struct Segment
{
    float start = 0.0f;
    float end = 0.0f;
    std::string text;
};

/// The segments of one chunk of audio (in time order) and its language code.
struct TranscriptionResult
{
    std::vector<Segment> segments;
    std::string language;
};

/// What the per-window callback sees while a window is decoded.
struct WindowProgress
{
    int window = 0;           // counts the windows of a run from 0, in the order they start
    float windowStart = 0.0f; // seconds
    std::string text;         // the window's text so far
    double fraction = 0.0;    // of the whole run done at this step; never falls during a run
};

} // namespace whisper
