#include "views/list/VideoRowStyle.h"

#include "library/items/VideoItem.h"
#include "library/text/LocaleText.h"
#include "library/text/TimeFormatting.h"
#include "views/widgets/Symbol.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QtMath>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace {

// Every date the column can show: "Now", a time of day before and after
// noon, and every day of every month, as the locale writes them.
int widestDate(const QFontMetricsF& metrics)
{
    const QDate today = QDate::currentDate();
    int widest = VideoRowStyle::lineWidth(metrics, QStringLiteral("Now"));
    for (const QTime time : {QTime(10, 58), QTime(22, 58)})
        widest = qMax(widest, VideoRowStyle::lineWidth(metrics, TimeFormatting::relativeDate(QDateTime(today, time))));
    for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= QDate(2000, month, 1).daysInMonth(); ++day)
            widest = qMax(widest, VideoRowStyle::lineWidth(metrics, LocaleText::monthAndDay(QDate(2000, month, day))));
    }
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
    dateColumnWidth = qMax(widestDate(QFontMetricsF(captionFont)), qCeil(star.deviceIndependentSize().width()));
}

int VideoRowStyle::lineWidth(const QFontMetricsF& metrics, const QString& text)
{
    return qCeil(metrics.horizontalAdvance(text));
}

QString VideoRowStyle::fitted(const QFontMetricsF& metrics, const QString& text, int width)
{
    return metrics.elidedText(text, Qt::ElideRight, width);
}

int VideoRowStyle::titleWidth(const VideoItem& item) const
{
    auto known = m_titleWidths.find(&item);
    if (known == m_titleWidths.end())
        known = m_titleWidths.insert(&item, {});
    if (known->title.isNull() || known->title != item.title())
        *known = {item.title(), lineWidth(QFontMetricsF(titleFont), item.title())};
    return known->width;
}

void VideoRowStyle::measureTitles(const QList<std::shared_ptr<VideoItem>>& items) const
{
    // Below this many, measuring them one at a time as rows ask is as quick.
    constexpr qsizetype fewTitles = 256;
    constexpr qsizetype titlesPerTask = 512;
    // Entries of items gone are dropped now and then, with everything else.
    if (m_titleWidths.size() > 2 * items.size() + 1000)
        m_titleWidths.clear();
    QList<const VideoItem*> unknown;
    for (const auto& item : items) {
        const auto known = m_titleWidths.constFind(item.get());
        if (known == m_titleWidths.cend() || known->title != item->title())
            unknown.append(item.get());
    }
    if (unknown.size() < fewTitles)
        return;
    // Each task measures its own run of titles with its own metrics (fonts
    // are reentrant, each thread keeps its own font engines) and writes the
    // widths in their places.
    QList<MeasuredTitle> measured(unknown.size());
    for (qsizetype i = 0; i < unknown.size(); ++i)
        measured[i].title = unknown[i]->title();
    QList<qsizetype> starts;
    for (qsizetype start = 0; start < unknown.size(); start += titlesPerTask)
        starts.append(start);
    QtConcurrent::blockingMap(starts, [&, font = titleFont](qsizetype start) {
        const QFontMetricsF metrics(font);
        const qsizetype end = std::min(start + titlesPerTask, measured.size());
        for (qsizetype i = start; i < end; ++i)
            measured[i].width = lineWidth(metrics, measured[i].title);
    });
    for (qsizetype i = 0; i < unknown.size(); ++i)
        m_titleWidths.insert(unknown[i], std::move(measured[i]));
}

int VideoRowStyle::wrappedStatusHeight(const QString& status, int width) const
{
    if (lineWidth(QFontMetricsF(statusFont), status) <= width)
        return statusHeight;
    const QFontMetrics metrics(statusFont);
    return metrics.boundingRect(QRect(0, 0, width, 10'000), Qt::TextWordWrap, status).height();
}
