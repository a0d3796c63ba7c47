#pragma once

#include <QtGlobal>

/// Progress of the on-device summariser, delivered on the main thread.
struct BuiltInSummaryEvent {
    enum class Kind {
        downloadingModel, ///< model files are being fetched: completed and total bytes
        summarizingPart,  ///< the notes of part `index` of `count` are being written
        loadingModel,     ///< the model files are present; the model is loading
        generating,       ///< the summary itself is being written
    };

    Kind kind = Kind::generating;
    qint64 completedBytes = 0;
    qint64 totalBytes = 0;
    int index = 0;
    int count = 0;

    static BuiltInSummaryEvent downloadingModel(qint64 completed, qint64 total)
    {
        return {Kind::downloadingModel, completed, total, 0, 0};
    }
    static BuiltInSummaryEvent summarizingPart(int index, int of) { return {Kind::summarizingPart, 0, 0, index, of}; }
    static BuiltInSummaryEvent loadingModel() { return {Kind::loadingModel, 0, 0, 0, 0}; }
    static BuiltInSummaryEvent generating() { return {Kind::generating, 0, 0, 0, 0}; }

    bool operator==(const BuiltInSummaryEvent&) const = default;
};
