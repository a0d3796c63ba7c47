#pragma once

#include <QUrl>

/// A checked request to move the library, shown to the user before it is
/// confirmed. `adoptExisting`: the destination already holds a library, so
/// confirming switches to it instead of copying.
struct RelocationPlan {
    QUrl destination;
    int itemCount = 0;
    qint64 totalBytes = 0;
    bool adoptExisting = false;

    /// Plans are identified by their destination's path.
    QString id() const { return destination.toLocalFile(); }
    bool operator==(const RelocationPlan&) const = default;
};
