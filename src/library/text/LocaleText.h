#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

#include <optional>

/// Texts that Qt's locale data cannot write, taken from ICU's: dates by
/// skeleton and language names in another language. Any thread.
namespace LocaleText {

/// The abbreviated month and the day, no year, as `locale` writes them
/// (ICU's skeleton "MMMd": "Mar 5", "5. März", "3月5日").
QString monthAndDay(const QDate& date, const QLocale& locale = QLocale());

/// The name of the language with this code ("de", "pt-BR") as `locale`
/// writes it ("German", "Deutsch", "ドイツ語"), else its English name, else
/// none when neither ICU nor Qt knows the code.
std::optional<QString> languageName(const QString& code, const QLocale& locale = QLocale());

} // namespace LocaleText
