/*
 * Takes its own values from AppSettings, so a later change there doesn't reach this object.
 */
#include "services/summary/SummaryPromptSettings.h"

#include "library/settings/AppSettings.h"

SummaryPromptSettings::SummaryPromptSettings(const AppSettings& settings)
    : prompt(settings.summaryPrompt())
    , language(settings.summaryLanguage())
    , chunkLongTranscripts(settings.chunkLongTranscripts())
{
}
