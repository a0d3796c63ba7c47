#pragma once

#include "views/detail/ItemPlaceholder.h"
#include "views/detail/TabContentStack.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class EmptyStateView;
class FailureView;
class VideoItem;
class VideoLibrary;

/// What the item view's two tabs share: the item and its library, one page
/// at a time as the item calls for (see TabContentStack), the placeholder
/// page that says what is not there yet and the failure page with its way to
/// the settings. Every tab follows the item's stage and its segments; a
/// content that stays the same from one change to the next keeps its page.
/// A tab says which content the item calls for and makes and refreshes the
/// pages of its own contents.
class ItemTabView : public QWidget
{
    Q_OBJECT
public:
    /// What a tab shows; the placeholder and the failure are every tab's.
    enum class Content { placeholder, failure, summarizing, summary, transcript };

    Content content() const { return *m_pages->content(); }
    /// The widget showing the current content.
    QWidget* contentView() const { return m_pages->currentWidget(); }

signals:
    void settingsRequested();

protected:
    ItemTabView(VideoLibrary& library, std::shared_ptr<VideoItem> item, QWidget* parent);

    /// Shows the content the item calls for now; the tab calls it once its
    /// own connections are made, then every change it follows calls it.
    void refresh();

    /// The content the item calls for now.
    virtual Content currentContent() const = 0;
    /// The placeholder page's text for the item now.
    virtual ItemPlaceholder currentPlaceholder() const = 0;
    /// A new page for one of the tab's own contents, parented to `pages`.
    virtual QWidget* newOwnPage(Content content, QWidget* pages) = 0;
    /// Brings the page of one of the tab's own contents up to date.
    virtual void refreshOwnPage(Content) {}

    VideoLibrary& m_library;
    std::shared_ptr<VideoItem> m_item;

private:
    QWidget* newPage(Content content);

    TabContentStack<Content>* m_pages;
    // The shared pages, while shown.
    QPointer<EmptyStateView> m_placeholder;
    QPointer<FailureView> m_failure;
};
