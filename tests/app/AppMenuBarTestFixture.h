#pragma once

#include "app/AppMenuBar.h"
#include "library/VideoLibraryTestFixture.h"
#include "platform/net/SoftwareUpdater.h"
#include "support/VideoLibraryTestAccess.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>

#include <memory>

// The menu bar of a plain main window over a library folder of its own, with
// an updater of the test's choosing (by default without a feed).
class AppMenuBarTestFixture : public VideoLibraryTestFixture
{
public:
    static VideoItem::Source youtube()
    {
        return VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=abc"), "abc");
    }
    static VideoItem::Source podcast()
    {
        return VideoItem::Source::podcastEpisode(QUrl("https://podcasts.apple.com/us/podcast/show/id123?i=456"), "123",
                                                 "456");
    }
    static VideoItem::Source localFile() { return VideoItem::Source::localFile(QUrl::fromLocalFile("/tmp/talk.m4a")); }

protected:
    void TearDown() override
    {
        menus.reset();
        window.reset();
        updater.reset();
        VideoLibraryTestFixture::TearDown();
    }

    AppMenuBar& build(SoftwareUpdater::Configuration configuration = {QUrl(), "0.1.0"})
    {
        VideoLibrary& opened = open();
        updater = std::make_unique<SoftwareUpdater>(std::move(configuration));
        window = std::make_unique<QMainWindow>();
        window->resize(640, 420);
        menus = std::make_unique<AppMenuBar>(*window, opened, *updater);
        return *menus;
    }

    /// A ready item at the top of the list, selected.
    VideoLibrary::ItemPointer addItem(const VideoItem::Source& source, const QString& summary = {},
                                      const QList<TranscriptSegment>& segments = {},
                                      const VideoItem::Stage& stage = VideoItem::Stage::ready())
    {
        auto item = std::make_shared<VideoItem>(source, QStringLiteral("A talk"));
        item->setStage(stage);
        item->setSummaryText(summary);
        item->setSegments(segments);
        VideoLibraryTestAccess::insertAndSelect(*library, item);
        return item;
    }

    /// The object names of the commands that can act now, menu by menu.
    QStringList enabledCommands() const
    {
        QStringList names;
        for (QMenu* menu : {menus->fileMenu(), menus->viewMenu(), menus->mediaMenu(), menus->helpMenu()}) {
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator() && action->isEnabled())
                    names.append(action->objectName());
            }
        }
        return names;
    }

    std::unique_ptr<SoftwareUpdater> updater;
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<AppMenuBar> menus;
};
