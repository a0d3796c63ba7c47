/*
 * Ties a list of filters and a footer to the library and the audio player. Selection and filter
 * follow each other: a click runs through selectionChanged() to the library, and the library's
 * filterChanged() runs through showFilter() back to the list, which stops once the right row is
 * selected. Counts and summary are read again on countsChanged(), and the player bar is created
 * and deleted as items are loaded and unloaded. The row number in the list serves as the index
 * into filterRows throughout.
 */
#include "views/sidebar/SidebarView.h"

#include "library/text/TimeFormatting.h"
#include "library/VideoLibrary.h"
#include "views/player/AudioPlayer.h"
#include "views/player/AudioPlayerBar.h"
#include "views/sidebar/SidebarRowDelegate.h"
#include "views/widgets/Divider.h"
#include "views/widgets/Symbol.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>


namespace {

struct FilterRow {
    LibraryFilter filter;
    const char* label;
    const char* symbol;
};

// The list has one row for each entry, in this order. showFilter(), selectionChanged() and
// refreshCounts() index this table by row number, so sorting the list or adding rows elsewhere
// would break them.
constexpr FilterRow filterRows[] = {
    {LibraryFilter::videos, "Videos", "play.rectangle"},
    {LibraryFilter::audio, "Audio", "waveform"},
    {LibraryFilter::starred, "Starred", "star"},
    {LibraryFilter::inProgress, "In Progress", "circle.dotted"},
};

constexpr int symbolSize = 14;

/// The row's symbol in the accent colour, and in the selection's text colour
/// on the selected row so that it stays readable there.
QIcon rowIcon(const QString& symbol, const QWidget* list)
{
    QIcon icon;
    // The accent is chosen against the list's base colour, the background on which an unselected
    // row is drawn.
    const QColor accent = ViewPalette::accentOn(list->palette(), list->palette().color(QPalette::Base));
    icon.addPixmap(Symbol::pixmap(symbol, symbolSize, accent), QIcon::Normal);
    icon.addPixmap(Symbol::pixmap(symbol, symbolSize, list->palette().color(QPalette::HighlightedText)),
                   QIcon::Selected);
    return icon;
}

} // namespace

SidebarView::SidebarView(VideoLibrary& library, AudioPlayer& player, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_player(player)
    , m_header(new QLabel(QStringLiteral("Library"), this))
    , m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("sidebar"));
    m_header->setObjectName(QStringLiteral("sidebarHeader"));
    m_header->setFont(TypeScale::caption(TypeScale::CaptionSize::regular, QFont::DemiBold));
    ViewPalette::setTextColour(m_header, ViewPalette::secondary(this));
    m_header->setContentsMargins(10, 8, 10, 2);

    m_list->setObjectName(QStringLiteral("filterList"));
    m_list->setAccessibleName(QStringLiteral("Library"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view does not take ownership of its delegate; the list as parent deletes it.
    m_list->setItemDelegate(new SidebarRowDelegate(m_list));
    // Leaves 4 more than the symbol's own size, so a symbol of 14 sits in a box of 18.
    m_list->setIconSize(QSize(symbolSize + 4, symbolSize + 4));
    for (const FilterRow& row : filterRows) {
        auto* item = new QListWidgetItem(rowIcon(QString::fromLatin1(row.symbol), m_list), QString::fromLatin1(row.label));
        item->setData(Qt::UserRole, static_cast<int>(row.filter));
        m_list->addItem(item);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_list, 1);
    // makeFooter() creates the summary label, the player box and its divider, so it must run
    // before refreshCounts() and showPlayer() below.
    layout->addWidget(makeFooter());

    connect(m_list, &QListWidget::itemSelectionChanged, this, &SidebarView::selectionChanged);
    connect(&m_library, &VideoLibrary::filterChanged, this, &SidebarView::showFilter);
    // The list's changes come with a recount, so the counts alone follow.
    connect(&m_library, &VideoLibrary::countsChanged, this, &SidebarView::refreshCounts);
    connect(&m_player, &AudioPlayer::currentItemIDChanged, this, &SidebarView::showPlayer);
    // The signals tell only of later changes, so each part is brought up to date once here.
    showFilter();
    refreshCounts();
    showPlayer();
}

QWidget* SidebarView::makeFooter()
{
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("sidebarFooter"));
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_playerDivider = makeDivider(footer);
    // Stays empty until showPlayer() puts a bar into it; the layout made here is the one that
    // showPlayer() adds to.
    m_playerBox = new QWidget(footer);
    auto* playerPadding = new QVBoxLayout(m_playerBox);
    playerPadding->setContentsMargins(10, 4, 10, 0);
    column->addWidget(m_playerDivider);
    column->addWidget(m_playerBox);
    column->addWidget(makeDivider(footer));

    m_settings = new QToolButton(footer);
    m_settings->setObjectName(QStringLiteral("settingsButton"));
    m_settings->setText(QStringLiteral("Settings"));
    m_settings->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_settings->setAutoRaise(true);
    m_settings->setFont(TypeScale::caption(TypeScale::CaptionSize::callout));
    m_settings->setIcon(Symbol::icon(QStringLiteral("gearshape"), 12, ViewPalette::secondary(this)));
    m_settings->setCursor(Qt::PointingHandCursor);
    QPalette palette = m_settings->palette();
    palette.setColor(QPalette::ButtonText, ViewPalette::secondary(this));
    m_settings->setPalette(palette);
    connect(m_settings, &QToolButton::clicked, this, &SidebarView::settingsRequested);
    auto* settingsRow = new QHBoxLayout;
    settingsRow->setContentsMargins(10, 4, 10, 0);
    settingsRow->addWidget(m_settings);
    settingsRow->addStretch(1);
    column->addLayout(settingsRow);

    m_summary = new QLabel(footer);
    m_summary->setObjectName(QStringLiteral("librarySummary"));
    m_summary->setFont(TypeScale::caption());
    ViewPalette::setTextColour(m_summary, ViewPalette::secondary(this));
    m_summary->setContentsMargins(10, 0, 10, 10);
    column->addWidget(m_summary);
    return footer;
}

