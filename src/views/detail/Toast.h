#pragma once

#include <QString>
#include <QUuid>

/// A short confirmation shown at the bottom of the item view ("Summary
/// copied"); every toast has a new id, so showing the same text again is a
/// new toast with its own full time on screen.
struct Toast {
    QString message;
    QUuid id = QUuid::createUuid();

    bool operator==(const Toast&) const = default;
};
