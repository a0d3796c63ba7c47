/*
 * Lays a transcript out as one text document in which the block number equals the segment row,
 * with the live text as one more block at the end. The editing methods keep that match: rebuild
 * starts afresh, insertSegmentRows and appendSegmentRows change part of the document, and
 * showLiveText rewrites the last block when its timer fires. Times and play glyphs are not in the
 * text; paintEvent draws them into the left margin that segmentBlockFormat leaves free. Painting,
 * hit tests and scroll targets rest on block rects, which are in document coordinates until the
 * scroll value is subtracted.
 */
#include "views/transcript/TranscriptViewList.h"

#include "library/text/TextTrimming.h"
#include "library/text/TimeFormatting.h"
#include "views/widgets/Symbol.h"
#include "views/widgets/TextCaretGuard.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QAbstractTextDocumentLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int rowVerticalPadding = 3;
constexpr int listVerticalPadding = 12;
constexpr int playPixelSize = 12;
constexpr double textLineSpacing = 2;
constexpr double highlightAlpha = 0.18;
constexpr double highlightRadius = 6;


// A row is one paragraph: line and paragraph breaks inside a text become soft
// line breaks, and the document's frame markers cannot be inserted as text.
QString asOneParagraph(QString text)
{
    for (QChar& c : text) {
        // Left in the text, one of these would make insertText start a new block, and block
        // numbers would no longer equal row numbers.
        if (c == '\n' || c == '\r' || c == QChar::ParagraphSeparator)
            c = QChar::LineSeparator;
        else if (c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1)
            c = QChar::ReplacementCharacter;
    }
    return text;
}

QColor tertiary(const QWidget* widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.35f);
    return colour;
}

} // namespace

TranscriptViewList::TranscriptViewList(QWidget* parent)
    : QTextBrowser(parent)
{
    setAccessibleName(QStringLiteral("Transcript"));
    setOpenLinks(false);
    setUndoRedoEnabled(false);
    setReadOnly(true);
    // setReadOnly sets interaction flags of its own, so this call must follow it.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    document()->setUndoRedoEnabled(false);
    setListPadding();
    m_liveTextUpdate.setSingleShot(true);
    // An interval of 0 fires on the next pass of the event loop, so several live text changes
    // within one pass cost one document edit.
    m_liveTextUpdate.setInterval(0);
    connect(&m_liveTextUpdate, &QTimer::timeout, this, &TranscriptViewList::showLiveText);
}

// 12 above the first row and below the last; clearing the document resets it.
// The layout drops the top margin of the frame's first paragraph, so the
// frame's top margin holds the first row's padding too.
void TranscriptViewList::setListPadding()
{
    // Qt keeps the document margin in the root frame's format, so it is written before that format
    // is read.
    document()->setDocumentMargin(0);
    QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    // setMargin writes all four sides, so the top (12 + 3 = 15) and the bottom must be set after
    // it.
    frame.setMargin(0);
    frame.setTopMargin(listVerticalPadding + rowVerticalPadding);
    frame.setBottomMargin(listVerticalPadding);
    document()->rootFrame()->setFrameFormat(frame);
}

void TranscriptViewList::setColumns(bool showTimestamps, bool playable)
{
    if (showTimestamps == m_showTimestamps && playable == m_playable)
        return;
    m_showTimestamps = showTimestamps;
    m_playable = playable;
    // The switches feed textIndent and through it the rows' margins, hence the rebuild. That
    // empties the document and with it the scroll range, so the position is read first.
    const int scroll = verticalScrollBar()->value();
    rebuild();
    verticalScrollBar()->setValue(scroll);
}

void TranscriptViewList::setSegments(const QList<TranscriptSegment>& segments)
{
    if (segments == m_segments)
        return;
    m_segments = segments;
    const int scroll = verticalScrollBar()->value();
    rebuild();
    verticalScrollBar()->setValue(scroll);
}

