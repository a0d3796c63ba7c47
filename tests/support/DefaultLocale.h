#pragma once

// Makes a locale the default for as long as it exists, then restores the
// previous one. Test code only.
//
//   const DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));

#include <QLocale>

class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_previous); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    QLocale m_previous;
};
