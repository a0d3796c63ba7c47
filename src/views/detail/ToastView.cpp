#include "views/detail/ToastView.h"

#include "views/widgets/Symbol.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int horizontalPadding = 14;
constexpr int verticalPadding = 8;
constexpr int spacing = 6;

} // namespace

ToastView::ToastView(QWidget* parent)
    : QWidget(parent)
    , m_check(Symbol::pixmap(QStringLiteral("checkmark.circle.fill"), 14, ViewPalette::green()))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("toast"));
    setFont(TypeScale::caption(TypeScale::CaptionSize::callout, QFont::Medium));

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 38));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
}

void ToastView::setMessage(const QString& message)
{
    m_message = message;
    resize(sizeHint());
    update();
}

void ToastView::setOpacity(qreal opacity)
{
    m_opacity = qBound(0.0, opacity, 1.0);
    update();
}

QSize ToastView::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const QSizeF check = m_check.deviceIndependentSize();
    const int contentHeight = qMax(metrics.height(), qCeil(check.height()));
    return {2 * horizontalPadding + qCeil(check.width()) + spacing + metrics.horizontalAdvance(m_message) + 1,
            2 * verticalPadding + contentHeight};
}

void ToastView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.94f);
    painter.fillPath(path, material);
    painter.setPen(QPen(ViewPalette::quaternary(this), 1));
    painter.drawPath(path);

    const QSizeF check = m_check.deviceIndependentSize();
    painter.drawPixmap(QPointF(horizontalPadding, (height() - check.height()) / 2), m_check);
    const int textLeft = horizontalPadding + qCeil(check.width()) + spacing;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(textLeft, 0, width() - textLeft - horizontalPadding + 1, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, m_message);
}