void TranscriptViewList::insertSegments(qsizetype first, const QList<TranscriptSegment>& rows)
{
    if (rows.isEmpty() || first < 0 || first > m_segments.size())
        return;
    m_segments.insert(first, rows.size(), TranscriptSegment{});
    std::copy(rows.cbegin(), rows.cend(), m_segments.begin() + first);
    const int scroll = verticalScrollBar()->value();
    // The list was empty before: block 0 is then an empty paragraph or the live row, while
    // insertSegmentRows expects a segment there.
    if (m_segments.size() == rows.size())
        rebuild();
    else
        insertSegmentRows(first, rows.size());
    verticalScrollBar()->setValue(scroll);
}

// Adds a paragraph for each of rows [first, first + count) of m_segments,
// leaving the paragraphs already laid out in place.
void TranscriptViewList::insertSegmentRows(qsizetype first, qsizetype count)
{
    const QTextBlock firstBlock = document()->findBlockByNumber(int(first));
    // No block has this number when rows go at the end and there is no live row. characterCount()
    // includes the closing paragraph separator, so minus 1 is the last cursor position.
    const TextCaretGuard caret(this, firstBlock.isValid() ? firstBlock.position() : document()->characterCount() - 1);
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (qsizetype row = first; row < first + count; ++row) {
        const QString text = asOneParagraph(TextTrimming::trimmedSpacesAndTabs(m_segments[row].text));
        if (row == 0) {
            // Before the first paragraph: it keeps its format and takes the new text.
            cursor.setPosition(0);
            cursor.insertText(text, segmentCharFormat());
            cursor.insertBlock(segmentBlockFormat(), segmentCharFormat());
        } else {
            // This row exists already, since the loop goes upwards. A block's length counts its
            // separator, so minus 1 is the end of its text; a block inserted there comes before
            // the next segment or the live row.
            const QTextBlock before = document()->findBlockByNumber(int(row - 1));
            cursor.setPosition(before.position() + before.length() - 1);
            cursor.insertBlock(segmentBlockFormat(), segmentCharFormat());
            cursor.insertText(text, segmentCharFormat());
        }
    }
    cursor.endEditBlock();
}

void TranscriptViewList::setLiveText(const QString& text)
{
    if (text == m_liveText)
        return;
    // True when the live paragraph exists and stays, so that only its text differs and the edit
    // can wait for the timer.
    const bool rowStays = hasLiveRow() && !text.isEmpty();
    m_liveText = text;
    if (rowStays) {
        m_liveTextUpdate.start();
        return;
    }
    // From here on the paragraph itself comes or goes and the document is changed at once, so a
    // pending update has nothing left to do.
    m_liveTextUpdate.stop();
    // appendSegmentRows needs a segment row in front of the live row. Called with the full size it
    // adds no segments and only replaces the tail.
    if (m_segments.isEmpty())
        rebuild();
    else
        appendSegmentRows(m_segments.size());
}

// The live row is the last paragraph; only its text changes.
void TranscriptViewList::showLiveText()
{
    if (!hasLiveRow())
        return;
    const QTextBlock live = document()->lastBlock();
    const TextCaretGuard caret(this, live.position());
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(live.position());
    // Stops before the separator, so the block and its format survive the replacement.
    cursor.setPosition(live.position() + live.length() - 1, QTextCursor::KeepAnchor);
    cursor.insertText(asOneParagraph(m_liveText), liveCharFormat());
    cursor.endEditBlock();
}

int TranscriptViewList::textIndent() const
{
    // Without the times no room is kept for the play button either.
    if (!m_showTimestamps)
        return 0;
    return timeColumnWidth + columnSpacing + (m_playable ? playButtonWidth + columnSpacing : 0);
}

QTextBlockFormat TranscriptViewList::segmentBlockFormat() const
{
    QTextBlockFormat format;
    format.setLeftMargin(sidePadding + textIndent());
    format.setRightMargin(sidePadding);
    format.setTopMargin(rowVerticalPadding);
    format.setBottomMargin(rowVerticalPadding);
    format.setLineHeight(textLineSpacing, QTextBlockFormat::LineDistanceHeight);
    return format;
}

QTextBlockFormat TranscriptViewList::liveBlockFormat() const
{
    QTextBlockFormat format;
    // No time is drawn beside the live text, so it starts right at the side padding.
    format.setLeftMargin(sidePadding);
    format.setRightMargin(sidePadding);
    format.setTopMargin(rowVerticalPadding);
    format.setBottomMargin(rowVerticalPadding);
    return format;
}

