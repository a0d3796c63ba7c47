#pragma once

#include <QDateTime>
#include <QString>

/// Short texts for positions, lengths and dates. Pure functions; any thread.
namespace TimeFormatting {

/// "m:ss" below one hour, "h:mm:ss" from one hour on; seconds floored,
/// negative values count as 0.
QString clock(double seconds);

/// "hh:mm:ss" with at least two hour digits (the transcript given to
/// language models); seconds floored, negative values count as 0.
QString timestamp(double seconds);

/// "N m" below one hour, "N.N h" below ten hours, "N h" from ten hours on.
QString compactDuration(double seconds);

/// The time of day for a moment today, otherwise the abbreviated month and
/// the day, in the user's locale.
QString relativeDate(const QDateTime& date);

} // namespace TimeFormatting
