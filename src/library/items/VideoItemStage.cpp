/*
 * Builds each stage with only the fields that belong to it; the rest keep their defaults. Equality
 * compares every field, so two `downloading` stages that differ only in progress or detail are
 * different stages.
 */
#include "library/items/VideoItemStage.h"

VideoItemStage VideoItemStage::downloading(double progress, std::optional<QString> detail)
{
    VideoItemStage stage(Kind::downloading);
    stage.m_progress = progress;
    stage.m_detail = std::move(detail);
    return stage;
}

VideoItemStage VideoItemStage::transcribing(double progress, std::optional<QString> detail)
{
    VideoItemStage stage(Kind::transcribing);
    stage.m_progress = progress;
    stage.m_detail = std::move(detail);
    return stage;
}

VideoItemStage VideoItemStage::summarizing(std::optional<QString> detail)
{
    VideoItemStage stage(Kind::summarizing);
    stage.m_detail = std::move(detail);
    return stage;
}

VideoItemStage VideoItemStage::failed(ProcessingStep step, const QString& message)
{
    VideoItemStage stage(Kind::failed);
    stage.m_failedStep = step;
    stage.m_message = message;
    return stage;
}

VideoItemStage VideoItemStage::ready()
{
    return VideoItemStage(Kind::ready);
}

VideoItemStage VideoItemStage::fileMissing()
{
    return VideoItemStage(Kind::fileMissing);
}

bool VideoItemStage::isTerminal() const
{
    // The other three kinds stand for a step under way. `ItemRuns::cancelAll()` relies on this
    // split to choose the items whose task it cancels.
    return m_kind == Kind::failed || m_kind == Kind::ready || m_kind == Kind::fileMissing;
}
