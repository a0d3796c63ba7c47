/*
 * Lays out text within a limited number of lines and cuts what does not fit. Measuring and drawing
 * share wrap() and lineHeight(), so the height reported to the layout matches the lines painted.
 * The cut is worked out afresh from the full text on each paint, so widening the widget brings
 * text back.
 */
#include "views/widgets/ElidingLabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace {

const QString ellipsis = QStringLiteral("\u2026");

} // namespace

ElidingLabel::ElidingLabel(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidingLabel::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void ElidingLabel::setMaxLines(int lines)
{
    // At least one line is kept, so a zero or negative limit acts as 1.
    m_maxLines = qMax(1, lines);
    updateGeometry();
    update();
}

void ElidingLabel::setElision(Elision elision)
{
    // Sizes are measured from the whole text, so the side that is cut affects only painting.
    m_elision = elision;
    update();
}

void ElidingLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void ElidingLabel::setTextColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

QStringList ElidingLabel::wrap(const QString& text, int width) const
{
    QStringList lines;
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero or less is raised to one pixel, so the layout still has a positive width
        // to break lines at.
        line.setLineWidth(qMax(1, width));
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

bool ElidingLabel::fits(const QString& text, int width) const
{
    return wrap(text, width).size() <= m_maxLines;
}

QString ElidingLabel::shownText(int width) const
{
    if (m_text.isEmpty() || fits(m_text, width))
        return m_text;
    // The longest part of the text, kept at the end that matters, that still
    // fits with its ellipsis; found by halving.
    qsizetype low = 0;
    qsizetype high = m_text.size();
    while (low < high) {
        // Rounding up makes the halving end: with low 6 and high 7, rounding down would try 6
        // forever. For 10 characters of which 6 fit, it tries 5, 8, 6 and 7, and stops at 6. If
        // none fits, low stays 0 and the ellipsis stands alone.
        const qsizetype middle = (low + high + 1) / 2;
        const QString candidate =
            m_elision == Elision::head ? ellipsis + m_text.right(middle) : m_text.left(middle).trimmed() + ellipsis;
        if (fits(candidate, width))
            low = middle;
        else
            high = middle - 1;
    }
    return m_elision == Elision::head ? ellipsis + m_text.right(low) : m_text.left(low).trimmed() + ellipsis;
}

QStringList ElidingLabel::shownLines(int width) const
{
    return wrap(shownText(width), width);
}

int ElidingLabel::lineHeight() const
{
    // A font whose leading is negative spaces its lines closer than its glyphs reach.
    const QFontMetrics metrics = fontMetrics();
    return qMax(metrics.lineSpacing(), metrics.height());
}

// With a limit of 2 and a pitch of 18, a text that wraps to 5 lines gives 36; an empty text still
// takes one line.
int ElidingLabel::heightForWidth(int width) const
{
    // A text that does not fit is cut to fill the lines it may take.
    const int lines = qMax(1, qMin<int>(m_maxLines, static_cast<int>(wrap(m_text, width).size())));
    return lines * lineHeight();
}

QSize ElidingLabel::sizeHint() const
{
    const int natural = fontMetrics().horizontalAdvance(m_text) + 1;
    // Beyond 320 pixels the hint stops widening and grows in height instead, up to the line limit.
    const int width = qMin(natural, 320);
    return {width, heightForWidth(width)};
}

QSize ElidingLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(ellipsis) * 2, lineHeight()};
}

void ElidingLabel::changeEvent(QEvent* event)
{
    // The hints depend on font metrics, so the layout has to ask for them again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

void ElidingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_colour.isValid() ? m_colour : palette().color(QPalette::WindowText));
    const int pitch = lineHeight();
    int top = 0;
    for (const QString& line : shownLines(width())) {
        // Trimming drops the space left at a wrap point, which would otherwise push centred or
        // right-aligned lines off their place.
        painter.drawText(QRect(0, top, width(), pitch), static_cast<int>(m_alignment | Qt::AlignVCenter),
                         line.trimmed());
        top += pitch;
    }
}
