/*
 * Puts a run's language and timings into one display line, leaving out whatever is unknown.
 */
#include "services/transcription/TranscriptionResult.h"

#include <QStringList>

#include <cmath>

QString TranscriptionResult::statsLine() const
{
    QStringList parts;
    if (language)
        parts.append(*language);
    const double whole = std::isfinite(wallClockSeconds) ? std::trunc(wallClockSeconds) : 0.0;
    parts.append(QStringLiteral("took %1s").arg(static_cast<qint64>(whole)));
    // Without elapsed time there is no ratio; 120 s in 10 s reads "12.0x realtime".
    if (audioSeconds && wallClockSeconds > 0)
        parts.append(QString::asprintf("%.1fx realtime", *audioSeconds / wallClockSeconds));
    return parts.join(QStringLiteral(" \u00b7 "));
}
