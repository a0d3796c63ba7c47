#pragma once

#include "library/items/ProcessingStep.h"

#include <QWidget>

#include <memory>

class EmptyStateView;
class QPushButton;
class VideoItem;
class VideoItemStage;
class VideoLibrary;

/// A failed item, shown in either tab: "<step> failed" with the message the
/// failing step recorded, a retry button ("Retry Summary" when Retry will
/// summarise again; disabled while another item is processed) and, when a summary
/// failed for want of an API key, "Open Settings…", reported through
/// settingsRequested().
class FailureView : public QWidget
{
    Q_OBJECT
public:
    FailureView(VideoLibrary& library, std::shared_ptr<VideoItem> item, QWidget* parent = nullptr);

    /// Shows the item's current failure.
    void refresh();

    /// The retry button's title for a failed item: what Retry will do.
    static QString retryTitle(const VideoItem& item);
    /// Whether the failure asks for a key that the settings window holds.
    static bool offersSettings(const VideoItemStage& stage);

    EmptyStateView* emptyState() const { return m_emptyState; }
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* settingsButton() const { return m_settings; }

signals:
    void settingsRequested();

private:
    VideoLibrary& m_library;
    std::shared_ptr<VideoItem> m_item;
    EmptyStateView* m_emptyState;
    QPushButton* m_retry;
    QPushButton* m_settings;
};
