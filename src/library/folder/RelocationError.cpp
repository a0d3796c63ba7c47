/*
 * Turns the reason for a refusal into the sentence shown to the user, and carries that sentence as
 * the exception's what() text.
 */
#include "library/folder/RelocationError.h"

#include "library/text/ByteCountText.h"

// The text is built before the base class exists, which works because `messageFor` is static. It
// is stored as UTF-8 and `message()` reads it back as UTF-8, so the dash in the space message
// survives the round trip.
RelocationError::RelocationError(Case kind, qint64 neededBytes)
    : std::runtime_error(messageFor(kind, neededBytes).toStdString())
    , m_kind(kind)
    , m_neededBytes(neededBytes)
{
}

// `neededBytes` goes into the text for `insufficientSpace` alone; the other cases ignore it.
QString RelocationError::messageFor(Case kind, qint64 neededBytes)
{
    switch (kind) {
    case Case::insufficientSpace:
        return QStringLiteral("Not enough free space there — the library needs %1.")
            .arg(ByteCountText::text(neededBytes));
    case Case::rootUnavailable:
        return QStringLiteral("Resolve the library folder first.");
    case Case::busy:
        return QStringLiteral("Wait for the current item to finish.");
    case Case::notAFolder:
        return QStringLiteral("That isn't a folder.");
    case Case::sameFolder:
        return QStringLiteral("That's already the library folder.");
    case Case::insideLibrary:
        return QStringLiteral("The destination is inside the current library folder.");
    case Case::containsLibrary:
        return QStringLiteral("The current library folder is inside the destination.");
    case Case::notWritable:
        return QStringLiteral("You don't have permission to write to that folder.");
    case Case::noLibraryAtLocation:
        return QStringLiteral("That folder doesn't contain a Skimwell library.");
    case Case::destinationHoldsLibraryFiles:
        return QStringLiteral("That folder already holds a Media folder or item folders. Choose an empty folder.");
    }
    // The switch has no default, so a compiler that checks enum switches can point out a case
    // without a text.
    return {};
}
