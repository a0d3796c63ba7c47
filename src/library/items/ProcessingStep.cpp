/*
 * Maps each step to its fixed label; `summarize` leaves the switch and shares the final return, so
 * every path yields a string.
 */
#include "library/items/ProcessingStep.h"

QString displayName(ProcessingStep step)
{
    switch (step) {
    case ProcessingStep::download:
        return QStringLiteral("Download");
    case ProcessingStep::transcribe:
        return QStringLiteral("Transcribe");
    case ProcessingStep::summarize:
        break;
    }
    return QStringLiteral("Summarize");
}
