/*
 * Turns user actions into processing runs. Adding builds an item, puts it in the list and then
 * starts it; retrying and re-summarising load the item's files first and then pass through the
 * same `start()`. The run's task handle is kept on the item, which is where `cancel()` finds it.
 * Each action checks the folder's permission before it touches anything.
 */
#include "library/runs/ItemRuns.h"

#include "library/folder/LibraryFolder.h"
#include "library/items/LibraryItems.h"
#include "library/items/RetryPlan.h"
#include "library/runs/MediaLink.h"
#include "library/settings/Telemetry.h"
#include "platform/files/FileBookmark.h"
#include "platform/media/MediaProbe.h"
#include "platform/tasks/TaskHandle.h"

#include <QFileInfo>
#include <QPointer>

ItemRuns::ItemRuns(LibraryItems& items, LibraryFolder& folder, std::unique_ptr<PipelineRunner> runner,
                   QObject* parent)
    : QObject(parent)
    , m_items(items)
    , m_folder(folder)
    , m_runner(std::move(runner))
{
}

ItemRuns::~ItemRuns() = default;

bool ItemRuns::addLink(const QString& text)
{
    if (!m_folder.mayStart())
        return false;
    const std::optional<MediaLink> link = MediaLink::parse(text);
    if (!link)
        return false;
    // The item's title is the link itself for now.
    const auto item = std::make_shared<VideoItem>(link->source, link->title);
    add(item);
    Telemetry::capture(link->kind == MediaLink::Kind::youtube ? Telemetry::Event::youTubeAdded
                                                              : Telemetry::Event::podcastAdded);
    start(item, PipelineStart::download);
    return true;
}

QString ItemRuns::fileTitle(const QUrl& fileURL)
{
    // Only the last extension goes: "talk.part1.mp4" becomes "talk.part1".
    const QFileInfo file(fileURL.toLocalFile());
    // A name such as ".hidden" is all extension: it is its own title.
    const QString title = file.completeBaseName();
    return title.isEmpty() ? file.fileName() : title;
}

void ItemRuns::addFile(const QUrl& fileURL)
{
    if (!m_folder.mayStart())
        return;
    const auto item = std::make_shared<VideoItem>(VideoItem::Source::localFile(fileURL), fileTitle(fileURL));
    add(item);
    Telemetry::capture(item->mediaKind() == MediaKind::audio ? Telemetry::Event::audioFileAdded
                                                             : Telemetry::Event::videoFileAdded);
    // Reading the file is a task of its own, separate from the transcription, so neither has to
    // succeed for the other.
    readAddedFile(fileURL, item);
    start(item, PipelineStart::transcribe);
}

void ItemRuns::add(const ItemPointer& item)
{
    // The list comes first, so a receiver of `added()` already finds the item there.
    m_items.prepend(item);
    emit added(item);
}

void ItemRuns::readAddedFile(const QUrl& fileURL, const ItemPointer& added)
{
    // Holds the item weakly, so reading a file does not keep a removed item alive. The pointer is
    // locked anew after each `co_await`, because the item may have gone during the wait. A missing
    // duration or frame leaves the field as it was.
    const auto probe = TaskHandle::start([fileURL, item = std::weak_ptr(added)](std::stop_token) -> QCoro::Task<> {
        const QString path = fileURL.toLocalFile();
        const auto seconds = co_await MediaProbe::durationSeconds(path);
        if (const auto strong = item.lock(); strong && seconds)
            strong->setDurationSeconds(*seconds);
        if (VideoItem::isAudioFileName(path))
            co_return; // audio files get no thumbnail
        const auto frame = co_await MediaProbe::thumbnail(path);
        if (const auto strong = item.lock(); strong && frame)
            strong->setThumbnail(VideoItem::Thumbnail::generated(*frame));
    });
    // The signal carries a copy of the ID and so does not need the item to exist when the task
    // finishes.
    const QUuid itemID = added->id();
    connect(probe.get(), &TaskHandle::finished, this, [this, itemID] { emit addedFileRead(itemID); });
}

// The runner gets the folder as a run sees it, never the library: a run
// writes the item's files and asks for the save when its fields settle.
void ItemRuns::start(const ItemPointer& item, PipelineStart start)
{
    // Both pointers can expire before the task body runs, so they are checked inside it. Once
    // locked, `strong` keeps the item alive until the run returns.
    QPointer<ItemRuns> runs(this);
    std::weak_ptr<VideoItem> weakItem = item;
    item->setPipelineTask(TaskHandle::start([runs, weakItem, start](std::stop_token token) -> QCoro::Task<> {
        const ItemPointer strong = weakItem.lock();
        // Without a store there is nowhere to write the item's files, so the task ends and leaves
        // the stage unchanged.
        if (!runs || !strong || !runs->m_folder.store())
            co_return;
        RunFolder folder(runs->m_folder);
        co_await runs->m_runner->run(std::move(folder), strong, start, token);
    }));
}

void ItemRuns::retry(const ItemPointer& item)
{
    if (!m_folder.mayStart() || !item->stage().isFailed())
        return;
    // Loaded before the plan is asked, so that the plan judges the item with its files read.
    m_folder.loadArtifacts(*item);
    // The local `start` hides the method of that name, hence `this->start`. With no place to
    // resume from, the item stays failed, but now at the transcribe step and with the message that
    // its file is gone.
    if (const std::optional<PipelineStart> start = RetryPlan::start(*item))
        this->start(item, *start);
    else
        item->setStage(VideoItem::Stage::failed(ProcessingStep::transcribe, RetryPlan::fileGoneMessage()));
}

void ItemRuns::resummarize(const ItemPointer& item)
{
    if (!m_folder.mayStart() || item->stage().kind() != VideoItem::Stage::Kind::ready)
        return;
    // A restored item has an empty segment list until its files are read; without this load the
    // check below would turn it away.
    m_folder.loadArtifacts(*item);
    if (!item->segments().isEmpty())
        start(item, PipelineStart::summarize);
}

void ItemRuns::relink(const ItemPointer& item, const QUrl& fileURL)
{
    if (!m_folder.mayEdit() || item->source().kind() != VideoItem::Source::Kind::localFile
        || item->stage().kind() != VideoItem::Stage::Kind::fileMissing)
        return;
    const std::shared_ptr<LibraryStore>& store = m_folder.store();
    // Source, bookmark and audio URL move to the new file together, so that none still points at
    // the old one.
    item->setSource(VideoItem::Source::localFile(fileURL));
    item->setSourceBookmark(FileBookmark::create(fileURL.toLocalFile()));
    item->setAudioURL(fileURL);
    // No run starts here. An item with a summary on disk is ready at once; any other becomes
    // failed at the summarize step, a state that `retry()` accepts.
    item->setStage(store->itemFiles().hasSummary(item->id())
                       ? VideoItem::Stage::ready()
                       : VideoItem::Stage::failed(ProcessingStep::summarize, RetryPlan::unfinishedSummaryMessage(*item)));
    // Saved last, so that the manifest gets the new source and stage together.
    m_folder.save();
}

void ItemRuns::cancel(const VideoItem& item)
{
    if (const auto task = item.pipelineTask())
        task->cancel();
}

void ItemRuns::cancelAll()
{
    // Items in a terminal stage are passed over, even if they still hold a handle from an earlier
    // run.
    for (const ItemPointer& item : m_items.all()) {
        if (!item->stage().isTerminal())
            cancel(*item);
    }
}
