#pragma once

#include "library/settings/SummaryProvider.h"

#include <QString>
#include <QWidget>

#include <optional>

class AppSettings;
class QLabel;
class QProgressBar;
class VideoItem;

/// The Summary tab while a summary is being written and no text has come
/// yet: a spinner, the step's detail ("Summarizing…" without one) and at most
/// one notice, about the built-in model's first download or about long
/// recordings on the on-device and local providers. The long-recording notice
/// follows the provider setting live.
class SummarizingView : public QWidget
{
    Q_OBJECT
public:
    SummarizingView(VideoItem& item, const AppSettings& settings, QWidget* parent = nullptr);

    void refresh();

    /// The detail line for the item's current stage.
    static QString detailText(const VideoItem& item);
    /// The notice for the item when `provider` writes its summary, if any.
    static std::optional<QString> notice(const VideoItem& item, SummaryProvider provider);

    QLabel* detailLabel() const { return m_detail; }
    QLabel* noticeLabel() const { return m_notice; }

private:
    VideoItem& m_item;
    const AppSettings& m_settings;
    QProgressBar* m_spinner;
    QLabel* m_detail;
    QLabel* m_notice;
};
