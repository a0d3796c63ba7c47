#pragma once

// A SummaryService whose four public providers and local server are one
// loopback HTTP server, and runs of a Summarizer over its generators that
// record what the caller's handlers received.

#include "services/summary/Summarizer.h"
#include "services/summary/SummaryPrompts.h"
#include "services/summary/SummaryService.h"

#include "library/settings/AppSettings.h"
#include "platform/desktop/SettingsStore.h"
#include "platform/tasks/TaskHandle.h"
#include "support/LoopbackHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Pieces of the providers' streamed replies.
namespace SummaryStreams {

inline QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline QByteArray anthropicEvent(const QJsonObject& event)
{
    return "event: " + event.value("type").toString().toUtf8() + "\ndata: " + json(event) + "\n\n";
}

inline QByteArray anthropicStart()
{
    return anthropicEvent({{"type", "message_start"},
                           {"message", QJsonObject{{"id", "msg_1"}, {"role", "assistant"}, {"content", QJsonArray{}}}}});
}

inline QByteArray anthropicText(const QString& text)
{
    return anthropicEvent({{"type", "content_block_delta"},
                           {"index", 0},
                           {"delta", QJsonObject{{"type", "text_delta"}, {"text", text}}}});
}

inline QByteArray anthropicStop(const QString& stopReason)
{
    return anthropicEvent({{"type", "message_delta"}, {"delta", QJsonObject{{"stop_reason", stopReason}}}});
}

inline QByteArray anthropicMessageStop()
{
    return anthropicEvent({{"type", "message_stop"}});
}

/// A whole Anthropic reply that streams `pieces` and ends normally.
inline QByteArray anthropicReply(const QStringList& pieces, const QString& stopReason = "end_turn")
{
    QByteArray body = anthropicStart() + ": ping\n\n";
    for (const QString& piece : pieces)
        body += anthropicText(piece);
    return body + anthropicStop(stopReason) + anthropicMessageStop();
}

inline QByteArray chatChunk(const QJsonValue& content, const QJsonValue& finishReason = QJsonValue::Null)
{
    const QJsonObject choice{{"index", 0}, {"delta", QJsonObject{{"content", content}}}, {"finish_reason", finishReason}};
    return "data: " + json({{"id", "c1"}, {"object", "chat.completion.chunk"}, {"choices", QJsonArray{choice}}}) + "\n\n";
}

inline QByteArray chatDone()
{
    return "data: [DONE]\n\n";
}

/// A whole chat reply that streams `pieces`, finishes with "stop" and "[DONE]".
inline QByteArray chatReply(const QStringList& pieces, const QString& finishReason = "stop")
{
    QByteArray body;
    for (const QString& piece : pieces)
        body += chatChunk(piece);
    return body + chatChunk("", finishReason) + chatDone();
}

/// `bytes` cut into pieces of `size` bytes (the last may be shorter).
inline QList<QByteArray> cutEvery(const QByteArray& bytes, qsizetype size)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < bytes.size(); at += size)
        pieces.append(bytes.mid(at, size));
    return pieces;
}

} // namespace SummaryStreams

class SummaryServiceFixture : public ::testing::Test
{
protected:
    // What one call of summarize() gave its caller.
    struct Run {
        std::shared_ptr<TaskHandle> task;
        QString text;
        QStringList partials;
        QList<std::optional<QString>> statuses;
        QStringList events; ///< "status: ..." and "partial: ..." in the order they came
        int cancelAtStatus = 0; ///< when not 0: the status report of that number cancels the run
    };

    void SetUp() override
    {
        SettingsStore::shared().clear();
        settings.setLocalServerURL(localBase());
    }
    void TearDown() override
    {
        // A run left open by a failed assertion must end while the service exists.
        for (const auto& run : m_runs)
            run->task->cancel();
        for (const auto& run : m_runs)
            finish(*run);
        SettingsStore::shared().clear();
    }

    QString localBase() const { return server.url("/v1").toString(); }

    SummaryService::Configuration configuration() const
    {
        SummaryService::Configuration configuration;
        configuration.anthropicBaseUrl = server.url().toString();
        configuration.openAIBaseUrl = server.url().toString();
        configuration.geminiBaseUrl = server.url().toString();
        configuration.openRouterBaseUrl = server.url().toString();
        return configuration;
    }