QTextCharFormat TranscriptViewList::segmentCharFormat() const
{
    QTextCharFormat format;
    format.setFont(TypeScale::body());
    format.setForeground(palette().color(QPalette::Text));
    return format;
}

QTextCharFormat TranscriptViewList::liveCharFormat() const
{
    QFont font = TypeScale::body();
    font.setItalic(true);
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(tertiary(this));
    return format;
}

void TranscriptViewList::rebuild()
{
    m_liveTextUpdate.stop();
    const TextCaretGuard caret(this, 0);
    document()->clear();
    setListPadding();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        // An emptied document still has one block, which the first row takes over. Inserting a
        // block for it would leave an empty row 0 and shift each row number by one.
        if (i == 0)
            cursor.setBlockFormat(segmentBlockFormat());
        else
            cursor.insertBlock(segmentBlockFormat(), segmentCharFormat());
        cursor.insertText(asOneParagraph(TextTrimming::trimmedSpacesAndTabs(m_segments[i].text)), segmentCharFormat());
    }
    if (!m_liveText.isEmpty()) {
        if (m_segments.isEmpty())
            cursor.setBlockFormat(liveBlockFormat());
        else
            cursor.insertBlock(liveBlockFormat(), liveCharFormat());
        cursor.insertText(asOneParagraph(m_liveText), liveCharFormat());
    }
    cursor.endEditBlock();
}

// Replaces everything after segment row `from - 1` (the live row, when there
// is one) with the segment rows from `from` on and the live row.
void TranscriptViewList::appendSegmentRows(qsizetype from)
{
    m_liveTextUpdate.stop();
    // `from` must be at least 1, because block `from - 1` is the anchor for the edit.
    const QTextBlock last = document()->findBlockByNumber(int(from - 1));
    const TextCaretGuard caret(this, last.position() + last.length() - 1);
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    // The selection begins before the anchor's separator, so an old live block goes as a whole and
    // not just its text.
    cursor.setPosition(last.position() + last.length() - 1);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    for (qsizetype i = from; i < m_segments.size(); ++i) {
        cursor.insertBlock(segmentBlockFormat(), segmentCharFormat());
        cursor.insertText(asOneParagraph(TextTrimming::trimmedSpacesAndTabs(m_segments[i].text)), segmentCharFormat());
    }
    if (!m_liveText.isEmpty()) {
        cursor.insertBlock(liveBlockFormat(), liveCharFormat());
        cursor.insertText(asOneParagraph(m_liveText), liveCharFormat());
    }
    cursor.endEditBlock();
}

// Blocks' bounding rects lay the document out as far as they reach, so the
// answer holds while the layout still runs in the background; the text
// control's hit test answers from that unfinished layout. Galloping from the
// first block lays out no more than twice the rows above `y`.
int TranscriptViewList::firstBlockEndingBelow(qreal y) const
{
    const int count = document()->blockCount();
    auto endsBelow = [&](int block) { return documentRowRect(block).bottom() > y; };
    int low = 0;
    int high = 0;
    // For an answer of 5, `high` goes 0, 1, 3, 7 and stops there with `low` at 4; the halving then
    // tests 5 and 4 and ends at 5. Blocks before `low` are known to end at or above `y`.
    for (int step = 1; high < count && !endsBelow(high); step *= 2) {
        low = high + 1;
        high = std::min(count, high + step);
    }
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (endsBelow(middle))
            high = middle;
        else
            low = middle + 1;
    }
    // Equals the block count when no block reaches below `y`, so callers must clamp or test the
    // result.
    return low;
}

int TranscriptViewList::blockAtViewportY(int y) const
{
    return firstBlockEndingBelow(y + verticalScrollBar()->value());
}

std::optional<int> TranscriptViewList::blockForIdentity(qint64 identity) const
{
    // The live row follows the segments, so with 10 segments it is block 10.
    if (identity == liveRowIdentity)
        return hasLiveRow() ? std::optional<int>(int(m_segments.size())) : std::nullopt;
    if (identity < 0 || identity >= m_segments.size())
        return std::nullopt;
    return int(identity);
}

