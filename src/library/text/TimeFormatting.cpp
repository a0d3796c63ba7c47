#include "library/text/TimeFormatting.h"

#include "library/text/LocaleText.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <cstdint>
#include <limits>

namespace TimeFormatting {

namespace {

// The locale's short time; the C locale's has seconds, which a short time
// never shows.
QString shortTimeFormat(const QLocale& locale)
{
    static const QRegularExpression seconds(QStringLiteral("[^Hhm]?s+"));
    return locale.timeFormat(QLocale::ShortFormat).remove(seconds);
}

// Whole seconds, floored; negatives, NaN and values beyond 64 bits stay in range.
qint64 wholeSeconds(double seconds)
{
    if (std::isnan(seconds) || seconds <= 0)
        return 0;
    constexpr double limit = 9.2e18;
    if (seconds >= limit)
        return static_cast<qint64>(limit);
    return static_cast<qint64>(std::floor(seconds));
}

} // namespace

QString clock(double seconds)
{
    const qint64 s = wholeSeconds(seconds);
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

QString timestamp(double seconds)
{
    const qint64 s = wholeSeconds(seconds);
    return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

QString compactDuration(double seconds)
{
    if (!(seconds >= 60) || !std::isfinite(seconds))
        return QStringLiteral("0 m");
    const double hours = seconds / 3600.0;
    // Printed as a double: hours past the range of any integer type stay whole digits.
    if (hours >= 10)
        return QString::number(std::round(hours), 'f', 0) + QStringLiteral(" h");
    if (hours >= 1)
        return QString::number(hours, 'f', 1) + QStringLiteral(" h");
    return QString::number(static_cast<qint64>(std::round(seconds / 60.0))) + QStringLiteral(" m");
}

QString relativeDate(const QDateTime& date)
{
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    if (local.date() == QDate::currentDate())
        return locale.toString(local.time(), shortTimeFormat(locale));
    return LocaleText::monthAndDay(local.date(), locale);
}

} // namespace TimeFormatting