    static QList<TranscriptSegment> shortTranscript()
    {
        return {{0, 4, "Hello and welcome."}, {65.5, 70, "Today: streaming."}};
    }

    std::shared_ptr<Run> start(SummaryProvider provider, std::optional<QString> key,
                               QList<TranscriptSegment> segments = shortTranscript(),
                               QString model = "test-model", QString title = "Talk")
    {
        return startWith(service, provider, key, segments, model, title);
    }

    /// A second service, with another configuration, that lives as long as the test.
    SummaryService& serviceWith(const SummaryService::Configuration& configuration)
    {
        m_otherServices.push_back(std::make_unique<SummaryService>(configuration));
        return *m_otherServices.back();
    }

    static TextGenerator& generatorOf(SummaryService& service, SummaryProvider provider)
    {
        switch (provider) {
        case SummaryProvider::claude:
            return service.anthropic();
        case SummaryProvider::openai:
            return service.openAI();
        case SummaryProvider::gemini:
            return service.gemini();
        case SummaryProvider::openrouter:
            return service.openRouter();
        case SummaryProvider::local:
        case SummaryProvider::builtin:
            break;
        }
        return service.localServer();
    }

    /// A request as the pipeline makes it from the settings as they are now.
    SummaryRequest requestFor(QString title, QList<TranscriptSegment> segments, QString model,
                              std::optional<QString> key) const
    {
        return SummaryRequest{
            .title = std::move(title),
            .segments = std::move(segments),
            .model = {.name = std::move(model),
                      .apiKey = std::move(key),
                      .localServerURL = settings.localServerURL(),
                      .localChatEndpoint = settings.localServerEndpoint("chat/completions")},
            .prompts = settings,
        };
    }

    /// A run of a Summarizer over `target`'s generator of `provider`; `target` must outlive the test's runs.
    std::shared_ptr<Run> startWith(SummaryService& target, SummaryProvider provider, std::optional<QString> key,
                                   QList<TranscriptSegment> segments = shortTranscript(),
                                   QString model = "test-model", QString title = "Talk")
    {
        return startOver(generatorOf(target, provider), requestFor(title, segments, model, key));
    }

    /// A run of a Summarizer over `generator`, which must outlive the test's runs.
    std::shared_ptr<Run> startOver(TextGenerator& generator, SummaryRequest request)
    {
        auto run = std::make_shared<Run>();
        run->task = TaskHandle::start([&generator, run, request](std::stop_token token) -> QCoro::Task<> {
            const ProgressHandler onProgress = [run](const WorkProgress& progress) {
                EXPECT_FALSE(progress.fraction) << "a summary has no fraction";
                run->statuses.append(progress.status);
                run->events.append("status: " + progress.status.value_or("none"));
                if (run->cancelAtStatus == run->statuses.size())
                    run->task->cancel();
            };
            const TextSink onText = [run](const QString& text) {
                run->partials.append(text);
                run->events.append("partial: " + text);
            };
            Summarizer summarizer(generator);
            const QString text = co_await summarizer.summarize(request, onProgress, onText, token);
            run->text = text;
        });
        m_runs.append(run);
        return run;
    }

    static bool finish(const Run& run) { return QTest::qWaitFor([&] { return run.task->isFinished(); }, 60'000); }

    /// The error that ended the run, when it is an `Error`.
    template<typename Error>
    static std::optional<Error> errorOf(const Run& run)
    {
        try {
            if (run.task->error())
                std::rethrow_exception(run.task->error());
        } catch (const Error& error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    }

    /// what() of the error that ended the run; empty when it succeeded.
    static QString errorMessage(const Run& run)
    {
        try {
            if (run.task->error())
                std::rethrow_exception(run.task->error());
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
        return {};
    }

    QJsonObject requestBody(int index) const
    {
        return QJsonDocument::fromJson(server.requests().at(index).body).object();
    }

    // A loopback port that nothing listens on.
    static quint16 closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }

    AppSettings settings{SettingsStore::shared()};
    LoopbackHttpServer server;
    SummaryService service{configuration()};

private:
    std::vector<std::unique_ptr<SummaryService>> m_otherServices;
    QList<std::shared_ptr<Run>> m_runs;
};
