// Feeds a shown transcript view the segments of a long recording in the
// batches a transcription delivers them: 30-second windows of 16 parts of the
// recording decoded at once, each batch sorted into the item's segment list on
// the main thread as the pipeline does. Prints the longest event-loop stall
// and the time each batch takes, until the list holds 3,000 rows. On a busy
// machine a stall may be time the process was not run at all, so the main
// thread's CPU time in the longest stall and the longest stretch of CPU time
// between two turns of the event loop are printed too.
//
//   transcript_bench [rows]

#include "library/AppSettings.h"
#include "library/VideoItem.h"
#include "platform/SettingsStore.h"
#include "views/player/AudioPlayer.h"
#include "views/transcript/TranscriptView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int segmentsPerWindow = 10;
constexpr double segmentSeconds = 3.0;
constexpr int parts = 16;
constexpr int batchIntervalMs = 20;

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
    double longestBusyMs = 0;     // the most CPU time the main thread spent between two ticks
    int stallsOver50Ms = 0;
    double meanBatchMs = 0;
    double longestBatchMs = 0;
};

Figures feed(const std::vector<Batch>& batches)
{
    const auto item = std::make_shared<VideoItem>(
        VideoItem::Source::youtube(QUrl(QStringLiteral("https://www.youtube.com/watch?v=bench")), QStringLiteral("bench")),
        QStringLiteral("A long recording"));
    item->setStage(VideoItem::Stage::transcribing(0));
    AudioPlayer player;
    QTemporaryDir settingsFolder;
    SettingsStore store(settingsFolder.filePath(QStringLiteral("settings.json")));
    AppSettings settings(store);
    TranscriptView view(*item, player, settings);
    view.resize(640, 720);
    view.show();
    QCoreApplication::processEvents();

    Figures figures;
    double totalBatchMs = 0;
    QElapsedTimer sinceTick;
    double cpuAtTick = threadCpuMs();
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
        figures.longestBusyMs = std::max(figures.longestBusyMs, cpuMs);
        cpuAtTick = threadCpuMs();
        figures.stallsOver50Ms += stallMs > 50 ? 1 : 0;
        sinceTick.restart();
    });

    size_t next = 0;
    QTimer producer;
    producer.setInterval(batchIntervalMs);
    QObject::connect(&producer, &QTimer::timeout, [&] {
        if (next == batches.size()) {
            producer.stop();
            QTimer::singleShot(200, qApp, &QCoreApplication::quit);
            return;
        }
        QElapsedTimer batchTime;
        batchTime.start();
        // As the pipeline sorts a batch in.
        QList<TranscriptSegment> segments = item->segments() + batches[next];
        std::stable_sort(segments.begin(), segments.end(),
                         [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.start < b.start; });
        item->setSegments(segments);
        item->setLiveText(batches[next].last().text);
        item->setStage(VideoItem::Stage::transcribing(double(next + 1) / double(batches.size())));
        const double ms = batchTime.nsecsElapsed() / 1e6;
        totalBatchMs += ms;
        figures.longestBatchMs = std::max(figures.longestBatchMs, ms);
        ++next;
    });

    sinceTick.start();
    watchdog.start();
    producer.start();
    QApplication::exec();
    figures.batches = int(batches.size());
    figures.rows = view.list()->segments().size();
    figures.meanBatchMs = batches.empty() ? 0 : totalBatchMs / double(batches.size());
    return figures;
}

void print(const char* name, const Figures& f)
{
    std::printf("%-18s %4d batches %5lld rows  longest stall %6.1f ms (%d over 50 ms; CPU %5.1f ms of it)  "
                "longest busy %5.1f ms  per batch: mean %5.2f ms, longest %5.1f ms\n",
                name, f.batches, static_cast<long long>(f.rows), f.longestStallMs, f.stallsOver50Ms,
                f.longestStallCpuMs, f.longestBusyMs, f.meanBatchMs, f.longestBatchMs);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
    print("in order", feed(batchesFor(rows, true)));
    print("16 parts at once", feed(batchesFor(rows, false)));
    return 0;
}
