/*
 * Forwards byte counts to ByteCountText, so both give identical wording.
 */
#include "views/widgets/ByteFigure.h"

#include "library/text/ByteCountText.h"

namespace ByteFigure {

QString text(qint64 bytes)
{
    return ByteCountText::text(bytes);
}

} // namespace ByteFigure
