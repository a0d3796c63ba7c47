#pragma once

#include "views/detail/DetailViewAccessories.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class AudioPlayer;
class EmptyStateView;
class ItemDetailView;
class Popover;
class PopoverPresenter;
class QPushButton;
class VideoLibrary;

/// The main window's third column: the selected item in an ItemDetailView,
/// or, with nothing selected, "Nothing Selected" with an "Add Media" button
/// (disabled while an item is processed) that opens the add-media popover.
/// A new selection builds a new item view, so each item opens on its Summary
/// tab; the item view of an item that stays selected lives on through every
/// change of the item.
///
///   auto* detail = new DetailView(library, player);
///   detail->setAccessories({feedbackButton, textSizeControl});
///   connect(detail, &DetailView::settingsRequested, shell, &Shell::showSettings);
class DetailView : public QWidget
{
    Q_OBJECT
public:
    DetailView(VideoLibrary& library, AudioPlayer& player, QWidget* parent = nullptr);

    /// The pieces other views provide; the pane is rebuilt with them.
    void setAccessories(DetailViewAccessories accessories);

    /// The item view while an item is selected.
    ItemDetailView* itemView() const { return m_itemView; }
    /// The width the shown content needs to keep its toolbar's kept buttons
    /// on the bar; 0 when it needs none.
    int toolbarKeepingWidth() const;
    /// The empty state while nothing is selected.
    EmptyStateView* emptyState() const { return m_emptyState; }
    QPushButton* addMediaButton() const { return m_addMedia; }

    /// Whether the empty state's add-media popover is open.
    bool isAddPopoverPresented() const;
    /// Opens the popover below the Add Media button, or closes it.
    void setAddPopoverPresented(bool presented);
    /// The open popover, if any.
    Popover* addPopover() const;

signals:
    /// "Open Settings…" of a failed summary: bring up the settings window.
    void settingsRequested();
    void isAddPopoverPresentedChanged();
    /// Other content is shown, which may need another toolbarKeepingWidth().
    void contentChanged();

private:
    void selectionChanged();
    void rebuild();
    QWidget* makeEmptyState();
    void refreshAddMediaButton();

    VideoLibrary& m_library;
    AudioPlayer& m_player;
    DetailViewAccessories m_accessories;
    QWidget* m_content = nullptr;
    std::optional<QUuid> m_shownItemID;
    ItemDetailView* m_itemView = nullptr;
    EmptyStateView* m_emptyState = nullptr;
    QPushButton* m_addMedia = nullptr;
    QPointer<PopoverPresenter> m_addPopover;
};
