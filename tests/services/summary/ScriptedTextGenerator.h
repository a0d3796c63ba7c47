#pragma once

// A text generator that a test scripts: each text streams the scripted
// pieces of its turn and every prompt is recorded.

#include "services/summary/TextGenerator.h"

#include <QStringList>

#include <deque>
#include <vector>

class ScriptedTextGenerator : public TextGenerator
{
public:
    /// The pieces of the next texts, one list per text; none left: an empty text.
    std::deque<QStringList> replies;
    std::vector<TextPrompt> prompts; // every prompt, in order

    bool writesInParts() const override { return true; }

    QCoro::Task<> ready(TextModel, ProgressHandler, std::stop_token) override { co_return; }

    QCoro::Task<QString> generate(TextModel, TextPrompt prompt, TextSink onText, std::stop_token) override
    {
        prompts.push_back(prompt);
        QStringList pieces;
        if (!replies.empty()) {
            pieces = replies.front();
            replies.pop_front();
        }
        QString text;
        for (const QString& piece : pieces) {
            text += piece;
            report(onText, text);
        }
        co_return text;
    }
};
