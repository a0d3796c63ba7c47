#pragma once

#include "library/items/TranscriptSegment.h"
#include "services/summary/SummaryPromptSettings.h"
#include "services/summary/TextGenerator.h"

#include <QList>
#include <QString>

/// What one summary is written from, all read before it starts.
struct SummaryRequest {
    QString title;
    QList<TranscriptSegment> segments;
    TextModel model;
    SummaryPromptSettings prompts;
};
