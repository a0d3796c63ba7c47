/*
 * Shows a busy bar, a line of detail and sometimes a notice while an item is being summarized. The
 * texts come from static functions of the item and the provider, and refresh() puts them into the
 * labels. Only a change of provider is connected here; for changes of the item the owner has to
 * call refresh().
 */
#include "views/detail/SummarizingView.h"

#include "library/items/VideoItem.h"
#include "library/settings/AppSettings.h"
#include "services/summary/SummaryPrompts.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

constexpr int noticeMaxWidth = 380;

QString firstDownloadNotice()
{
    return QStringLiteral("First summary only: the built-in AI model is a large one-time download, so this can take a "
                          "few minutes depending on your connection.");
}

QString longRecordingNotice()
{
    return QStringLiteral("Long recordings take a while to summarize on this computer — the model reads the whole "
                          "transcript before it can write. For fast summaries, switch to a cloud provider in Settings.");
}

} // namespace

SummarizingView::SummarizingView(VideoItem& item, const AppSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_item(item)
    , m_settings(settings)
    , m_spinner(new QProgressBar(this))
    , m_detail(new QLabel(this))
    , m_notice(new QLabel(this))
{
    // Equal minimum and maximum of 0 make the bar show activity without a known progress.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedWidth(120);
    m_detail->setObjectName(QStringLiteral("summarizingDetail"));
    m_detail->setAlignment(Qt::AlignCenter);
    QPalette secondary = m_detail->palette();
    secondary.setColor(QPalette::WindowText, ViewPalette::secondary(this));
    m_detail->setPalette(secondary);

    m_notice->setObjectName(QStringLiteral("summarizingNotice"));
    m_notice->setWordWrap(true);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setMaximumWidth(noticeMaxWidth);
    m_notice->setFont(TypeScale::caption(TypeScale::CaptionSize::callout));
    QPalette tertiary = m_notice->palette();
    QColor faint = palette().color(QPalette::WindowText);
    faint.setAlphaF(0.35f);
    tertiary.setColor(QPalette::WindowText, faint);
    m_notice->setPalette(tertiary);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addStretch(1);
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    layout->addWidget(m_detail, 0, Qt::AlignHCenter);
    // A row of its own, so that the wrapped notice gets the height its lines need.
    auto* noticeRow = new QHBoxLayout;
    noticeRow->addStretch(1);
    // At 100 against 1 on each side, the notice gets nearly all the width until it reaches its
    // maximum of 380; past that, the two side stretches share the rest and keep it centred.
    noticeRow->addWidget(m_notice, 100);
    noticeRow->addStretch(1);
    layout->addLayout(noticeRow);
    layout->addStretch(1);

    connect(&settings, &AppSettings::summaryProviderChanged, this, &SummarizingView::refresh);
    refresh();
}

QString SummarizingView::detailText(const VideoItem& item)
{
    // Only a missing detail falls back to the general text; one that is present but empty is shown
    // as it is.
    const std::optional<QString>& detail = item.stage().detail();
    return detail ? *detail : QStringLiteral("Summarizing…");
}

std::optional<QString> SummarizingView::notice(const VideoItem& item, SummaryProvider provider)
{
    // The download is recognised by the opening words of the detail, case included, so the stage's
    // wording and this literal must change together. It is tested first, so a long recording shows
    // the download notice while the model is being fetched.
    if (detailText(item).startsWith(QLatin1String("Downloading model")))
        return firstDownloadNotice();
    const bool onThisComputer = provider == SummaryProvider::builtin || provider == SummaryProvider::local;
    // Both conditions are needed: a long transcript gets no notice with any other provider, and a
    // short one gets none on this computer.
    if (onThisComputer && SummaryPrompts::shouldChunk(item.segments()))
        return longRecordingNotice();
    return std::nullopt;
}

void SummarizingView::refresh()
{
    m_detail->setText(detailText(m_item));
    const std::optional<QString> text = notice(m_item, m_settings.summaryProvider());
    m_notice->setText(text.value_or(QString()));
    m_notice->setVisible(text.has_value());
}
