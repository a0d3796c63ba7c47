#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

/// The fields an item keeps exactly as they are stored: the item, its
/// restored form and its record each hold them once, here. A new stored field
/// is added to this list, and to the item's accessors when it is observed.
struct VideoItemFields {
    QUuid id;
    QString title;
    QDateTime addedAt;
    std::optional<double> durationSeconds;
    std::optional<QString> detectedLanguage;
    std::optional<QString> transcriptionStats;
    std::optional<QString> whisperModel;
    std::optional<QString> summaryProvider;
    std::optional<QString> summaryModel;

    bool operator==(const VideoItemFields&) const = default;

    /// Calls `visit(key, field)` for every field, with its key in "library.json".
    template<typename Fields, typename Visit>
    static void forEachField(Fields& fields, Visit&& visit)
    {
        visit("id", fields.id);
        visit("title", fields.title);
        visit("addedAt", fields.addedAt);
        visit("durationSeconds", fields.durationSeconds);
        visit("detectedLanguage", fields.detectedLanguage);
        visit("transcriptionStats", fields.transcriptionStats);
        visit("whisperModel", fields.whisperModel);
        visit("summaryProvider", fields.summaryProvider);
        visit("summaryModel", fields.summaryModel);
    }
};
