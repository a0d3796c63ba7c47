#include "views/detail/ToastView.h"

#include "views/widgets/Symbol.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

ToastView::ToastView(QWidget* parent)
    : QWidget(parent)
    , m_message(new QLabel(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("toast"));
    auto* check = new QLabel(this);
    check->setPixmap(Symbol::pixmap(QStringLiteral("checkmark.circle.fill"), 14, ViewPalette::green()));
    m_message->setObjectName(QStringLiteral("toastMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(TypeScale::caption(TypeScale::CaptionSize::callout, QFont::Medium));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(6);
    layout->addWidget(check, 0, Qt::AlignVCenter);
    layout->addWidget(m_message, 0, Qt::AlignVCenter);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 38));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
}

void ToastView::setMessage(const QString& message)
{
    m_message->setText(message);
    adjustSize();
}

QString ToastView::message() const
{
    return m_message->text();
}

void ToastView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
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
}
