#include "platform/media/FfmpegHandles.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace ffmpeg {

void silenceLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

FormatContext openLocalInput(const QString& path)
{
    silenceLog();
    const QFileInfo info(path);
    if (!info.isFile()) // a pipe or a device could block the reader for ever
        return {};
    // "file:" keeps a name such as "concat:a|b" from choosing a protocol;
    // the whitelist keeps the file's content (a playlist) to local files.
    const QByteArray url = "file:" + QFile::encodeName(info.absoluteFilePath());
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return {}; // FFmpeg freed the context
    FormatContext context(raw);
    if (avformat_find_stream_info(context.get(), nullptr) < 0)
        return {};
    return context;
}

} // namespace ffmpeg
