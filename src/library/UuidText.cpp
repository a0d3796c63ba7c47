#include "library/UuidText.h"

#include <QRegularExpression>

namespace UuidText {

QString upper(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

bool isUuid(const QString& text)
{
    // Anchored as a whole: "$" alone would also accept a trailing newline.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    return form.match(text).hasMatch();
}

} // namespace UuidText
