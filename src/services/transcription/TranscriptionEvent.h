#pragma once

#include "library/TranscriptSegment.h"

#include <QList>
#include <QString>

/// Progress of a transcription run, delivered on the main thread.
struct TranscriptionEvent {
    enum class Kind {
        downloadingModel,   ///< fraction of the speech model received
        progress,           ///< fraction of the audio transcribed
        segmentsDiscovered, ///< a batch of newly found segments
        liveText,           ///< the text of the window being decoded
        extractingAudio,    ///< a video file's audio is being exported
        loadingModel,       ///< the model files are present; the engine is loading
    };

    Kind kind = Kind::progress;
    double fraction = 0;
    QList<TranscriptSegment> segments;
    QString text;

    static TranscriptionEvent downloadingModel(double fraction) { return {Kind::downloadingModel, fraction, {}, {}}; }
    static TranscriptionEvent progress(double fraction) { return {Kind::progress, fraction, {}, {}}; }
    static TranscriptionEvent segmentsDiscovered(QList<TranscriptSegment> segments)
    {
        return {Kind::segmentsDiscovered, 0, std::move(segments), {}};
    }
    static TranscriptionEvent liveText(QString text) { return {Kind::liveText, 0, {}, std::move(text)}; }
    static TranscriptionEvent extractingAudio() { return {Kind::extractingAudio, 0, {}, {}}; }
    static TranscriptionEvent loadingModel() { return {Kind::loadingModel, 0, {}, {}}; }
};
