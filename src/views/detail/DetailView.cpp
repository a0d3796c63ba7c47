/*
 * Fills the pane with either the selected item's view or an empty page that offers to add media.
 * selectionChanged() calls rebuild() when the selected id differs from m_shownItemID, while
 * setAccessories() calls it regardless. rebuild() is the one place that replaces m_content, and it
 * resets the pointers into the old content, so m_itemView is set only with an item and the empty
 * page's pointers only without one.
 */
#include "views/detail/DetailView.h"

#include "library/VideoLibrary.h"
#include "views/adding/AddMediaPopover.h"
#include "views/widgets/EmptyStateView.h"
#include "views/detail/ItemDetailView.h"
#include "views/widgets/Popover.h"
#include "views/widgets/PopoverPresenter.h"
#include "views/widgets/ProminentButton.h"
#include "views/widgets/Symbol.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

DetailView::DetailView(VideoLibrary& library, AudioPlayer& player, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_player(player)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(&library, &VideoLibrary::selectedItemIDChanged, this, &DetailView::selectionChanged);
    connect(&library, &VideoLibrary::mayStartOrEditChanged, this, &DetailView::refreshAddMediaButton);
    connect(&library, &VideoLibrary::isProcessingChanged, this, &DetailView::refreshAddMediaButton);
    rebuild();
}

void DetailView::setAccessories(DetailViewAccessories accessories)
{
    m_accessories = std::move(accessories);
    // The factories run while content is being built, so what the constructor built has to be made
    // again to include their widgets.
    rebuild();
}

void DetailView::selectionChanged()
{
    const VideoLibrary::ItemPointer selected = m_library.selectedItem();
    const std::optional<QUuid> id = selected ? std::optional(selected->id()) : std::nullopt;
    if (id != m_shownItemID || !m_content)
        rebuild();
}

void DetailView::rebuild()
{
    // Must come while m_addPopover still points to the presenter; once it is cleared below, an
    // open popover could no longer be dismissed from here.
    setAddPopoverPresented(false);
    if (m_content) {
        m_content->hide();
        // Deferred because a widget in the old content may have sent the signal that is being
        // handled.
        m_content->deleteLater();
    }
    // The old widgets live on until the event loop deletes them, so these are cleared now to keep
    // refreshAddMediaButton() and the getters away from them.
    m_itemView = nullptr;
    m_emptyState = nullptr;
    m_addMedia = nullptr;
    m_addPopover = nullptr;

    const VideoLibrary::ItemPointer selected = m_library.selectedItem();
    m_shownItemID = selected ? std::optional(selected->id()) : std::nullopt;
    if (selected) {
        m_itemView = new ItemDetailView(m_library, selected, m_player, m_accessories, this);
        connect(m_itemView, &ItemDetailView::settingsRequested, this, &DetailView::settingsRequested);
        m_content = m_itemView;
    } else {
        m_content = makeEmptyState();
    }
    layout()->addWidget(m_content);
    m_content->show();
    // Sent last, when m_itemView is up to date and toolbarKeepingWidth() answers for the new
    // content.
    emit contentChanged();
}

int DetailView::toolbarKeepingWidth() const
{
    return m_itemView ? m_itemView->toolbarKeepingWidth() : 0;
}

QWidget* DetailView::makeEmptyState()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("nothingSelected"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(page);
    toolbar->setObjectName(QStringLiteral("detailToolbar"));
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(12, 4, 12, 4);
    row->addStretch(1);
    if (m_accessories.feedbackButton)
        row->addWidget(m_accessories.feedbackButton(toolbar));
    column->addWidget(toolbar);

    m_emptyState = new EmptyStateView(page);
    m_emptyState->setContent(QStringLiteral("sidebar.right"), QStringLiteral("Nothing Selected"),
                             QStringLiteral("Select an item from the list — or drop a video or audio file anywhere "
                                            "in the window."));
    m_addMedia = m_emptyState->addAction(QStringLiteral("Add Media"));
    m_addMedia->setObjectName(QStringLiteral("addMediaButton"));
    m_addMedia->setIcon(Symbol::icon(QStringLiteral("plus"), 14, palette().color(QPalette::HighlightedText)));
    ProminentButton::apply(*m_addMedia);
    m_addPopover = new PopoverPresenter(m_addMedia, [this] { return addMediaPopoverContent(m_library); }, page);
    connect(m_addPopover, &PopoverPresenter::presentedChanged, this, &DetailView::isAddPopoverPresentedChanged);
    connect(m_addMedia, &QPushButton::clicked, this, [this] { setAddPopoverPresented(true); });
    column->addWidget(m_emptyState, 1);
    // The button is new and no library signal has set its state yet.
    refreshAddMediaButton();
    return page;
}

void DetailView::refreshAddMediaButton()
{
    // The library's signals also arrive while an item is shown and there is no button.
    if (!m_addMedia)
        return;
    // The tooltip follows isProcessing() and the enabled state follows mayStart(), which is why
    // the constructor connects the change signals of both.
    const bool busy = m_library.isProcessing();
    m_addMedia->setEnabled(m_library.mayStart());
    m_addMedia->setToolTip(busy ? QStringLiteral("Wait for the current item to finish")
                                : QStringLiteral("Add a YouTube video, a podcast episode, or open a local file"));
}

bool DetailView::isAddPopoverPresented() const
{
    return m_addPopover && m_addPopover->isPresented();
}

Popover* DetailView::addPopover() const
{
    return m_addPopover ? m_addPopover->popover() : nullptr;
}

void DetailView::setAddPopoverPresented(bool presented)
{
    if (!m_addPopover)
        return;
    if (presented)
        m_addPopover->present();
    else
        m_addPopover->dismiss();
}
