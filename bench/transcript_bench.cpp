// Feeds a shown transcript the segments of a long recording in the batches a
// transcription delivers them: 30-second windows of 16 parts of the recording
// decoded at once, each batch sorted into the item's segment list on the main
// thread as the pipeline does, with the item's live text and progress moving
// too. Runs it in a transcript view of its own, then in the real window (the
// library window offscreen with the Transcript tab of the transcribing item
// open, beside a library of other items). Prints the longest event-loop stall
// (a timer asking every millisecond), the worst lateness of a ping every
// 50 ms, both for the whole run and up to 1,500 rows (a recording of about two
// hours), and the time each batch takes. On a busy machine a stall may be
// time the process was not run at all, so the main thread's CPU time in the
// longest stall and the longest stretch of CPU time between two turns of the
// event loop are printed too.
//
//   transcript_bench [rows] [--library-items N] [--window-only]     defaults: 3000 rows, 1000 items

#include "app/SkimwellApp.h"
#include "library/folder/LibraryLocation.h"
#include "library/items/VideoItem.h"
#include "library/runs/PipelineRunner.h"
#include "library/settings/AppSettings.h"
#include "library/VideoLibrary.h"
#include "platform/desktop/SettingsStore.h"
#include "views/detail/DetailView.h"
#include "views/detail/ItemDetailView.h"
#include "views/detail/TranscriptTabView.h"
#include "views/player/AudioPlayer.h"
#include "views/transcript/TranscriptView.h"
#include "views/window/LibraryWindow.h"
#include "support/VideoLibraryTestAccess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int segmentsPerWindow = 10;
constexpr double segmentSeconds = 3.0;
constexpr int parts = 16;
constexpr int batchIntervalMs = 20;
constexpr int pingIntervalMs = 50;
constexpr qsizetype twoHoursOfRows = 1500;

using Batch = QList<TranscriptSegment>;

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

/// The batches of a recording of `rows` segments, in the order the parts deliver them.
std::vector<Batch> batchesFor(int rows, bool inOrder)
{
    const int windows = (rows + segmentsPerWindow - 1) / segmentsPerWindow;
    std::vector<Batch> byWindow(static_cast<size_t>(windows));
    for (int row = 0; row < rows; ++row) {
        const double start = row * segmentSeconds;
        byWindow[size_t(row / segmentsPerWindow)].append(
            {start, start + segmentSeconds,
             QStringLiteral(" Sentence %1 of the recording, with a few more words to wrap the line.").arg(row)});
    }
    if (inOrder)
        return byWindow;
    // Part p holds windows [p * perPart, (p + 1) * perPart); the parts advance together.
    const int perPart = (windows + parts - 1) / parts;
    std::vector<Batch> delivered;
    for (int step = 0; step < perPart; ++step) {
        for (int part = 0; part < parts; ++part) {
            const int window = part * perPart + step;
            if (window < windows)
                delivered.push_back(byWindow[size_t(window)]);
        }
    }
    return delivered;
}

struct Figures {
    int batches = 0;
    qsizetype rows = 0;
    double longestStallMs = 0;
    double longestStallCpuMs = 0; // of the main thread, within the longest stall
    double longestStallUpToTwoHoursMs = 0;
    double longestBusyMs = 0;     // the most CPU time the main thread spent between two ticks
    int stallsOver50Ms = 0;
    double worstPingLatenessMs = 0;
    double worstPingLatenessUpToTwoHoursMs = 0;
    double meanBatchMs = 0;
    double longestBatchMs = 0;
};

/// The item a run feeds, transcribing.
std::shared_ptr<VideoItem> transcribingItem()
{
    const auto item = std::make_shared<VideoItem>(
        VideoItem::Source::youtube(QUrl(QStringLiteral("https://www.youtube.com/watch?v=bench")), QStringLiteral("bench")),
        QStringLiteral("A long recording"));
    item->setStage(VideoItem::Stage::transcribing(0));
    return item;
}

/// Feeds `batches` into the item 20 ms apart; `shownRows` reads the rows its view shows.
Figures feed(VideoItem& item, const std::vector<Batch>& batches, const std::function<qsizetype()>& shownRows)
{
    QCoreApplication::processEvents();
    Figures figures;
    double totalBatchMs = 0;
    QElapsedTimer sinceTick;
    double cpuAtTick = threadCpuMs();
    const auto upToTwoHours = [&] { return item.segments().size() <= twoHoursOfRows; };
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    watchdog.setInterval(1);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const double stallMs = sinceTick.nsecsElapsed() / 1e6;
        const double cpuMs = threadCpuMs() - cpuAtTick;
        if (stallMs > figures.longestStallMs) {
            figures.longestStallMs = stallMs;
            figures.longestStallCpuMs = cpuMs;
        }
        if (upToTwoHours())
            figures.longestStallUpToTwoHoursMs = std::max(figures.longestStallUpToTwoHoursMs, stallMs);
        figures.longestBusyMs = std::max(figures.longestBusyMs, cpuMs);
        cpuAtTick = threadCpuMs();
        figures.stallsOver50Ms += stallMs > 50 ? 1 : 0;
        sinceTick.restart();
    });
    QElapsedTimer sincePing;
    QTimer ping;
    ping.setTimerType(Qt::PreciseTimer);
    ping.setInterval(pingIntervalMs);
    QObject::connect(&ping, &QTimer::timeout, [&] {
        const double latenessMs = std::max(0.0, sincePing.nsecsElapsed() / 1e6 - pingIntervalMs);
        figures.worstPingLatenessMs = std::max(figures.worstPingLatenessMs, latenessMs);
        if (upToTwoHours())
            figures.worstPingLatenessUpToTwoHoursMs = std::max(figures.worstPingLatenessUpToTwoHoursMs, latenessMs);
        sincePing.restart();
    });

    // A loop of its own: the application's quit would ask about the running transcription.
    QEventLoop loop;
    size_t next = 0;
    QTimer producer;
    producer.setInterval(batchIntervalMs);
    QObject::connect(&producer, &QTimer::timeout, [&] {
        if (next == batches.size()) {
            producer.stop();
            QTimer::singleShot(200, &loop, &QEventLoop::quit);
            return;
        }
        QElapsedTimer batchTime;
        batchTime.start();
        item.appendSegments(batches[next]);
        item.setLiveText(batches[next].last().text);
        item.setStage(VideoItem::Stage::transcribing(double(next + 1) / double(batches.size())));
        const double ms = batchTime.nsecsElapsed() / 1e6;
        totalBatchMs += ms;
        figures.longestBatchMs = std::max(figures.longestBatchMs, ms);
        ++next;
    });

    sinceTick.start();
    sincePing.start();
    watchdog.start();
    ping.start();
    producer.start();
    loop.exec();
    figures.batches = int(batches.size());
    figures.rows = shownRows();
    figures.meanBatchMs = batches.empty() ? 0 : totalBatchMs / double(batches.size());
    return figures;
}

