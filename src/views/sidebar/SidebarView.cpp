#include "views/sidebar/SidebarView.h"

#include "library/VideoLibrary.h"
#include "views/widgets/Symbol.h"
#include "views/widgets/ViewPalette.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace {

struct FilterRow {
    LibraryFilter filter;
    const char* label;
    const char* symbol;
};

constexpr FilterRow filterRows[] = {
    {LibraryFilter::videos, "Videos", "play.rectangle"},
    {LibraryFilter::audio, "Audio", "waveform"},
    {LibraryFilter::starred, "Starred", "star"},
    {LibraryFilter::inProgress, "In Progress", "circle.dotted"},
};

} // namespace

SidebarView::SidebarView(VideoLibrary& library, AudioPlayer&, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_list(new QListWidget(this))
{
    m_list->setObjectName(QStringLiteral("filterList"));
    m_list->setFrameShape(QFrame::NoFrame);
    for (const FilterRow& row : filterRows) {
        auto* item = new QListWidgetItem(filterIcon(QString::fromLatin1(row.symbol)), QString::fromLatin1(row.label));
        item->setData(Qt::UserRole, static_cast<int>(row.filter));
        m_list->addItem(item);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);

    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        m_library.setFilter(row < 0 ? LibraryFilter::videos : filterRows[row].filter);
    });
    connect(&m_library, &VideoLibrary::filterChanged, this, &SidebarView::showFilter);
    showFilter();
}

// The selected row's icon sits on the accent-coloured selection.
QIcon SidebarView::filterIcon(const QString& symbol) const
{
    QIcon icon = Symbol::icon(symbol, 14, ViewPalette::accent(this));
    icon.addPixmap(Symbol::pixmap(symbol, 14, ViewPalette::onSelection(this)), QIcon::Selected);
    return icon;
}

void SidebarView::showFilter()
{
    for (int row = 0; row < m_list->count(); ++row) {
        if (filterRows[row].filter == m_library.filter() && m_list->currentRow() != row)
            m_list->setCurrentRow(row);
    }
}
