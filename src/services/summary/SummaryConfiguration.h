#pragma once

#include "BuildSettings.h"

#include <QString>

#include <chrono>

/// Where the public summary providers are reached; the defaults are the build's hosts.
struct SummaryConfiguration {
    QString anthropicBaseUrl = QString::fromUtf8(BuildSettings::anthropicBaseUrl);
    QString openAIBaseUrl = QString::fromUtf8(BuildSettings::openAIBaseUrl);
    QString geminiBaseUrl = QString::fromUtf8(BuildSettings::geminiBaseUrl);
    QString openRouterBaseUrl = QString::fromUtf8(BuildSettings::openRouterBaseUrl);
    /// A request fails when no data has moved for this long.
    std::chrono::milliseconds transferTimeout = std::chrono::seconds(600);
};
