/*
 * Runs a language model through the llm engine and brings its reply back to the main thread.
 * Loading wraps the engine's model in a container that callers hold without seeing its type;
 * streamReply unwraps it and generates on a background thread. Each generated piece goes into a
 * locked queue and posts a hand-over to the main thread, which empties the queue into the caller's
 * handler. The scratch memory calls act on one shared buffer pool, not on a single container.
 */
#include "services/builtin/EngineLanguageModelRuntime.h"

#include "engines/llm/BufferPool.h"
#include "engines/llm/ChatSession.h"
#include "engines/llm/LanguageModel.h"
#include "platform/tasks/Background.h"
#include "platform/tasks/CancellationError.h"
#include "platform/tasks/MainThread.h"

#include <QObject>

#include <mutex>
#include <string>

namespace {

class EngineContainer : public LanguageModelRuntime::Container
{
public:
    explicit EngineContainer(std::shared_ptr<const llm::LanguageModel> model) : model(std::move(model)) {}
    std::shared_ptr<const llm::LanguageModel> model;
};

llm::GenerationSettings generationSettings(int maxTokens)
{
    llm::GenerationSettings settings;
    settings.maxTokens = maxTokens;
    settings.sampling.temperature = 0.7f;
    settings.sampling.topP = 0.8f;
    settings.sampling.topK = 20;
    settings.sampling.minP = 0.0f;
    settings.sampling.seed = std::nullopt;
    settings.prefillStepSize = 512;
    settings.kvGroupSize = 64;
    return settings;
}

// Pieces written by the generating thread, taken in order by the main thread.
class PieceQueue
{
public:
    void push(std::string piece)
    {
        std::lock_guard lock(m_mutex);
        // Pieces are joined, not kept apart, so one take can return the text of several pushes.
        m_pending += piece;
    }
    QString take()
    {
        std::lock_guard lock(m_mutex);
        QString text = QString::fromStdString(m_pending);
        // Cleared under the same lock as the read; a piece pushed between the two would otherwise
        // be lost.
        m_pending.clear();
        return text;
    }

private:
    std::mutex m_mutex;
    std::string m_pending;
};

} // namespace

QCoro::Task<LanguageModelRuntime::ContainerPointer> EngineLanguageModelRuntime::loadContainer(QString folder)
{
    // Named values only: g++ 12 mishandles temporaries inside co_await.
    auto load = [path = folder.toStdString()] {
        return std::shared_ptr<const llm::LanguageModel>(llm::LanguageModel::load(path));
    };
    std::shared_ptr<const llm::LanguageModel> model = co_await runInBackground(std::move(load));
    co_return std::make_shared<EngineContainer>(std::move(model));
}

bool EngineLanguageModelRuntime::runsModelType(const QString& modelType) const
{
    // The model types llm::ModelConfig turns into an architecture.
    return modelType == QLatin1String("qwen3") || modelType == QLatin1String("llama");
}

QCoro::Task<> EngineLanguageModelRuntime::streamReply(ContainerPointer container, Session session, QString prompt,
                                                      PieceHandler onPiece, std::stop_token token)
{
    // The cast gives null both for an empty pointer and for a container of another class, so one
    // check covers both.
    const auto* engine = dynamic_cast<const EngineContainer*>(container.get());
    if (!engine)
        throw std::invalid_argument("The model was not loaded by this runtime.");
    auto queue = std::make_shared<PieceQueue>();
    QObject guard; // drops hand-overs still queued once this reply has returned
    const auto handOver = [queue, &onPiece] {
        const QString text = queue->take();
        // With "a" and "b" queued before the main thread gets its turn, the first hand-over
        // delivers "ab" and the second finds nothing.
        if (!text.isEmpty() && onPiece)
            onPiece(text);
    };
    // Everything the background thread reads is copied in, and the shared model pointer keeps the
    // model alive until generation ends.
    auto generate = [model = engine->model, instructions = session.instructions.toStdString(),
                     settings = generationSettings(session.maxTokens), text = prompt.toStdString(), queue,
                     guardPointer = &guard, handOver, token] {
        llm::ChatSession chat(model, instructions, settings);
        return chat.streamReply(
            text,
            [&](const std::string& piece) {
                queue->push(piece);
                postToMainThread(guardPointer, handOver);
            },
            token);
    };
    const llm::ReplyStats stats = co_await runInBackground(std::move(generate));
    // Delivers text whose posted hand-over has not run yet, also when the reply was cancelled and
    // the throw follows.
    handOver();
    if (stats.finish == llm::FinishReason::Cancelled || token.stop_requested())
        throw CancellationError();
}

void EngineLanguageModelRuntime::setCacheLimit(qint64 bytes)
{
    // A negative limit counts as 0, since casting -1 to size_t would give a huge limit.
    llm::BufferPool::shared().setCacheLimit(static_cast<size_t>(std::max<qint64>(bytes, 0)));
}

void EngineLanguageModelRuntime::clearCache()
{
    llm::BufferPool::shared().clearCache();
}
