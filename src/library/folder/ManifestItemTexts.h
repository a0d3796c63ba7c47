#pragma once

#include <QByteArray>
#include <QList>

/// The exact bytes of each element of a manifest's item list, so that a record
/// the library cannot read is written back as it was read, untouched by any
/// JSON reader's rounding or merging.
namespace ManifestItemTexts {

/// The elements, in order, of the item list of `text`, a JSON text that a
/// reader has already taken: the array under the last top-level member named
/// "items", as Qt's reader keeps the last. Empty when there is none.
QList<QByteArray> of(const QByteArray& text);

} // namespace ManifestItemTexts
