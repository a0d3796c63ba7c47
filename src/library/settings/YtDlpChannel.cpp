#include "library/settings/YtDlpChannel.h"

#include "BuildSettings.h"

namespace {

QString repository(YtDlpChannel channel)
{
    switch (channel) {
    case YtDlpChannel::stable:
        return QStringLiteral("yt-dlp");
    case YtDlpChannel::nightly:
        return QStringLiteral("yt-dlp-nightly-builds");
    case YtDlpChannel::master:
        return QStringLiteral("yt-dlp-master-builds");
    }
    return {};
}

QUrl releaseAsset(YtDlpChannel channel, const QUrl& releasesBase, const QString& asset)
{
    const QUrl base = releasesBase.isEmpty() ? QUrl(QString::fromUtf8(BuildSettings::toolReleasesBaseUrl)) : releasesBase;
    QString text = base.toString(QUrl::FullyEncoded);
    while (text.endsWith(u'/'))
        text.chop(1);
    return QUrl(text + "/yt-dlp/" + repository(channel) + "/releases/latest/download/" + asset, QUrl::StrictMode);
}

} // namespace

QString rawValue(YtDlpChannel channel)
{
    switch (channel) {
    case YtDlpChannel::stable:
        return QStringLiteral("stable");
    case YtDlpChannel::nightly:
        return QStringLiteral("nightly");
    case YtDlpChannel::master:
        return QStringLiteral("master");
    }
    return {};
}

std::optional<YtDlpChannel> ytDlpChannelFromRawValue(const QString& text)
{
    for (YtDlpChannel channel : allYtDlpChannels) {
        if (rawValue(channel) == text)
            return channel;
    }
    return std::nullopt;
}

QString displayName(YtDlpChannel channel)
{
    switch (channel) {
    case YtDlpChannel::stable:
        return QStringLiteral("Stable");
    case YtDlpChannel::nightly:
        return QStringLiteral("Nightly");
    case YtDlpChannel::master:
        return QStringLiteral("Master");
    }
    return {};
}

QUrl downloadURL(YtDlpChannel channel, const QUrl& releasesBase)
{
    return releaseAsset(channel, releasesBase, QString::fromLatin1(ytDlpAssetName));
}

QUrl checksumsURL(YtDlpChannel channel, const QUrl& releasesBase)
{
    return releaseAsset(channel, releasesBase, QString::fromLatin1(ytDlpChecksumsName));
}
