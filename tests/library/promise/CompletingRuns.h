#pragma once

#include "support/ScriptedPipelineRunner.h"

#include <QByteArray>
#include <QList>

/// The runs of the promise harness, as a script for the scripted pipeline
/// runner: each run takes the next plan (by default it completes). A
/// download writes its file into Media; the transcript is stored and the
/// item persisted and saved as the real pipeline does, then the summary.
class CompletingRuns
{
public:
    enum class Plan { complete, failSummary, failDownload, hang };

    /// The next run follows `plan`; a download it makes is named `audioName` and holds `audio`.
    void expect(Plan plan, QByteArray audioName = {}, QByteArray audio = {});
    /// Forgets the plans not taken.
    void clear() { m_plans.clear(); }
    ScriptedPipelineRunner::Script script();

    static QString summaryOf(const QUuid& id);

private:
    struct Planned {
        Plan plan = Plan::complete;
        QByteArray audioName;
        QByteArray audio;
    };
    QCoro::Task<> run(RunFolder folder, std::shared_ptr<VideoItem> item, PipelineStart start, std::stop_token token);

    QList<Planned> m_plans;
};
