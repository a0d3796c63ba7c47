#pragma once

// A media file that could not be read, decoded or exported, with a message
// the user can read.
//
// Usage:
//   catch (const MediaError& error) {
//       if (error.kind() == MediaError::Kind::noAudioTrack) ...
//       show(error.message());
//   }

#include <QString>

#include <stdexcept>

class MediaError : public std::runtime_error
{
public:
    enum class Kind {
        noAudioTrack, ///< the file has no audio stream
        failed,       ///< anything else: not media, unsupported, damaged, not writable
    };

    MediaError(Kind kind, const QString& message);

    Kind kind() const { return m_kind; }
    QString message() const;

private:
    Kind m_kind;
};
