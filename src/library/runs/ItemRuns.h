#pragma once

#include "library/items/PipelineStart.h"
#include "library/runs/PipelineRunner.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>

class LibraryFolder;
class LibraryItems;
class VideoItem;

/// What starts, restarts and stops the items' processing: adding a link or a
/// file, retrying, re-summarising, relinking a moved file and cancelling.
/// Adding, retrying and re-summarising ask the folder's `mayStart()`,
/// relinking its `mayEdit()`; a refused call does nothing. Confined to the
/// main thread.
class ItemRuns : public QObject
{
    Q_OBJECT
public:
    using ItemPointer = std::shared_ptr<VideoItem>;

    /// `runner` owns the services the runs use, already created.
    ItemRuns(LibraryItems& items, LibraryFolder& folder, std::unique_ptr<PipelineRunner> runner,
             QObject* parent = nullptr);
    ~ItemRuns() override;

    /// Adds the YouTube video or podcast episode the text links to and starts
    /// its download; false when the text is no such link or adding waits.
    bool addLink(const QString& text);
    void addFile(const QUrl& fileURL);
    /// The title of an added file: its name without the extension, or the
    /// whole name when nothing is left before the extension.
    static QString fileTitle(const QUrl& fileURL);

    /// Puts a new item at the front of the list and announces it.
    void add(const ItemPointer& item);
    /// Starts the item's processing task at `start`; the handle stays on the item.
    void start(const ItemPointer& item, PipelineStart start);
    void retry(const ItemPointer& item);
    void resummarize(const ItemPointer& item);
    void relink(const ItemPointer& item, const QUrl& fileURL);
    /// Cancels the item's task, if it has one.
    static void cancel(const VideoItem& item);
    /// Cancels the task of every unfinished item; changes no stage.
    void cancelAll();

signals:
    /// An item was put at the front of the list, before its run starts.
    void added(const ItemPointer& item);
    /// An added file's duration and thumbnail have been read, or found absent.
    void addedFileRead(const QUuid& itemID);

private:
    void readAddedFile(const QUrl& fileURL, const ItemPointer& added);

    LibraryItems& m_items;
    LibraryFolder& m_folder;
    std::unique_ptr<PipelineRunner> m_runner;
};
