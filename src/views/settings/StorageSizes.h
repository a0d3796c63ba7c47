#pragma once

#include <QFuture>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>

/// The folders the storage pane measures, in the order they are measured.
struct StorageFolders {
    QUrl summaryModels; ///< the on-device language-model folder (inside the speech-model folder)
    QUrl library;
    QUrl media;
    QUrl speechModels;
    QUrl downloader;
};

/// The storage pane's figures: bytes by size key.
namespace StorageSizes {

inline const QString library = QStringLiteral("library");
inline const QString media = QStringLiteral("media");
inline const QString summaryModels = QStringLiteral("summaryModels");
inline const QString models = QStringLiteral("models");
inline const QString bin = QStringLiteral("bin");

using Figures = QMap<QString, qint64>;

/// Measures the folders one after another (any thread). "models" is the
/// speech-model folder less the on-device folder inside it.
Figures compute(const StorageFolders& folders);

/// How the pane obtains its figures; the default runs `compute` on the
/// global thread pool. Tests pass their own to order the results.
using Computation = std::function<QFuture<Figures>(const StorageFolders&)>;
Computation inBackground();

} // namespace StorageSizes
