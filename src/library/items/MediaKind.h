#pragma once

#include <QHashFunctions>
#include <QMetaType>

/// Whether an item is watched or listened to.
enum class MediaKind { video, audio };

inline size_t qHash(MediaKind kind, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(kind), seed);
}

Q_DECLARE_METATYPE(MediaKind)
