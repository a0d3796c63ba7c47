#pragma once

#include <QString>

#include <optional>

class AppSettings;

/// The settings a summary is asked with, read once for the summary that
/// uses them: the saved prompt template, the summary language and whether
/// long transcripts are split.
struct SummaryPromptSettings {
    /// The user's template; none: the default one.
    std::optional<QString> prompt;
    /// The language to write in; none: the transcript's own.
    std::optional<QString> language;
    bool chunkLongTranscripts = true;

    SummaryPromptSettings() = default;
    /// The settings as they are now. Not explicit, so that a window that
    /// holds the settings asks for a prompt with them as they stand.
    SummaryPromptSettings(const AppSettings& settings); // NOLINT(google-explicit-constructor)

    bool operator==(const SummaryPromptSettings&) const = default;
};
