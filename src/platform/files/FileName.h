#pragma once

#include <QByteArray>
#include <QString>

// File names as the file system holds them: bytes, not always UTF-8. A name
// decoded here keeps its bytes (each byte that is not part of valid UTF-8
// becomes one of the code points U+DC80 to U+DCFF, which valid UTF-8 never
// yields), so encoding it again reaches the same entry; QFile::decodeName
// would turn such bytes into U+FFFD and lose them.
namespace FileName {

QString decode(const QByteArray& bytes);
/// The bytes of a name or path decoded above; plain text encodes as UTF-8.
QByteArray encode(const QString& name);
/// Whether the bytes are valid UTF-8, so the name is plain text.
bool isText(const QByteArray& bytes);
/// The form in which two names that the user reads as one name are equal:
/// case folded, and accents composed, so that a name written decomposed (as
/// some systems store names, and copy or sync them) is the name written
/// composed. Every match of a file to what refers to it compares these.
/// Bytes that are not UTF-8 stay as they are.
QString matchKey(const QString& name);

} // namespace FileName