QRectF TranscriptViewList::documentRowRect(int block) const
{
    const QRectF text = document()->documentLayout()->blockBoundingRect(document()->findBlockByNumber(block));
    return QRectF(0, text.top() - rowVerticalPadding, viewport()->width(), text.height() + 2 * rowVerticalPadding);
}

QRect TranscriptViewList::rowRect(qint64 identity) const
{
    const std::optional<int> block = blockForIdentity(identity);
    if (!block)
        return {};
    // A row at 500 in the document with the scroll bar at 480 is at 20 here. toAlignedRect rounds
    // outwards to whole pixels.
    return documentRowRect(*block).translated(0, -verticalScrollBar()->value()).toAlignedRect();
}

qreal TranscriptViewList::firstBaseline(int block) const
{
    const QTextBlock textBlock = document()->findBlockByNumber(block);
    // Asked for before the lines are read, because this call makes the layout reach the block.
    const QRectF rect = document()->documentLayout()->blockBoundingRect(textBlock);
    const QTextLayout* layout = textBlock.layout();
    if (!layout || layout->lineCount() == 0)
        return rect.top();
    const QTextLine line = layout->lineAt(0);
    return rect.top() + line.y() + line.ascent();
}

QRect TranscriptViewList::playButtonRect(int row) const
{
    if (row < 0 || row >= m_segments.size())
        return {};
    const qreal baseline = firstBaseline(row) - verticalScrollBar()->value();
    const int x = sidePadding + timeColumnWidth + columnSpacing;
    // For a baseline at 100 the button's 16 pixels run from 87 to 102.
    return QRect(x, qRound(baseline) - playPixelSize - 1, playButtonWidth, playPixelSize + 4);
}

QString TranscriptViewList::playButtonToolTip(int row) const
{
    if (row < 0 || row >= m_segments.size())
        return {};
    return QStringLiteral("Play from ") + TimeFormatting::clock(m_segments[row].start);
}

std::optional<qint64> TranscriptViewList::rowAtBottomEdge() const
{
    const int rows = int(m_segments.size()) + (hasLiveRow() ? 1 : 0);
    if (rows == 0)
        return std::nullopt;
    // When 3 rows end above the bottom edge, the search answers 3 and the clamp makes it row 2.
    const int block = std::clamp(blockAtViewportY(viewport()->height() - 1), 0, rows - 1);
    if (hasLiveRow() && block == m_segments.size())
        return liveRowIdentity;
    return block;
}

int TranscriptViewList::bottomScrollValue(qint64 identity) const
{
    const std::optional<int> block = blockForIdentity(identity);
    if (!block)
        return verticalScrollBar()->value();
    // The last row also shows the list's bottom padding.
    const bool isLast = *block == document()->blockCount() - 1;
    // A bottom at 900 in a viewport 400 high gives 500, or 512 for the last row.
    const qreal bottom = documentRowRect(*block).bottom() + (isLast ? listVerticalPadding : 0);
    return std::clamp(qCeil(bottom) - viewport()->height(), 0, verticalScrollBar()->maximum());
}

int TranscriptViewList::centreScrollValue(qint64 identity) const
{
    const std::optional<int> block = blockForIdentity(identity);
    if (!block)
        return verticalScrollBar()->value();
    const qreal centre = documentRowRect(*block).center().y();
    // A row centred at 800 in a viewport 400 high gives 600; one centred at 100 gives -100, which
    // is clamped to 0.
    return std::clamp(qRound(centre - viewport()->height() / 2.0), 0, verticalScrollBar()->maximum());
}

void TranscriptViewList::setHighlight(std::optional<int> row, double opacity)
{
    if (row == m_highlightedRow && opacity == m_highlightOpacity)
        return;
    m_highlightedRow = row;
    m_highlightOpacity = opacity;
    viewport()->update();
}

void TranscriptViewList::setHoveredRow(std::optional<int> row)
{
    if (row == m_hoveredRow)
        return;
    m_hoveredRow = row;
    viewport()->update();
}

