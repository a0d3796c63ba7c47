/*
 * Shows a summary in a text browser and edits only the tail of the document while the text grows.
 * Text enters through setSummary, which picks applyScale or applyText; both end in
 * renderIncrementally, where lines become styled runs. m_committedText and m_committedLength
 * describe the same finished lines, once as source text and once as a document position, so they
 * must change together. Clicks arrive at openLink, which tries a seek link first and a web link
 * second.
 */
#include "views/summary/SummaryTextView.h"

#include "views/widgets/TextCaretGuard.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>

namespace {

constexpr int textInset = 24;

QTextBlockFormat paragraphFormat(double lineSpacing)
{
    QTextBlockFormat format;
    format.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    return format;
}

// The line break after every complete line: the body font, no colour.
QTextCharFormat lineBreakFormat(double scale)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(SummaryRenderer::pixelSize(SummaryRenderer::bodyPointSize * scale));
    QTextCharFormat format;
    format.setFont(font);
    return format;
}

void insertLine(QTextCursor& cursor, const SummaryRenderer::StyledLine& line)
{
    cursor.setBlockFormat(paragraphFormat(line.lineSpacing));
    for (const SummaryRenderer::StyledRun& run : line.runs)
        cursor.insertText(run.text, run.format);
}

bool isSpaceAtEnds(const QString& text)
{
    return !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
}

} // namespace

SummaryTextView::SummaryTextView(double scale, QWidget* parent)
    : QTextBrowser(parent)
    , m_scale(scale)
{
    setAccessibleName(QStringLiteral("Summary"));
    // QTextBrowser would otherwise load a clicked link as its new document; anchorClicked is
    // emitted all the same.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(textInset);
    document()->setUndoRedoEnabled(false);
    connect(this, &QTextBrowser::anchorClicked, this, &SummaryTextView::openLink);
}

void SummaryTextView::setSummary(const QString& text, double scale)
{
    if (scale != m_scale)
        applyScale(text, scale);
    else
        applyText(text);
}

void SummaryTextView::applyText(const QString& text)
{
    if (text == m_renderedText)
        return;
    // While nothing is committed this holds for every text, so a changed first line is redrawn
    // without a jump to the top.
    if (text.startsWith(m_committedText)) {
        renderIncrementally(text);
        return;
    }
    m_committedText.clear();
    m_committedLength = 0;
    renderIncrementally(text);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void SummaryTextView::applyScale(const QString& text, double scale)
{
    const double oldScale = m_scale;
    m_scale = scale;
    // The cache is keyed by line text alone, so renderings made at the old scale must go before
    // any line is asked for.
    m_cache.clear();
    const int x = horizontalScrollBar()->value();
    const int y = verticalScrollBar()->value();

    m_committedText.clear();
    m_committedLength = 0;
    renderIncrementally(text);

    // Lay the new text out now so that the scroll range covers the new position.
    document()->documentLayout()->documentSize();
    horizontalScrollBar()->setValue(x);
    // A stored scale that is not positive gives no proportion; stay where we were.
    const double factor = oldScale > 0 ? scale / oldScale : 1.0;
    // A position of 300 at scale 1.0 becomes 450 at 1.5.
    verticalScrollBar()->setValue(qRound(y * factor));
}

void SummaryTextView::renderIncrementally(const QString& text)
{
    // With nothing committed, "a\nb" gives the complete line "a" and the unfinished line "b". Text
    // that ends in a line break leaves an empty unfinished line, so takeLast always finds an
    // entry.
    QStringList pieces = text.mid(m_committedText.size()).split('\n');
    const QString unfinished = pieces.takeLast();

    const TextCaretGuard caret(this, int(m_committedLength));
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(int(m_committedLength));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    qsizetype blockLength = 0;
    for (const QString& piece : std::as_const(pieces)) {
        // The reference points into m_cache and must be used before the next renderedLine call,
        // whose insert can move the entries.
        const SummaryRenderer::StyledLine& line = renderedLine(piece);
        insertLine(cursor, line);
        cursor.insertBlock(paragraphFormat(line.lineSpacing), lineBreakFormat(m_scale));
        // The extra 1 is the paragraph separator that insertBlock adds.
        blockLength += line.length() + 1;
    }
    // The unfinished line changes with almost every update: never cached.
    insertLine(cursor, SummaryRenderer::render(unfinished, m_scale));
    cursor.endEditBlock();

    // Without a line break lastIndexOf gives -1, so the committed text stays empty.
    m_committedText = text.left(text.lastIndexOf('\n') + 1);
    m_committedLength += blockLength;
    m_renderedText = text;
}

const SummaryRenderer::StyledLine& SummaryTextView::renderedLine(const QString& line)
{
    auto found = m_cache.find(line);
    if (found == m_cache.end())
        found = m_cache.insert(line, SummaryRenderer::render(line, m_scale));
    return found.value();
}

bool SummaryTextView::handleLink(const QUrl& link)
{
    if (link.scheme() != QLatin1String(SummaryRenderer::seekScheme)
        || link.host() != QLatin1String(SummaryRenderer::seekHost))
        return false;
    const QString last = link.path().section('/', -1);
    if (last.isEmpty() || isSpaceAtEnds(last))
        return false;
    bool ok = false;
    const double seconds = last.toDouble(&ok);
    if (!ok)
        return false;
    emit seekRequested(seconds);
    return true;
}

bool SummaryTextView::isWebLink(const QUrl& link)
{
    return link.isValid() && (link.scheme() == QLatin1String("https") || link.scheme() == QLatin1String("http"))
        && !link.host().isEmpty();
}

void SummaryTextView::openLink(const QUrl& link)
{
    // A seek link without a usable number falls through, and isWebLink then refuses its scheme.
    if (handleLink(link))
        return;
    if (isWebLink(link))
        QDesktopServices::openUrl(link);
}
