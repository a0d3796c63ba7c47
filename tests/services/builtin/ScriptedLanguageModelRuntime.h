#pragma once

// A language-model runtime whose loads and replies a test scripts: loads
// finish at once or when the test releases them, each with a container or
// an error; replies stream scripted pieces; every request and every cache
// call is recorded.

#include "platform/tasks/CancellableWait.h"
#include "services/builtin/LanguageModelRuntime.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class ScriptedLanguageModelRuntime : public LanguageModelRuntime
{
public:
    /// The container of one load; remembers the folder it came from.
    class ScriptedContainer : public Container
    {
    public:
        explicit ScriptedContainer(QString folder) : folder(std::move(folder)) {}
        QString folder;
    };

    struct Request {
        Session session;
        QString prompt;
    };

    /// Loads wait for releaseLoad() instead of finishing at once.
    bool holdLoads = false;
    /// The outcome of the next loads: none gives a container.
    std::exception_ptr loadError;
    /// The pieces of the next replies, one list per request; "Summary." when none is left.
    std::deque<QStringList> replies;
    /// Thrown by the next reply after its pieces, when set.
    std::exception_ptr replyError;
    /// Runs after each reply's pieces (for example to cancel the caller).
    std::function<void(const Request&)> afterReply;
    /// Replies wait after their pieces until the caller is cancelled.
    bool holdReplies = false;
    /// A stopped reply throws CancellationError (as the project's runtime
    /// does); otherwise it just ends early.
    bool throwsWhenCancelled = true;

    QStringList loadedFolders;      // every load started, in order
    std::vector<Request> requests;  // every request, in order
    QStringList cacheCalls;         // "limit <bytes>" and "clear", in order

    int pendingLoads() const { return int(m_pending.size()); }
    /// Lets the oldest held load finish.
    void releaseLoad()
    {
        if (m_pending.empty())
            return;
        m_pending.front()->complete();
        m_pending.pop_front();
    }

    /// Any model type: what a scripted load does is up to the test.
    bool runsModelType(const QString&) const override { return true; }

    QCoro::Task<ContainerPointer> loadContainer(QString folder) override
    {
        loadedFolders.append(folder);
        const std::exception_ptr error = loadError;
        if (holdLoads) {
            auto gate = std::make_shared<CancellableWait>();
            m_pending.push_back(gate);
            co_await *gate;
        }
        if (error)
            std::rethrow_exception(error);
        co_return std::make_shared<ScriptedContainer>(folder);
    }

    QCoro::Task<> streamReply(ContainerPointer, Session session, QString prompt, PieceHandler onPiece,
                              std::stop_token token) override
    {
        requests.push_back({session, prompt});
        QStringList pieces = QStringList{QStringLiteral("Summary.")};
        if (!replies.empty()) {
            pieces = replies.front();
            replies.pop_front();
        }
        for (const QString& piece : pieces)
            onPiece(piece);
        if (afterReply)
            afterReply(requests.back());
        if (holdReplies) {
            CancellableWait untilCancelled(token);
            co_await untilCancelled;
        }
        if (replyError)
            std::rethrow_exception(replyError);
        if (throwsWhenCancelled)
            throwIfCancelled(token);
        co_return;
    }

    void setCacheLimit(qint64 bytes) override { cacheCalls.append(QStringLiteral("limit %1").arg(bytes)); }
    void clearCache() override { cacheCalls.append(QStringLiteral("clear")); }

private:
    std::deque<std::shared_ptr<CancellableWait>> m_pending;
};
