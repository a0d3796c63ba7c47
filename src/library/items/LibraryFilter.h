/*
 * Defines the filters, whose numeric values LibraryCounts uses as bit positions and array indexes,
 * and makes them hashable and storable in a QVariant.
 */
#pragma once

#include <QHashFunctions>
#include <QMetaType>

/// The sidebar's choice of list.
enum class LibraryFilter { videos, audio, starred, inProgress };

inline size_t qHash(LibraryFilter filter, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(filter), seed);
}

Q_DECLARE_METATYPE(LibraryFilter)
