#pragma once

// Decodes the sound of a local audio or video file into the samples the
// speech engine listens to: 16 kHz, mono, 32-bit float.
//
// Usage, off the main thread (for example inside runInBackground):
//   std::vector<float> samples = AudioDecoder::decodeMono16k(path, token);
//   double seconds = samples.size() / double(AudioDecoder::sampleRate);
//
// Failures throw MediaError with a message for the user; a cancelled token
// throws CancellationError. Thread-safe; calls share nothing.

#include <QString>

#include <stop_token>
#include <vector>

class AudioDecoder
{
public:
    static constexpr int sampleRate = 16000;

    /// Decodes the first audio stream of a local file to 16 kHz mono float
    /// samples (-1..1), mixing channels down and resampling with
    /// libswresample. Blocking: call off the main thread. Throws MediaError
    /// (message = user-readable) when the file cannot be opened/decoded or
    /// has no audio stream (MediaError::Kind::noAudioTrack). Checks `token`
    /// between packets and throws CancellationError when cancelled.
    static std::vector<float> decodeMono16k(const QString& path, std::stop_token token = {});
};