// Adds up seconds only for items that have both a transcript and a known duration, while the count
// covers every item. With three items, of which two are transcribed at 3600 and 1800 seconds, the
// total is 5400 seconds beside "3 items".
QString SidebarView::librarySummary() const
{
    const QList<VideoLibrary::ItemPointer>& items = m_library.items();
    double transcribed = 0;
    for (const auto& item : items) {
        if (m_library.hasTranscript(*item) && item->durationSeconds())
            transcribed += *item->durationSeconds();
    }
    // Only exactly one item takes the singular; an empty library reads "0 items".
    const QString count = items.size() == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(items.size());
    return count + QStringLiteral(" \u00B7 ") + TimeFormatting::compactDuration(transcribed)
           + QStringLiteral(" transcribed");
}

void SidebarView::showFilter()
{
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        // The test for an existing selection ends the circle: selecting a row leads to
        // selectionChanged(), which sets the filter, which may lead back here. By then the row is
        // selected and nothing more happens.
        if (filterRows[row].filter == m_library.filter() && !item->isSelected())
            m_list->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    }
}

// Handles selections by the user as well as those made by showFilter(); in the second case it sets
// the filter that the library already has.
void SidebarView::selectionChanged()
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty()) {
        // No row selected: back to "Videos".
        m_library.setFilter(LibraryFilter::videos);
        // Called directly because the row must be selected again even when the filter was "Videos"
        // before and so did not change.
        showFilter();
        return;
    }
    m_library.setFilter(filterRows[m_list->row(selected.first())].filter);
}

void SidebarView::refreshCounts()
{
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        const int count = m_library.count(filterRows[row].filter);
        // Stored in the item for SidebarRowDelegate, which reads it when it paints the badge.
        item->setData(SidebarRowDelegate::countRole, count);
        // The count is painted beside the label; a reader says both.
        item->setData(Qt::AccessibleTextRole, item->text() + QStringLiteral(", ") + QString::number(count));
    }
    // The summary is rebuilt with the counts, since it has no signal of its own.
    m_summary->setText(librarySummary());
}

// Keeps a bar in existence exactly while an item is loaded. A change from one item to another
// meets neither branch, so the same bar stays.
void SidebarView::showPlayer()
{
    const bool loaded = m_player.currentItemID().has_value();
    if (loaded && !m_playerBar) {
        m_playerBar = new AudioPlayerBar(m_player, m_playerBox);
        m_playerBox->layout()->addWidget(m_playerBar);
    } else if (!loaded && m_playerBar) {
        // Deleting the bar also takes it out of the layout. The pointer is cleared so that
        // playerBar() reports none and the next item gets a new bar.
        delete m_playerBar;
        m_playerBar = nullptr;
    }
    // The box has margins of its own, so it is hidden with the divider to leave no gap in the
    // footer.
    m_playerDivider->setVisible(loaded);
    m_playerBox->setVisible(loaded);
}
