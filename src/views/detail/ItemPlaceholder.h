#pragma once

#include "library/items/VideoItemStage.h"

#include <QString>

/// What a tab shows while it has nothing to show yet: a symbol, a title and,
/// while the item is still being processed, the note that it is.
struct ItemPlaceholder {
    QString symbol;
    QString title;
    QString description;

    /// The placeholder's description for an item in `stage`: "This item is
    /// still processing." until the stage is terminal, then none.
    static QString descriptionFor(const VideoItemStage& stage)
    {
        return stage.isTerminal() ? QString() : QStringLiteral("This item is still processing.");
    }

    bool operator==(const ItemPlaceholder&) const = default;
};
