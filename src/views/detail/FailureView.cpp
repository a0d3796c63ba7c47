/*
 * Presents a failed stage as a message with a retry button and, for some failures, a link to the
 * settings. refresh() fills everything in from the item's stage. The view listens to the library
 * for whether work may start, but not to the item, so its owner must call refresh() when the item
 * changes.
 */
#include "views/detail/FailureView.h"

#include "library/items/RetryPlan.h"
#include "library/VideoLibrary.h"
#include "views/widgets/EmptyStateView.h"

#include <QPushButton>
#include <QVBoxLayout>

FailureView::FailureView(VideoLibrary& library, std::shared_ptr<VideoItem> item, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_item(std::move(item))
    , m_emptyState(new EmptyStateView(this))
    , m_retry(m_emptyState->addAction(QStringLiteral("Retry")))
    , m_settings(m_emptyState->addAction(QStringLiteral("Open Settings…")))
{
    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_settings->setObjectName(QStringLiteral("openSettingsLink"));
    // A link, not a button: no bezel, the link colour, the pointing hand.
    m_settings->setFlat(true);
    m_settings->setCursor(Qt::PointingHandCursor);
    QPalette link = m_settings->palette();
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    m_settings->setPalette(link);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_emptyState);

    connect(m_retry, &QPushButton::clicked, this, [this] { m_library.retry(m_item); });
    connect(m_settings, &QPushButton::clicked, this, &FailureView::settingsRequested);
    connect(&m_library, &VideoLibrary::mayStartOrEditChanged, this, &FailureView::refresh);
    refresh();
}

QString FailureView::retryTitle(const VideoItem& item)
{
    // The title comes from the retry plan, not from the failed step, so it names the summary only
    // when the retry would start there.
    return RetryPlan::start(item) == PipelineStart::summarize ? QStringLiteral("Retry Summary") : QStringLiteral("Retry");
}

bool FailureView::offersSettings(const VideoItemStage& stage)
{
    // A summary that failed with "Invalid API Key" offers the settings, as letter case is ignored;
    // the same message from another step does not. isFailed() is tested before the failed step is
    // read.
    return stage.isFailed() && stage.failedStep() == ProcessingStep::summarize
        && stage.message().contains(QLatin1String("api key"), Qt::CaseInsensitive);
}

void FailureView::refresh()
{
    const VideoItemStage& stage = m_item->stage();
    m_emptyState->setContent(QStringLiteral("exclamationmark.triangle"), displayName(stage.failedStep()) + QStringLiteral(" failed"),
                             stage.message());
    m_retry->setText(retryTitle(*m_item));
    m_retry->setEnabled(m_library.mayStart());
    m_settings->setVisible(offersSettings(stage));
}
