#include "library/text/LocaleText.h"

#include <QDateTime>
#include <QTimeZone>

#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/uloc.h>

#include <memory>

namespace LocaleText {

namespace {

QString fromUtf16(const UChar* text, int32_t length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

// Qt's name ("de_DE", "C") is an ICU locale id as it is.
QByteArray icuLocale(const QLocale& locale)
{
    return locale.name().toLatin1();
}

struct FormatCloser {
    void operator()(UDateFormat* format) const { udat_close(format); }
};
using DateFormat = std::unique_ptr<UDateFormat, FormatCloser>;

// The formatter for "MMMd" in one locale. Days are formatted at noon UTC,
// so the zone never moves them.
DateFormat monthDayFormat(const QByteArray& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator* generator = udatpg_open(locale.constData(), &status);
    UChar pattern[64];
    const int32_t length = udatpg_getBestPattern(generator, u"MMMd", -1, pattern, 64, &status);
    udatpg_close(generator);
    if (U_FAILURE(status))
        return {};
    DateFormat format(udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.constData(), u"UTC", -1, pattern, length, &status));
    return U_SUCCESS(status) ? std::move(format) : DateFormat();
}

} // namespace

QString monthAndDay(const QDate& date, const QLocale& locale)
{
    // Making a formatter costs far more than using one: each thread keeps
    // the last one it made (a formatter is not shared between threads).
    thread_local QByteArray cachedLocale;
    thread_local DateFormat cached;
    const QByteArray id = icuLocale(locale);
    if (!cached || id != cachedLocale) {
        cached = monthDayFormat(id);
        cachedLocale = id;
    }
    if (cached) {
        const UDate when = double(QDateTime(date, QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch());
        UChar text[64];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = udat_format(cached.get(), when, text, 64, nullptr, &status);
        if (U_SUCCESS(status))
            return fromUtf16(text, length);
    }
    return locale.toString(date, QStringLiteral("MMM d"));
}

std::optional<QString> languageName(const QString& code, const QLocale& locale)
{
    const QByteArray language = code.toLatin1().replace('-', '_');
    UChar name[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayLanguage(language.constData(), icuLocale(locale).constData(), name, 128, &status);
    // ICU answers a code it has no name for with the code itself.
    const QString found = U_SUCCESS(status) ? fromUtf16(name, length) : QString();
    if (!found.isEmpty() && found.compare(code.section(QLatin1Char('-'), 0, 0), Qt::CaseInsensitive) != 0)
        return found;
    const QLocale::Language known = QLocale::codeToLanguage(code);
    if (known == QLocale::AnyLanguage || known == QLocale::C)
        return std::nullopt;
    return QLocale::languageToString(known);
}

} // namespace LocaleText