std::optional<int> TranscriptViewList::segmentRowAt(const QPoint& viewportPoint) const
{
    if (m_segments.isEmpty())
        return std::nullopt;
    const int block = blockAtViewportY(viewportPoint.y());
    // rowRect is rounded to pixels while the search compares exact bottoms, so the neighbours are
    // tried too. The test against the size leaves out the live row.
    for (int candidate : {block, block - 1, block + 1}) {
        if (candidate >= 0 && candidate < m_segments.size() && rowRect(candidate).contains(viewportPoint))
            return candidate;
    }
    return std::nullopt;
}

void TranscriptViewList::paintEvent(QPaintEvent* event)
{
    // Painted before the base class so that the text lies on top. The painter's scope ends first,
    // because the viewport takes one active painter at a time. The size test skips a highlight
    // left over from a longer list.
    if (m_highlightedRow && *m_highlightedRow < m_segments.size() && m_highlightOpacity > 0) {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = ViewPalette::accent(this);
        fill.setAlphaF(float(highlightAlpha * m_highlightOpacity));
        QPainterPath path;
        path.addRoundedRect(QRectF(rowRect(*m_highlightedRow)), highlightRadius, highlightRadius);
        painter.fillPath(path, fill);
    }
    QTextBrowser::paintEvent(event);
    if (!m_showTimestamps || m_segments.isEmpty())
        return;

    QPainter painter(viewport());
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Starts at the first row in view and stops below the viewport, so the cost does not grow with
    // the transcript. The live row lies past the end of the loop and gets no time.
    for (int row = blockAtViewportY(0); row < m_segments.size(); ++row) {
        if (rowRect(row).top() > viewport()->height())
            break;
        paintRowDecorations(painter, row);
    }
}

void TranscriptViewList::paintRowDecorations(QPainter& painter, int row)
{
    const qreal baseline = firstBaseline(row) - verticalScrollBar()->value();
    const QFont timeFont = TypeScale::monospace(TypeScale::MonospaceSize::time);
    const QString time = TimeFormatting::clock(m_segments[row].start);
    const QFontMetricsF metrics(timeFont);
    painter.setFont(timeFont);
    painter.setPen(ViewPalette::secondary(this));
    // Right-aligned in the time column, on the baseline of the row's first line even when the text
    // wraps.
    painter.drawText(QPointF(sidePadding + timeColumnWidth - metrics.horizontalAdvance(time), baseline), time);
    if (showsPlayButtons() && m_hoveredRow == row) {
        const QPixmap glyph = Symbol::pixmap(QStringLiteral("play.circle.fill"), playPixelSize, ViewPalette::secondary(this));
        const QRect button = playButtonRect(row);
        const QSizeF size = glyph.deviceIndependentSize();
        painter.drawPixmap(QPointF(button.center().x() - size.width() / 2, button.center().y() - size.height() / 2),
                           glyph);
    }
}

void TranscriptViewList::mouseMoveEvent(QMouseEvent* event)
{
    setHoveredRow(segmentRowAt(event->position().toPoint()));
    QTextBrowser::mouseMoveEvent(event);
}

void TranscriptViewList::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const std::optional<int> row = segmentRowAt(point);
    // A press on the button stops here, so it does not start a text selection.
    if (event->button() == Qt::LeftButton && showsPlayButtons() && row && playButtonRect(*row).contains(point)) {
        // The hovered row changes only with mouse events, so it can be out of date after the list
        // scrolled under a still pointer.
        setHoveredRow(row);
        emit playRequested(*row);
        event->accept();
        return;
    }
    QTextBrowser::mousePressEvent(event);
}

bool TranscriptViewList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave) {
        setHoveredRow(std::nullopt);
    } else if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<int> row = segmentRowAt(help->pos());
        // Given the button's rect, Qt hides the tip once the pointer leaves it.
        if (showsPlayButtons() && row && playButtonRect(*row).contains(help->pos()))
            QToolTip::showText(help->globalPos(), playButtonToolTip(*row), viewport(), playButtonRect(*row));
        else
            QToolTip::hideText();
        return true;
    }
    return QTextBrowser::viewportEvent(event);
}
