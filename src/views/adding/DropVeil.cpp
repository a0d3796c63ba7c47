/*
 * Paints a translucent wash with a centred card of symbol, title and subtitle. m_blocked is the
 * only state: the three getters derive the card's content from it, cardRect() measures their texts
 * to size the card, and paintEvent() draws them from the top down.
 */
#include "views/adding/DropVeil.h"

#include "views/widgets/Symbol.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int symbolSize = 30;
constexpr int cardSpacing = 6;
constexpr int verticalPadding = 34;
constexpr int horizontalPadding = 54;

} // namespace

DropVeil::DropVeil(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dropVeil"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt then does not fill the area before painting, so the window's content shows through the
    // wash.
    setAttribute(Qt::WA_NoSystemBackground);
}

void DropVeil::setBlocked(bool blocked)
{
    if (m_blocked == blocked)
        return;
    m_blocked = blocked;
    // The texts and the symbol are worked out anew while painting, so a repaint is all a change
    // needs.
    update();
}

QString DropVeil::symbolName() const
{
    return m_blocked ? QStringLiteral("hourglass") : QStringLiteral("arrow.down.circle");
}

QString DropVeil::title() const
{
    return m_blocked ? QStringLiteral("Wait for the current item to finish") : QStringLiteral("Drop to transcribe & summarize");
}

QString DropVeil::subtitle() const
{
    return m_blocked ? QStringLiteral("Only one item processes at a time") : QStringLiteral("mp4 · mov · m4a · mp3 · wav");
}

QRectF DropVeil::cardRect() const
{
    const QFontMetrics headline(TypeScale::body(QFont::Bold));
    const QFontMetrics caption(TypeScale::caption(TypeScale::CaptionSize::small));
    const int contentWidth = qMax(qMax(headline.horizontalAdvance(title()), caption.horizontalAdvance(subtitle())),
                                  symbolSize);
    // With a headline 20 high and a caption 15 high, the content is 30 + 6 + 20 + 6 + 15 = 77 and
    // the card 77 + 2 * 34 = 145. paintEvent() steps through the same parts, so fonts and spacing
    // must be changed in both places.
    const int contentHeight = symbolSize + cardSpacing + headline.height() + cardSpacing + caption.height();
    const QSizeF size(contentWidth + 2 * horizontalPadding, contentHeight + 2 * verticalPadding);
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void DropVeil::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = ViewPalette::accent(this);
    wash.setAlphaF(0.07f);
    painter.fillRect(rect(), wash);

    const QRectF card = cardRect();
    QPainterPath shape;
    shape.addRoundedRect(card, 14, 14);
    QColor background = palette().color(QPalette::Window);
    background.setAlphaF(0.92f);
    painter.fillPath(shape, background);
    QPen dashes(ViewPalette::accent(this), 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // 4 and 2.5 pen widths at a width of 2 give dashes of 8 and gaps of 5.
    dashes.setDashPattern({8.0 / 2, 5.0 / 2}); // in units of the pen width
    painter.setPen(dashes);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so an inset of half its width, 1, keeps the dashes inside
    // the card. The radius drops from 14 to 13 to follow the same corner.
    painter.drawRoundedRect(card.adjusted(1, 1, -1, -1), 13, 13);

    const QFont headline = TypeScale::body(QFont::Bold);
    const QFont caption = TypeScale::caption(TypeScale::CaptionSize::small);
    double top = card.top() + verticalPadding;
    const QPixmap symbol = Symbol::pixmap(symbolName(), symbolSize, ViewPalette::accent(this));
    // The logical size, not the pixel count: 60 pixels at a device pixel ratio of 2 count as 30,
    // and centring by 60 would put the symbol too far left.
    const QSizeF symbolBox = symbol.deviceIndependentSize();
    painter.drawPixmap(QPointF(card.center().x() - symbolBox.width() / 2, top + (symbolSize - symbolBox.height()) / 2),
                       symbol);
    top += symbolSize + cardSpacing;
    painter.setFont(headline);
    painter.setPen(palette().color(QPalette::WindowText));
    const int headlineHeight = QFontMetrics(headline).height();
    painter.drawText(QRectF(card.left(), top, card.width(), headlineHeight), Qt::AlignCenter, title());
    top += headlineHeight + cardSpacing;
    painter.setFont(caption);
    painter.setPen(ViewPalette::secondary(this));
    painter.drawText(QRectF(card.left(), top, card.width(), QFontMetrics(caption).height()), Qt::AlignCenter, subtitle());
}
