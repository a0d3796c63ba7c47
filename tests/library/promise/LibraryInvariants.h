#pragma once

#include "LibraryReferenceModel.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>

class VideoLibrary;

/// The library folder's promise, checked after a start against the
/// reference model:
///  - every file an item refers to, and every file of the user's that no
///    rule names as the application's, is still there, byte for byte;
///  - every item persisted before is shown exactly once, or the start says
///    why it shows none (the library is unavailable, with its path);
///  - nothing outside the library folder changed.
/// A start under faults may show fewer items (or none); it must still show
/// none twice, none the model does not know, and lose no file.
class LibraryInvariants
{
public:
    enum class Start { healthy, underFaults };

    /// `outside`: folders outside the library whose trees must not change
    /// (the user's files, the data and configuration folders but for the
    /// settings file the application owns).
    explicit LibraryInvariants(QList<QByteArray> outside);
    /// The test itself added files outside (a local file to add).
    void outsideChangedByTheTest();

    /// The broken promises, one sentence each; empty when it holds.
    QStringList check(const LibraryReferenceModel& model, const VideoLibrary& library, Start start) const;

private:
    QStringList checkShown(const LibraryReferenceModel& model, const VideoLibrary& library, const QByteArray& root,
                           Start start) const;
    static QStringList checkFiles(const LibraryReferenceModel& model, const QByteArray& root);
    QStringList checkOutside() const;
    QMap<QByteArray, QByteArray> outsideTree() const;

    QList<QByteArray> m_outside;
    QMap<QByteArray, QByteArray> m_outsideTree;
};
