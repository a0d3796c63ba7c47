#pragma once

#include "library/items/TranscriptSegment.h"

#include <QList>
#include <QTextBrowser>
#include <QTimer>

#include <limits>
#include <optional>

/// The rows of a transcript: one paragraph per segment, in order, and a last,
/// provisional paragraph for the recognizer's live text. Segment texts are
/// selectable; the time column, the play buttons (shown on hover) and the
/// highlight behind a row are drawn beside and behind the text. Segments
/// inserted anywhere are added without touching the rows already laid out.
///
/// Rows are named by identity: a segment row by its index, the live row by
/// liveRowIdentity.
class TranscriptViewList : public QTextBrowser
{
    Q_OBJECT
public:
    static constexpr qint64 liveRowIdentity = std::numeric_limits<qint64>::max();

    /// Layout of a row (logical pixels).
    static constexpr int sidePadding = 24;
    static constexpr int timeColumnWidth = 56;
    static constexpr int columnSpacing = 10;
    static constexpr int playButtonWidth = 14;

    explicit TranscriptViewList(QWidget* parent = nullptr);

    /// Whether rows show the time column; with it, `playable` adds the play buttons.
    void setColumns(bool showTimestamps, bool playable);
    bool showsTimestamps() const { return m_showTimestamps; }
    bool showsPlayButtons() const { return m_showTimestamps && m_playable; }
    /// Shows `segments` in place of the shown rows, all laid out again.
    void setSegments(const QList<TranscriptSegment>& segments);
    /// Adds `rows` as rows [first, first + rows.size()), leaving the rows
    /// already laid out in place.
    void insertSegments(qsizetype first, const QList<TranscriptSegment>& rows);
    /// Shows `text` as the live row; none while it is empty. The row appears
    /// and goes at once; while it stays, changes of its text are shown once
    /// per turn of the event loop (the recognizer reports every step).
    void setLiveText(const QString& text);

    const QList<TranscriptSegment>& segments() const { return m_segments; }
    bool hasLiveRow() const { return !m_liveText.isEmpty(); }

    /// A row's padded area, in viewport coordinates; empty for a row that does not exist.
    QRect rowRect(qint64 identity) const;
    /// The play button of a segment row, in viewport coordinates.
    QRect playButtonRect(int row) const;
    /// The tool tip of a segment row's play button: "Play from " and its start.
    QString playButtonToolTip(int row) const;
    /// The row at the bottom edge of the visible area, if any row exists.
    std::optional<qint64> rowAtBottomEdge() const;
    /// The scroll value that puts the row's bottom edge at the bottom of the visible area.
    int bottomScrollValue(qint64 identity) const;
    /// The scroll value that centres the row vertically.
    int centreScrollValue(qint64 identity) const;

    std::optional<int> hoveredRow() const { return m_hoveredRow; }
    /// The row drawn highlighted, with the opacity of its highlight (1 = full).
    void setHighlight(std::optional<int> row, double opacity = 1.0);
    std::optional<int> highlightedRow() const { return m_highlightedRow; }
    double highlightOpacity() const { return m_highlightOpacity; }

signals:
    void playRequested(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void rebuild();
    void setListPadding();
    void appendSegmentRows(qsizetype from);
    void showLiveText();
    void insertSegmentRows(qsizetype first, qsizetype count);
    void setHoveredRow(std::optional<int> row);
    std::optional<int> segmentRowAt(const QPoint& viewportPoint) const;
    QRectF documentRowRect(int block) const;
    /// The first block whose padded row ends below `y` (document coordinates);
    /// the block count when none does.
    int firstBlockEndingBelow(qreal y) const;
    int blockAtViewportY(int y) const;
    std::optional<int> blockForIdentity(qint64 identity) const;
    qreal firstBaseline(int block) const;
    int textIndent() const;
    QTextBlockFormat segmentBlockFormat() const;
    QTextBlockFormat liveBlockFormat() const;
    QTextCharFormat segmentCharFormat() const;
    QTextCharFormat liveCharFormat() const;
    void paintRowDecorations(QPainter& painter, int block);

    QList<TranscriptSegment> m_segments;
    QString m_liveText;
    QTimer m_liveTextUpdate;
    bool m_showTimestamps = true;
    bool m_playable = false;
    std::optional<int> m_hoveredRow;
    std::optional<int> m_highlightedRow;
    double m_highlightOpacity = 1.0;
};
