#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

/// The release channels of the yt-dlp downloader. Stored and compared with text
/// only by their raw values (settings, the "--update-to" argument, the channel
/// name yt-dlp prints in front of "@" and its version).
enum class YtDlpChannel {
    stable,
    nightly,
    master,
};

/// Every channel, in the order of the settings window's picker.
inline constexpr std::array<YtDlpChannel, 3> allYtDlpChannels{
    YtDlpChannel::stable,
    YtDlpChannel::nightly,
    YtDlpChannel::master,
};

/// The file name of the Linux executable in each channel's releases.
inline constexpr char ytDlpAssetName[] = "yt-dlp_linux";
/// The file name of the checksum list published beside it.
inline constexpr char ytDlpChecksumsName[] = "SHA2-256SUMS";

/// "stable", "nightly" or "master"; also the channel's id.
QString rawValue(YtDlpChannel channel);

/// The channel whose raw value is exactly `text` (case-sensitive), otherwise none.
std::optional<YtDlpChannel> ytDlpChannelFromRawValue(const QString& text);

/// "Stable", "Nightly" or "Master".
QString displayName(YtDlpChannel channel);

/// The newest release's executable of the channel, for example
/// "<host>/yt-dlp/yt-dlp-nightly-builds/releases/latest/download/yt-dlp_linux".
/// `releasesBase` is the release host (a path prefix is kept); empty means the
/// build's host, BuildSettings::toolReleasesBaseUrl.
QUrl downloadURL(YtDlpChannel channel, const QUrl& releasesBase = {});

/// The checksum list of the same release: the same location ending in "SHA2-256SUMS".
QUrl checksumsURL(YtDlpChannel channel, const QUrl& releasesBase = {});

inline size_t qHash(YtDlpChannel channel, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(channel), seed);
}
