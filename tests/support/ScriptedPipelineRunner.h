#pragma once

// A processing runner whose runs the test scripts. Every run is recorded;
// by default a run waits until it is cancelled, so the item stays in its
// stage as long as the test wants. Header-only: link the library layer.
//
//   auto runner = std::make_unique<ScriptedPipelineRunner>();
//   ScriptedPipelineRunner* script = runner.get();
//   VideoLibrary library(settings, std::move(runner));
//   library.addLink("https://youtu.be/abc");
//   script->waitForRuns(1);                  // bounded only against a hang
//   EXPECT_EQ(script->runs[0].start, PipelineStart::download);

#include "library/items/VideoItem.h"
#include "library/runs/PipelineRunner.h"
#include "platform/tasks/CancellableWait.h"
#include "platform/tasks/CancellationError.h"

#include <QTest>
#include <QUuid>

#include <functional>

class ScriptedPipelineRunner : public PipelineRunner
{
public:
    struct Run {
        QUuid itemID;
        PipelineStart start;
        bool cancelled = false;
        bool ended = false;
    };
    using Script = std::function<QCoro::Task<>(RunFolder, std::shared_ptr<VideoItem>, PipelineStart, std::stop_token)>;

    QList<Run> runs;
    /// When set, a run awaits this instead of waiting for its cancellation.
    Script script;

    QCoro::Task<> run(RunFolder folder, std::shared_ptr<VideoItem> item, PipelineStart start,
                      std::stop_token token) override
    {
        const qsizetype index = runs.size();
        runs.append({item->id(), start});
        try {
            if (script) {
                co_await script(std::move(folder), item, start, token);
            } else {
                CancellableWait untilCancelled(token);
                co_await untilCancelled;
            }
        } catch (const CancellationError&) {
            runs[index].cancelled = true;
        }
        runs[index].ended = true;
    }

    /// Lets the event loop run until `count` runs have begun.
    bool waitForRuns(qsizetype count, int timeoutMs = 60'000)
    {
        return QTest::qWaitFor([&] { return runs.size() >= count; }, timeoutMs);
    }
    bool waitForEnd(qsizetype index, int timeoutMs = 60'000)
    {
        return QTest::qWaitFor([&] { return runs.size() > index && runs[index].ended; }, timeoutMs);
    }
};
