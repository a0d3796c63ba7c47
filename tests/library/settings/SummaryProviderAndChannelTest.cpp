#include "library/settings/SummaryProvider.h"
#include "library/settings/YtDlpChannel.h"

#include "BuildSettings.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

TEST(SummaryProvider, ListsTheProvidersInPickerOrder)
{
    QStringList names;
    QStringList raw;
    for (SummaryProvider provider : allSummaryProviders) {
        names.append(displayName(provider));
        raw.append(rawValue(provider));
    }
    EXPECT_EQ(raw, (QStringList{"builtin", "openrouter", "claude", "openai", "gemini", "local"}));
    EXPECT_EQ(names, (QStringList{"Built-In (On-Device)", "OpenRouter", "Claude (Anthropic)", "OpenAI",
                                  "Gemini (Google)", "Local Server"}));
}

TEST(SummaryProvider, IsMadeOnlyFromItsExactRawValue)
{
    for (SummaryProvider provider : allSummaryProviders)
        EXPECT_EQ(summaryProviderFromRawValue(rawValue(provider)), provider);
    for (const char* text : {"Claude", "CLAUDE", "Claude (Anthropic)", "anthropic", "", " claude", "builtIn"})
        EXPECT_FALSE(summaryProviderFromRawValue(QString::fromUtf8(text))) << text;
}

TEST(SummaryProvider, KeyedProvidersShowTheVendorsKeyPrefix)
{
    for (SummaryProvider provider : {SummaryProvider::openrouter, SummaryProvider::claude, SummaryProvider::openai,
                                     SummaryProvider::gemini}) {
        const QString placeholder = keyPlaceholder(provider);
        EXPECT_GT(placeholder.size(), 1);
        EXPECT_TRUE(placeholder.endsWith(QChar(0x2026))) << placeholder.toStdString();
    }
    EXPECT_EQ(keyPlaceholder(SummaryProvider::claude), "sk-ant-…");
    EXPECT_TRUE(keyPlaceholder(SummaryProvider::builtin).isEmpty());
    EXPECT_TRUE(keyPlaceholder(SummaryProvider::local).isEmpty());
}

TEST(SummaryProvider, HashesByCase)
{
    const QSet<SummaryProvider> providers(allSummaryProviders.begin(), allSummaryProviders.end());
    EXPECT_EQ(providers.size(), 6);
}

TEST(YtDlpChannel, ListsTheChannelsInPickerOrder)
{
    QStringList names;
    QStringList raw;
    for (YtDlpChannel channel : allYtDlpChannels) {
        names.append(displayName(channel));
        raw.append(rawValue(channel));
    }
    EXPECT_EQ(raw, (QStringList{"stable", "nightly", "master"}));
    EXPECT_EQ(names, (QStringList{"Stable", "Nightly", "Master"}));
}

TEST(YtDlpChannel, IsMadeOnlyFromItsExactRawValue)
{
    for (YtDlpChannel channel : allYtDlpChannels)
        EXPECT_EQ(ytDlpChannelFromRawValue(rawValue(channel)), channel);
    for (const char* text : {"Stable", "beta", "", "nightly "})
        EXPECT_FALSE(ytDlpChannelFromRawValue(QString::fromUtf8(text))) << text;
}

TEST(YtDlpChannel, PointsAtEachChannelsNewestLinuxBuildAndItsChecksums)
{
    const QString host = QString::fromUtf8(BuildSettings::toolReleasesBaseUrl);
    const std::pair<YtDlpChannel, QString> repositories[] = {
        {YtDlpChannel::stable, "yt-dlp"},
        {YtDlpChannel::nightly, "yt-dlp-nightly-builds"},
        {YtDlpChannel::master, "yt-dlp-master-builds"},
    };
    for (const auto& [channel, repository] : repositories) {
        const QString release = host + "/yt-dlp/" + repository + "/releases/latest/download/";
        EXPECT_EQ(downloadURL(channel), QUrl(release + "yt-dlp_linux"));
        EXPECT_EQ(checksumsURL(channel), QUrl(release + "SHA2-256SUMS"));
    }
}

TEST(YtDlpChannel, TakesAnotherReleaseHost)
{
    EXPECT_EQ(downloadURL(YtDlpChannel::nightly, QUrl("http://127.0.0.1:8080/")),
              QUrl("http://127.0.0.1:8080/yt-dlp/yt-dlp-nightly-builds/releases/latest/download/yt-dlp_linux"));
    EXPECT_EQ(checksumsURL(YtDlpChannel::stable, QUrl("http://127.0.0.1:8080/mirror")),
              QUrl("http://127.0.0.1:8080/mirror/yt-dlp/yt-dlp/releases/latest/download/SHA2-256SUMS"));
}

} // namespace
