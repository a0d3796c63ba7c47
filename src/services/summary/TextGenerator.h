#pragma once

#include "platform/tasks/WorkProgress.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>
#include <stop_token>

/// What a text is for, which sets its output limit and what a cut-off
/// means: notes on one part of a transcript stop at their limit and are used
/// as they are; a summary that stops at its limit is an error.
enum class TextLength { notes, summary };

/// One text to write.
struct TextPrompt {
    QString system;
    QString user;
    TextLength length = TextLength::summary;
};

/// The model that writes and how it is reached.
struct TextModel {
    /// The provider's model; on the device, the model's hub id.
    QString name;
    /// Read only by the providers that take a key.
    std::optional<QString> apiKey;
    /// The local server's address as the settings give it, and its chat
    /// endpoint (none when the address is not a URL); read only by the local server.
    QString localServerURL;
    std::optional<QUrl> localChatEndpoint;
};

/// Writes text for a system prompt and a user prompt, streaming it as it
/// grows: the one face of every summary provider (Anthropic's Messages API,
/// the chat-completions providers, the on-device model). A summary readies
/// the model once, asks for one or more texts, then finishes. Main thread.
class TextGenerator
{
public:
    virtual ~TextGenerator() = default;

    /// Starts readying `model` for texts that will follow, so that the wait
    /// overlaps the work before it; nothing for a remote provider.
    virtual void prepare(const QString& model) { (void)model; }

    /// Whether a long transcript is written as notes per part and a merge:
    /// only the models with a small context do.
    virtual bool writesInParts() const = 0;

    /// Whether readying reports statuses of its own, so that the writing of
    /// a summary in one text is announced with a plain status after it.
    virtual bool readiesWithStatus() const { return false; }

    /// Checks what the model needs (a key, a model name) and readies it,
    /// reporting what readying is busy with. Throws the provider's errors or
    /// CancellationError; after a failure nothing is to be finished.
    virtual QCoro::Task<> ready(TextModel model, ProgressHandler onProgress, std::stop_token token) = 0;

    /// The text written for `prompt` (untrimmed, possibly empty); `onText`
    /// receives the whole text so far as it grows. Throws the provider's
    /// errors or CancellationError.
    virtual QCoro::Task<QString> generate(TextModel model, TextPrompt prompt, TextSink onText,
                                          std::stop_token token) = 0;

    /// Called once after the last text of a readied summary, whatever its outcome.
    virtual void finish() {}
};
