#pragma once

#include "library/items/ProcessingStep.h"

#include <QMetaType>
#include <QString>

#include <optional>

/// Where an item is in processing. `failed` names the step that failed and
/// the message the user sees.
class VideoItemStage
{
public:
    enum class Kind { downloading, transcribing, summarizing, failed, ready, fileMissing };

    static VideoItemStage downloading(double progress = 0, std::optional<QString> detail = std::nullopt);
    static VideoItemStage transcribing(double progress = 0, std::optional<QString> detail = std::nullopt);
    static VideoItemStage summarizing(std::optional<QString> detail = std::nullopt);
    static VideoItemStage failed(ProcessingStep step, const QString& message);
    static VideoItemStage ready();
    static VideoItemStage fileMissing();

    Kind kind() const { return m_kind; }
    /// Fraction 0 to 1 while downloading or transcribing.
    double progress() const { return m_progress; }
    const std::optional<QString>& detail() const { return m_detail; }
    /// The step that failed; `summarize` unless the stage is `failed`.
    ProcessingStep failedStep() const { return m_failedStep; }
    QString message() const { return m_message; }

    /// No step of the pipeline is pending.
    bool isTerminal() const;
    bool isFailed() const { return m_kind == Kind::failed; }

    bool operator==(const VideoItemStage&) const = default;

private:
    explicit VideoItemStage(Kind kind) : m_kind(kind) {}

    Kind m_kind = Kind::ready;
    double m_progress = 0;
    std::optional<QString> m_detail;
    ProcessingStep m_failedStep = ProcessingStep::summarize;
    QString m_message;
};

Q_DECLARE_METATYPE(VideoItemStage)
