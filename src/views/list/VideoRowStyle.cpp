#include "views/list/VideoRowStyle.h"

#include "library/LocaleText.h"
#include "library/TimeFormatting.h"
#include "views/widgets/Symbol.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QDateTime>
#include <QFontMetrics>

namespace {

int widestDate(const QFontMetrics& metrics)
{
    const QDate today = QDate::currentDate();
    int widest = metrics.horizontalAdvance(QStringLiteral("Now"));
    for (const QTime time : {QTime(10, 58), QTime(22, 58)})
        widest = qMax(widest, metrics.horizontalAdvance(TimeFormatting::relativeDate(QDateTime(today, time))));
    for (int month = 1; month <= 12; ++month)
        widest = qMax(widest, metrics.horizontalAdvance(LocaleText::monthAndDay(QDate(2000, month, 28))));
    return widest;
}

} // namespace

VideoRowStyle::VideoRowStyle()
    : titleFont(TypeScale::body(QFont::DemiBold))
    , captionFont(TypeScale::caption())
    , statusFont(TypeScale::caption(TypeScale::CaptionSize::regular, QFont::Medium))
    , star(Symbol::pixmap(QStringLiteral("star.fill"), 9, ViewPalette::yellow()))
{
    const QFontMetrics title(titleFont);
    // A font whose leading is negative spaces its lines closer than its glyphs reach.
    titleLineHeight = qMax(title.lineSpacing(), title.height());
    const QFontMetrics caption(captionFont);
    captionHeight = caption.height();
    statusHeight = QFontMetrics(statusFont).height();
    dateColumnWidth = qMax(widestDate(caption), qRound(star.deviceIndependentSize().width()));
}

int VideoRowStyle::titleWidth(const QString& title) const
{
    auto known = m_titleWidths.constFind(title);
    if (known == m_titleWidths.cend()) {
        if (m_titleWidths.size() > 100'000) // titles renamed many times over
            m_titleWidths.clear();
        known = m_titleWidths.insert(title, QFontMetrics(titleFont).horizontalAdvance(title));
    }
    return *known;
}

int VideoRowStyle::wrappedStatusHeight(const QString& status, int width) const
{
    const QFontMetrics metrics(statusFont);
    if (metrics.horizontalAdvance(status) <= width)
        return statusHeight;
    return metrics.boundingRect(QRect(0, 0, width, 10'000), Qt::TextWordWrap, status).height();
}
