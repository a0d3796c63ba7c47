#include "library/text/ByteCountText.h"

#include <QLocale>

namespace ByteCountText {

QString text(qint64 bytes)
{
    const QLocale locale;
    // Qt writes every count below a kilobyte as "<n> bytes".
    if (bytes == 1)
        return locale.toString(1) + QStringLiteral(" byte");
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace ByteCountText
