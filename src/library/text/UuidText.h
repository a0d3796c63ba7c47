#pragma once

#include <QString>
#include <QUuid>

// The text form of item ids: 36 characters, hexadecimal digits in groups of
// 8-4-4-4-12; written in upper case, read in either case.
namespace UuidText {

QString upper(const QUuid& id);
bool isUuid(const QString& text);

} // namespace UuidText
