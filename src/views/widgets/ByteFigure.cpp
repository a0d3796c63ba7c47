#include "views/widgets/ByteFigure.h"

#include <QLocale>

namespace ByteFigure {

QString text(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace ByteFigure
