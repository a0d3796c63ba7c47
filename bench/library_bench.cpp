// library_bench: generates a library of realistic items (half YouTube items
// with downloaded audio, a fifth podcast episodes, the rest local files with
// bookmarks; some generated thumbnails; some long transcripts), then opens it
// as a user meets it: in new processes of its own, one per run, each timing
// the open of the library model (and the processor time and page faults it
// took) and the first paint of the list in the real window (offscreen) before
// it exits. The medians are printed beside their aims. In its own process it
// then times the open again, one resize step of that window and one step of
// the list column's width (each until the list has painted again), the
// main-thread time of one save and of one star toggle, the longest event-loop
// stall during 100 toggles and the peak memory.
//
// usage: library_bench [--items N] [--thumbnails N] [--transcripts N] [--library DIR] [--runs N] [--cold]
//   defaults: 10000 items, 1000 thumbnails, 1000 transcripts of 300 segments,
//   5 runs in new processes; --library keeps the generated library in DIR and
//   opens it again when DIR already holds one (generating 100,000 items takes
//   minutes); --cold drops the library's files from the page cache before each
//   run (the program and its libraries stay cached, and so do the folders'
//   entries), otherwise they are cached as after an earlier start.
//   library_bench --first-open --library DIR: one such run, its figures on one line.

#include "app/SkimwellApp.h"
#include "library/folder/LibraryLocation.h"
#include "library/folder/RecordWriter.h"
#include "library/folder/VideoItemRecord.h"
#include "library/runs/PipelineRunner.h"
#include "library/settings/AppSettings.h"
#include "library/text/UuidText.h"
#include "library/VideoLibrary.h"
#include "platform/desktop/SettingsStore.h"
#include "platform/files/FileBookmark.h"
#include "views/list/VideoListPanel.h"
#include "views/window/LibraryWindow.h"
#include "support/VideoLibraryTestAccess.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDirIterator>
#include <QListView>
#include <QProcess>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

class IdleRunner : public PipelineRunner
{
public:
    QCoro::Task<> run(RunFolder, std::shared_ptr<VideoItem>, PipelineStart, std::stop_token) override
    {
        co_return;
    }
};

// Processor time of the calling thread and of the whole process, in ms: on a
// busy machine they show the work that the wall-clock figures wait behind.
double cpuMs(clockid_t clock)
{
    timespec time{};
    clock_gettime(clock, &time);
    return time.tv_sec * 1e3 + time.tv_nsec / 1e6;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// The library's files are written in the store's layout and forms, without its
// atomic replace (and its flush to disk).
void generate(const QString& root, const QString& localFolder, int count, int thumbnails, int transcripts)
{
    QImage thumbnail(320, 180, QImage::Format_RGB32);
    thumbnail.fill(Qt::darkCyan);
    QByteArray thumbnailBytes;
    QBuffer buffer(&thumbnailBytes);
    buffer.open(QIODevice::WriteOnly);
    thumbnail.save(&buffer, "PNG");
    QList<TranscriptSegment> longTranscript;
    for (int i = 0; i < 300; ++i)
        longTranscript.append({i * 4.0, i * 4.0 + 4.0, QStringLiteral("Segment %1 of a long talk about many things.").arg(i)});
    const QList<TranscriptSegment> shortTranscript{{0, 4, QStringLiteral("Hello.")}};
    const auto transcriptBytes = [](const QList<TranscriptSegment>& segments) {
        return QJsonDocument(TranscriptSegment::toJsonArray(segments)).toJson(QJsonDocument::Compact);
    };
    const QByteArray longTranscriptBytes = transcriptBytes(longTranscript);
    const QByteArray shortTranscriptBytes = transcriptBytes(shortTranscript);
    const auto itemFile = [&](const QUuid& id, const char* name) {
        return root + '/' + UuidText::upper(id) + '/' + QString::fromLatin1(name);
    };

    QDir().mkpath(root + "/Media");
    QJsonArray records;
    for (int i = 0; i < count; ++i) {
        VideoItemRecord record{VideoItemFields{.id = QUuid::createUuid(),
                                               .title = QStringLiteral("Item %1: a title of ordinary length for a talk").arg(i),
                                               .addedAt = QDateTime::currentDateTimeUtc().addSecs(-i),
                                               .durationSeconds = 600.0 + i,
                                               .detectedLanguage = QStringLiteral("en"),
                                               .transcriptionStats = QStringLiteral("large-v3 · 12.4 s · 48× realtime"),
                                               .whisperModel = QStringLiteral("large-v3"),
                                               .summaryProvider = QStringLiteral("claude"),
                                               .summaryModel = QStringLiteral("claude-sonnet-5")}};
        if (i % 7 == 0)
            record.isStarred = true;
        const int kind = i % 10;
        if (kind < 5) {
            const QString videoID = QStringLiteral("v%1").arg(i, 10, 10, QChar('0'));
            record.source = {.kind = SourceRecord::Kind::youtube,
                             .url = QUrl(QStringLiteral("https://www.youtube.com/watch?v=") + videoID),
                             .videoID = videoID};
            record.audioPath = QStringLiteral("Media/%1.m4a").arg(videoID);
            write(root + '/' + *record.audioPath, "a");
            record.thumbnail = {.kind = ThumbnailRecord::Kind::remote,
                                .url = QUrl(QStringLiteral("https://127.0.0.1:9/%1.jpg").arg(videoID))};
        } else if (kind < 7) {
            record.source = {.kind = SourceRecord::Kind::podcastEpisode,
                             .url = QUrl(QStringLiteral("https://podcasts.apple.com/us/podcast/show/id1?i=%1").arg(i)),
                             .showID = QStringLiteral("1"),
                             .episodeID = QString::number(i)};
        } else {
            const QString file = localFolder + QStringLiteral("/local-%1.mp4").arg(i);
            write(file, "m");
            record.source = {.kind = SourceRecord::Kind::localFile,
                             .bookmark = FileBookmark::create(file),
                             .lastKnownPath = file};
        }
        if (i < thumbnails) {
            record.thumbnail = {.kind = ThumbnailRecord::Kind::generated};
            write(itemFile(record.id, "thumb.png"), thumbnailBytes);
        }
        write(itemFile(record.id, "transcript.json"),
              i < transcripts ? longTranscriptBytes : shortTranscriptBytes);
        write(itemFile(record.id, "summary.md"), "## Gist\nA summary.");
        records.append(RecordWriter::object(record));
    }
    const QJsonObject manifest{{"schemaVersion", 1}, {"items", records}};
    write(root + "/library.json", QJsonDocument(manifest).toJson(QJsonDocument::Indented));
}

const char* textOption(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    }
    return nullptr;
}

