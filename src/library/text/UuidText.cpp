#include "library/text/UuidText.h"

namespace UuidText {

QString upper(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

bool isUuid(const QString& text)
{
    // 8-4-4-4-12 hexadecimal digits and nothing else (no trailing newline);
    // by hand, as opening a library asks it of every record and folder.
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool isDash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool isHex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (isDash ? c != u'-' : !isHex)
            return false;
    }
    return true;
}

} // namespace UuidText
