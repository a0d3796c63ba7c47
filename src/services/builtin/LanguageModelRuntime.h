#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

/// The on-device language model as the built-in summariser uses it: load a
/// model folder once, then stream replies to single requests on it, and hold
/// the runtime's scratch memory to a limit. Implemented over the project's
/// runtime (EngineLanguageModelRuntime); tests may script their own.
class LanguageModelRuntime
{
public:
    /// A loaded model, shared by every request on it.
    class Container
    {
    public:
        virtual ~Container() = default;
    };
    using ContainerPointer = std::shared_ptr<const Container>;

    /// One request: a fresh conversation with these instructions and output limit.
    struct Session {
        QString instructions;
        int maxTokens = 0;
        bool operator==(const Session&) const = default;
    };

    /// Receives each new piece of the reply, on the main thread, in order.
    using PieceHandler = std::function<void(const QString& piece)>;

    virtual ~LanguageModelRuntime() = default;

    /// Loads the model in `folder` off the main thread. Throws the runtime's
    /// load errors (a model without a chat template included).
    virtual QCoro::Task<ContainerPointer> loadContainer(QString folder) = 0;

    /// Whether the runtime runs models whose config.json names this
    /// "model_type", so a model it cannot run is refused before its weights
    /// are fetched.
    virtual bool runsModelType(const QString& modelType) const = 0;

    /// Streams the reply to `prompt` in a new session; returns once the reply
    /// has ended and every piece was handed over. Throws the runtime's
    /// generation errors, or CancellationError when `token` stopped it.
    virtual QCoro::Task<> streamReply(ContainerPointer container, Session session, QString prompt,
                                      PieceHandler onPiece, std::stop_token token) = 0;

    /// Keeps at most `bytes` of scratch memory cached between requests.
    virtual void setCacheLimit(qint64 bytes) = 0;
    /// Frees every cached scratch buffer.
    virtual void clearCache() = 0;
};
