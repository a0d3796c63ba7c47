#pragma once

#include "views/detail/ItemPlaceholder.h"
#include "views/detail/TabContentStack.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class EmptyStateView;
class FailureView;
class QStackedWidget;
class VideoItem;
class VideoLibrary;

/// What the item view's two tabs share: the item and its library, one page
/// at a time as the item calls for (see TabContentStack), the placeholder
/// page that says what is not there yet and the failure page with its way to
/// the settings. Every tab follows the item's stage and its segments and
/// shows, in refresh(), the content they call for.
class ItemTabView : public QWidget
{
    Q_OBJECT
public:
    /// The widget showing the current content.
    QWidget* contentView() const;

signals:
    void settingsRequested();

protected:
    ItemTabView(VideoLibrary& library, std::shared_ptr<VideoItem> item, QWidget* parent);

    /// The tab's pages, over the whole tab; made once, by the tab's constructor.
    template<typename Content>
    TabContentStack<Content>* addPages()
    {
        auto* pages = new TabContentStack<Content>(this);
        layOut(pages);
        return pages;
    }

    /// Shows the content the item calls for now.
    virtual void refresh() = 0;

    /// A new placeholder page or failure page, for the pages to show.
    EmptyStateView* newPlaceholderPage();
    FailureView* newFailurePage();
    /// Brings the page shown up to date: the placeholder with `placeholder`, the failure with the item.
    void showPlaceholder(const ItemPlaceholder& placeholder);
    void refreshFailure();

    VideoLibrary& m_library;
    std::shared_ptr<VideoItem> m_item;

private:
    void layOut(QStackedWidget* pages);

    QStackedWidget* m_pages = nullptr;
    // The shared pages, while shown.
    QPointer<EmptyStateView> m_placeholder;
    QPointer<FailureView> m_failure;
};
