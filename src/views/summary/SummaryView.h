#pragma once

#include <QPointer>
#include <QWidget>

class AppSettings;
class SummaryTextView;
class SummaryViewFindBar;
class VideoItem;

/// The Summary tab's content once a summary text exists: the item's summary
/// in a SummaryTextView at the user's text size (the text-scale setting,
/// followed live), with a find bar on Ctrl+F. Follows the item's summary text as it
/// streams in. A click on a time stamp is reported through seekRequested().
///
///   auto* view = new SummaryView(item, settings, parent);
///   connect(view, &SummaryView::seekRequested, pane, &ItemDetailView::seekToTranscript);
class SummaryView : public QWidget
{
    Q_OBJECT
public:
    SummaryView(VideoItem& item, const AppSettings& settings, QWidget* parent = nullptr);

    /// `storedScale` when it is a positive number, else the default scale.
    static double usableScale(double storedScale);

    SummaryTextView* textView() const { return m_textView; }
    SummaryViewFindBar* findBar() const { return m_findBar; }

signals:
    void seekRequested(double seconds);

private:
    void refresh();

    QPointer<VideoItem> m_item;
    const AppSettings& m_settings;
    SummaryTextView* m_textView;
    SummaryViewFindBar* m_findBar;
};