int option(int argc, char** argv, const char* name, int fallback)
{
    const char* text = textOption(argc, argv, name);
    return text ? std::atoi(text) : fallback;
}

// Paints of the list's viewport end the first-paint wait.
class PaintWatcher : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

struct StepTimes {
    double medianMs = 0;
    double worstMs = 0;
};

// Times `steps` calls of `step`, each until the list has painted again.
StepTimes timeSteps(PaintWatcher& watcher, int steps, const std::function<void(int)>& step)
{
    QList<double> times;
    for (int i = 0; i < steps; ++i) {
        watcher.painted = false;
        QElapsedTimer clock;
        clock.start();
        step(i);
        while (!watcher.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        times.append(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.last()};
}

// Resize steps of the window (the detail column takes the new width, the list
// the new height) and steps of the list column's own width (its rows wrap again).
std::pair<StepTimes, StepTimes> measureResizeSteps(LibraryWindow& window, PaintWatcher& watcher)
{
    const QSize start = window.size();
    const StepTimes windowSteps =
        timeSteps(watcher, 40, [&](int i) { window.resize(start + QSize(i + 1, i + 1)); });
    timeSteps(watcher, 1, [&](int) { window.resize(start); });
    QSplitter* split = window.splitView();
    const QList<int> sizes = split->sizes();
    const StepTimes widthSteps = timeSteps(watcher, 20, [&](int i) {
        QList<int> next = sizes;
        next[1] = i % 2 == 0 ? 400 : 320;
        next[2] += sizes[1] - next[1];
        split->setSizes(next);
    });
    timeSteps(watcher, 1, [&](int) { split->setSizes(sizes); });
    return {windowSteps, widthSteps};
}

double loadAverage()
{
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

bool flag(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return true;
    }
    return false;
}

double monotonicMs()
{
    return cpuMs(CLOCK_MONOTONIC);
}

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// What one open of the library takes, up to the first paint of its list.
struct OpenFigures {
    double openMs = 0;
    double openMainCpuMs = 0;
    double openAllCpuMs = 0;
    double openFaults = 0;
    double firstPaintMs = 0;
    double sinceSpawnMs = 0; // from the parent's start of the process to the first paint
    double peakMegabytesAfterOpen = 0;
};

// Opens the library the settings name and shows the window until the list has
// painted once.
std::unique_ptr<SkimwellApp> openAndPaint(AppSettings& settings, PaintWatcher& watcher, OpenFigures& figures)
{
    QElapsedTimer clock;
    const double mainBefore = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    const double processBefore = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const long faultsBefore = minorFaults();
    clock.start();
    auto app = std::make_unique<SkimwellApp>(settings, std::make_unique<IdleRunner>());
    figures.openMs = clock.nsecsElapsed() / 1e6;
    figures.openMainCpuMs = cpuMs(CLOCK_THREAD_CPUTIME_ID) - mainBefore;
    figures.openAllCpuMs = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
    figures.openFaults = double(minorFaults() - faultsBefore);
    figures.peakMegabytesAfterOpen = peakMegabytes();

    clock.restart();
    LibraryWindow& window = app->mainWindow();
    window.listPanel()->listView()->viewport()->installEventFilter(&watcher);
    window.resize(1100, 700);
    app->showMainWindow();
    while (!watcher.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    figures.firstPaintMs = clock.nsecsElapsed() / 1e6;
    return app;
}

constexpr const char* firstOpenTag = "first-open";

// The figures of one new process that opens the library and exits after its first paint.
int firstOpen(AppSettings& settings, double spawnedAtMs)
{
    PaintWatcher watcher;
    OpenFigures figures;
    const auto app = openAndPaint(settings, watcher, figures);
    figures.sinceSpawnMs = monotonicMs() - spawnedAtMs;
    std::printf("%s %f %f %f %f %f %f\n", firstOpenTag, figures.openMs, figures.openMainCpuMs, figures.openAllCpuMs,
                figures.openFaults, figures.firstPaintMs, figures.sinceSpawnMs);
    return 0;
}

// Drops the library's files from the page cache, as after a restart.
void evictFromPageCache(const QString& folder)
{
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const int descriptor = ::open(QFile::encodeName(files.next()).constData(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        ::fdatasync(descriptor); // only clean pages can go
        ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
        ::close(descriptor);
    }
}

std::optional<OpenFigures> runFirstOpen(const QString& folder)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double spawnedAt = monotonicMs();
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--first-open"), QStringLiteral("--library"), folder, QStringLiteral("--spawned-at"),
                 QString::number(spawnedAt, 'f', 3)});
    if (!child.waitForFinished(120'000) || child.exitCode() != 0)
        return std::nullopt;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        OpenFigures figures;
        if (std::sscanf(line.constData(), "first-open %lf %lf %lf %lf %lf %lf", &figures.openMs,
                        &figures.openMainCpuMs, &figures.openAllCpuMs, &figures.openFaults, &figures.firstPaintMs,
                        &figures.sinceSpawnMs)
            == 6)
            return figures;
    }
    return std::nullopt;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Medians of `runs` new processes, each opening the library once.
std::optional<OpenFigures> firstOpensInNewProcesses(const QString& folder, int runs, bool cold)
{
    QList<OpenFigures> all;
    for (int run = 0; run < runs; ++run) {
        if (cold)
            evictFromPageCache(folder + "/Library");
        const auto figures = runFirstOpen(folder);
        if (!figures)
            return std::nullopt;
        all.append(*figures);
    }
    const auto medianOf = [&](double OpenFigures::*field) {
        QList<double> values;
        for (const OpenFigures& figures : all)
            values.append(figures.*field);
        return median(values);
    };
    return OpenFigures{medianOf(&OpenFigures::openMs),       medianOf(&OpenFigures::openMainCpuMs),
                       medianOf(&OpenFigures::openAllCpuMs), medianOf(&OpenFigures::openFaults),
                       medianOf(&OpenFigures::firstPaintMs), medianOf(&OpenFigures::sinceSpawnMs)};
}

} // namespace

int main(int argc, char** argv)
{
    SkimwellApp::prepareProcess(); // as the application starts
    // Keep the user's own settings and data out of it.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("SkimwellBench"));
    QApplication::setApplicationName(QStringLiteral("SkimwellBench"));

    const int count = option(argc, argv, "--items", 10000);
    const int thumbnails = option(argc, argv, "--thumbnails", std::min(count, 1000));
    const int transcripts = option(argc, argv, "--transcripts", std::min(count, 1000));
    const int runs = std::max(1, option(argc, argv, "--runs", 5));
    const bool isFirstOpen = flag(argc, argv, "--first-open");
    const char* kept = textOption(argc, argv, "--library");
    const QString folder = kept ? QDir(QString::fromLocal8Bit(kept)).absolutePath() : home.path();
    const QString root = folder + "/Library";
    SettingsStore::shared().clear();
    LibraryLocation::rememberRoot(SettingsStore::shared(), QUrl::fromLocalFile(root));
    AppSettings settings(SettingsStore::shared());
    if (isFirstOpen) {
        const char* spawnedAt = textOption(argc, argv, "--spawned-at");
        return firstOpen(settings, spawnedAt ? std::atof(spawnedAt) : monotonicMs());
    }

    if (QFileInfo::exists(root + "/library.json"))
        std::printf("opening the library kept in %s\n", qUtf8Printable(root));
    else
        generate(root, folder + "/Local", count, thumbnails, transcripts);
    std::printf("library: %d items, %d thumbnails, %d long transcripts, manifest %.1f MB\n", count, thumbnails,
                transcripts, QFileInfo(root + "/library.json").size() / 1e6);
    const bool cold = flag(argc, argv, "--cold");
    const std::optional<OpenFigures> fresh = firstOpensInNewProcesses(folder, runs, cold);
    const double memoryBefore = peakMegabytes();

    PaintWatcher watcher;
    OpenFigures here;
    const std::unique_ptr<SkimwellApp> app = openAndPaint(settings, watcher, here);
    VideoLibrary& library = app->library();
    LibraryWindow& window = app->mainWindow();
    const auto [windowSteps, widthSteps] = measureResizeSteps(window, watcher);

    QElapsedTimer clock;
    clock.start();
    VideoLibraryTestAccess::save(library);
    const double saveMs = clock.nsecsElapsed() / 1e6;
    library.flushSaves();
    clock.restart();
    library.toggleStar(*library.items()[0]);
    const double toggleMs = clock.nsecsElapsed() / 1e6;
    library.flushSaves();

    // 100 toggles 20 ms apart while a heartbeat measures the gaps between its turns.
    qint64 longestStallNs = 0;
    QElapsedTimer heartbeat;
    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longestStallNs = std::max(longestStallNs, heartbeat.nsecsElapsed());
        heartbeat.restart();
    });
    int toggles = 0;
    QTimer toggler;
    toggler.setInterval(20);
    QObject::connect(&toggler, &QTimer::timeout, [&] {
        library.toggleStar(*library.items()[toggles % 10]);
        if (++toggles == 100)
            QCoreApplication::exit(0);
    });
    heartbeat.start();
    beat.start();
    toggler.start();
    QApplication::exec();
    beat.stop();
    library.flushSaves();

    if (fresh) {
        std::printf("new process, median of %d runs, library files %s:\n", runs,
                    cold ? "dropped from the page cache before each" : "in the page cache");
        std::printf("  open library model:        %8.1f ms (aim < 150 ms; processor: %.1f ms main thread, %.1f ms all "
                    "threads; %.0f page faults)\n",
                    fresh->openMs, fresh->openMainCpuMs, fresh->openAllCpuMs, fresh->openFaults);
        std::printf("  first paint after it:      %8.1f ms (aim < 150 ms)\n", fresh->firstPaintMs);
        std::printf("  process start to paint:    %8.1f ms\n", fresh->sinceSpawnMs);
    } else {
        std::printf("new process: a run failed\n");
    }
    std::printf("in this process, after those:\n");
    std::printf("  open library model:        %8.1f ms (processor: %.1f ms main thread, %.1f ms all threads; %.0f "
                "page faults)\n",
                here.openMs, here.openMainCpuMs, here.openAllCpuMs, here.openFaults);
    std::printf("  first paint of the list:   %8.1f ms\n", here.firstPaintMs);
    std::printf("one resize step, window:     %8.1f ms median, %.1f ms worst (aim < 16 ms)\n", windowSteps.medianMs,
                windowSteps.worstMs);
    std::printf("one step of the list width:  %8.1f ms median, %.1f ms worst\n", widthSteps.medianMs,
                widthSteps.worstMs);
    std::printf("one save (main thread):      %8.1f ms\n", saveMs);
    std::printf("one star toggle (main):      %8.1f ms\n", toggleMs);
    std::printf("longest stall, 100 toggles:  %8.1f ms\n", longestStallNs / 1e6);
    std::printf("machine load (1 min): %.2f\n", loadAverage());
    std::printf("peak memory: %.0f MB before opening here, %.0f MB with the library model (+%.0f), %.0f MB with the "
                "window\n",
                memoryBefore, here.peakMegabytesAfterOpen, here.peakMegabytesAfterOpen - memoryBefore,
                peakMegabytes());
    return 0;
}
