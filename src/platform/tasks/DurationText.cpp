/*
 * Words a duration in seconds below one minute, and in rounded whole minutes and hours from there
 * on.
 */
#include "platform/tasks/DurationText.h"

namespace {

using namespace std::chrono;

QString amountText(qint64 amount, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(amount).arg(QLatin1String(amount == 1 ? one : many));
}

} // namespace

QString DurationText::of(milliseconds duration)
{
    if (duration < minutes(1)) {
        // Fractions survive here: 300 ms gives "0.3 seconds".
        const double seconds = double(duration.count()) / 1000.0;
        const QString unit = seconds == 1.0 ? QStringLiteral("second") : QStringLiteral("seconds");
        return QString::number(seconds) + u' ' + unit;
    }
    // Adding half a minute before the truncating cast rounds to the nearest minute: 59 min 30 s
    // becomes 60, hence "1 hour".
    const auto wholeMinutes = duration_cast<minutes>(duration + seconds(30)).count();
    const qint64 hours = wholeMinutes / 60;
    const qint64 rest = wholeMinutes % 60;
    if (hours == 0)
        return amountText(rest, "minute", "minutes");
    if (rest == 0)
        return amountText(hours, "hour", "hours");
    return amountText(hours, "hour", "hours") + u' ' + amountText(rest, "minute", "minutes");
}
