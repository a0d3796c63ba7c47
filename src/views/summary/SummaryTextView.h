#pragma once

#include "views/summary/SummaryRenderer.h"

#include <QHash>
#include <QString>
#include <QTextBrowser>

class QUrl;

/// The summary as rich text, rendered line by line with SummaryRenderer and
/// kept up to date as the text streams in: complete lines stay in the
/// document once rendered, and each update replaces only what follows the
/// last line break it had seen. A text that no longer begins with the lines
/// already shown is rebuilt and scrolled to the top; a new scale re-renders
/// everything and keeps the same part of the summary in view.
///
/// A click on a time-stamp chip ("skimwell://seek/<seconds>") is reported
/// through seekRequested(); other links open in the browser only when they
/// are http or https (a summary is written from outside text, so a link to a
/// file or to another application does nothing).
///
///   SummaryTextView view(scale);
///   connect(&view, &SummaryTextView::seekRequested, ..., [](double s) { ... });
///   view.setSummary(item.summaryText(), scale);   // after every change
class SummaryTextView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit SummaryTextView(double scale, QWidget* parent = nullptr);

    /// Brings the view to `text` at `scale`: applyScale when the scale
    /// changed, applyText otherwise.
    void setSummary(const QString& text, double scale);

    /// Shows `text` at the current scale, incrementally when it begins with
    /// the committed lines; otherwise rebuilt and scrolled to the top.
    void applyText(const QString& text);
    /// Re-renders `text` at `scale` and scrolls proportionally.
    void applyScale(const QString& text, double scale);
    /// Replaces the document from the committed lines on with the rendering
    /// of what follows them in `text`, which must begin with them.
    void renderIncrementally(const QString& text);

    /// Reports a seek link's seconds and answers true; false for every other link.
    bool handleLink(const QUrl& link);
    /// Whether a link that is not a seek link may be opened in the browser.
    static bool isWebLink(const QUrl& link);
    /// Does what a click on `link` does: seeks, opens a web link, or nothing.
    void openLink(const QUrl& link);

    double scale() const { return m_scale; }
    /// The summary text the document shows.
    QString renderedText() const { return m_renderedText; }
    /// renderedText() up to and including its last line break.
    QString committedText() const { return m_committedText; }
    /// The length of the committed lines' rendering at the start of the document.
    qsizetype committedLength() const { return m_committedLength; }
    /// The renderings of complete lines at scale(), by line text.
    const QHash<QString, SummaryRenderer::StyledLine>& cache() const { return m_cache; }

signals:
    void seekRequested(double seconds);

private:
    const SummaryRenderer::StyledLine& renderedLine(const QString& line);

    double m_scale;
    QHash<QString, SummaryRenderer::StyledLine> m_cache;
    QString m_renderedText;
    QString m_committedText;
    qsizetype m_committedLength = 0;
};