/// A transcript view of its own, 640 × 720.
Figures feedView(const std::vector<Batch>& batches)
{
    const auto item = transcribingItem();
    AudioPlayer player;
    QTemporaryDir settingsFolder;
    SettingsStore store(settingsFolder.filePath(QStringLiteral("settings.json")));
    AppSettings settings(store);
    TranscriptView view(*item, player, settings);
    view.resize(640, 720);
    view.show();
    return feed(*item, batches, [&] { return view.list()->segments().size(); });
}

class IdleRunner : public PipelineRunner
{
public:
    QCoro::Task<> run(RunFolder, std::shared_ptr<VideoItem>, PipelineStart, std::stop_token) override
    {
        co_return;
    }
};

/// The real window at 1100 × 700 over a library of `libraryItems` finished
/// items and the transcribing one, selected, with its Transcript tab open.
Figures feedWindow(const std::vector<Batch>& batches, int libraryItems)
{
    QTemporaryDir root;
    SettingsStore::shared().clear();
    LibraryLocation::rememberRoot(SettingsStore::shared(), QUrl::fromLocalFile(root.path()));
    AppSettings settings(SettingsStore::shared());
    SkimwellApp app(settings, std::make_unique<IdleRunner>());
    VideoLibrary& library = app.library();
    for (int i = 0; i < libraryItems; ++i) {
        const auto other = std::make_shared<VideoItem>(
            VideoItem::Source::youtube(QUrl(QStringLiteral("https://www.youtube.com/watch?v=v%1").arg(i)),
                                       QStringLiteral("v%1").arg(i)),
            QStringLiteral("Item %1: a title of ordinary length for a talk").arg(i));
        other->setDurationSeconds(600 + i);
        other->setSegments({{0, 4, QStringLiteral("Hello.")}});
        other->setStage(VideoItem::Stage::ready());
        VideoLibraryTestAccess::insertAndSelect(library, other);
    }
    const auto item = transcribingItem();
    VideoLibraryTestAccess::insertAndSelect(library, item);
    LibraryWindow& window = app.mainWindow();
    window.resize(1100, 700);
    app.showMainWindow();
    ItemDetailView* detail = window.detailView()->itemView();
    detail->setTab(DetailTab::transcript);
    const Figures figures = feed(*item, batches, [&] {
        TranscriptView* view = detail->transcriptTab() ? detail->transcriptTab()->transcriptView() : nullptr;
        return view ? view->list()->segments().size() : qsizetype(-1);
    });
    library.flushSaves();
    return figures;
}

void print(const char* name, const Figures& f)
{
    std::printf("%-24s %4d batches %5lld rows  longest stall %6.1f ms (%d over 50 ms; CPU %5.1f ms of it; "
                "%6.1f ms up to %lld rows)  longest busy %5.1f ms\n"
                "%-24s 50 ms ping late by at most %6.1f ms (%6.1f ms up to %lld rows)  "
                "per batch: mean %5.2f ms, longest %5.1f ms\n",
                name, f.batches, static_cast<long long>(f.rows), f.longestStallMs, f.stallsOver50Ms,
                f.longestStallCpuMs, f.longestStallUpToTwoHoursMs, static_cast<long long>(twoHoursOfRows),
                f.longestBusyMs, "", f.worstPingLatenessMs, f.worstPingLatenessUpToTwoHoursMs,
                static_cast<long long>(twoHoursOfRows), f.meanBatchMs, f.longestBatchMs);
    std::fflush(stdout);
}

int option(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    }
    return fallback;
}

} // namespace

int main(int argc, char* argv[])
{
    // Keep the user's own settings and library out of it.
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
    const int rows = argc > 1 && argv[1][0] != '-' ? std::max(1, std::atoi(argv[1])) : 3000;
    const int libraryItems = std::max(0, option(argc, argv, "--library-items", 1000));
    const bool windowOnly = std::any_of(argv + 1, argv + argc, [](const char* arg) {
        return std::strcmp(arg, "--window-only") == 0;
    });
    if (!windowOnly) {
        print("view, in order", feedView(batchesFor(rows, true)));
        print("view, 16 parts at once", feedView(batchesFor(rows, false)));
    }
    print("window, 16 parts at once", feedWindow(batchesFor(rows, false), libraryItems));
    return 0;
}
