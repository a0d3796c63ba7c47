/*
 * Shows one of several panes under a tab bar, in a window of fixed width whose height is set by
 * code. All panes are created at once and stay children of the window, but only the current one is
 * in the layout. The constructor measures the tallest pane first, so changing tabs normally leaves
 * the height alone; later layout requests can raise it through fitHeight() but not lower it.
 */
#include "views/settings/SettingsView.h"

#include "library/VideoLibrary.h"
#include "views/settings/SettingsPane.h"
#include "views/settings/StorageSettingsView.h"
#include "views/settings/SummarizationSettingsView.h"
#include "views/settings/TranscriptionSettingsView.h"
#include "views/widgets/SecondaryWindow.h"
#include "views/widgets/Symbol.h"

#include <QAction>
#include <QEvent>
#include <QKeySequence>
#include <QTabBar>
#include <QVBoxLayout>

SettingsView::SettingsView(VideoLibrary& library, YtDlpInstaller& installer, LocalServerModelList& localModels,
                           QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_library(library)
    , m_tabBar(new QTabBar)
    , m_paneArea(new QVBoxLayout)
    , m_summarization(new SummarizationSettingsView(library.settings(), localModels))
    , m_transcription(new TranscriptionSettingsView(library.settings(), installer))
{
    setWindowTitle(QStringLiteral("Settings"));
    setFixedWidth(windowWidth);

    // The tab index is used directly as an index into this list, so the tabs below must be added
    // in the same order.
    m_panes = {m_summarization, m_transcription, makeStoragePane()};
    const QColor symbolColour = palette().color(QPalette::WindowText);
    m_tabBar->addTab(Symbol::icon(QStringLiteral("text.badge.star"), 16, symbolColour), QStringLiteral("Summarization"));
    m_tabBar->addTab(Symbol::icon(QStringLiteral("waveform"), 16, symbolColour), QStringLiteral("Transcription"));
    m_tabBar->addTab(Symbol::icon(QStringLiteral("externaldrive"), 16, symbolColour), QStringLiteral("Storage"));
    m_tabBar->setExpanding(false);
    m_tabBar->setDrawBase(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabBar, 0, Qt::AlignHCenter);
    layout->addLayout(m_paneArea);
    m_paneArea->setContentsMargins(0, 0, 0, 0);
    for (QWidget* pane : m_panes) {
        // The window owns the panes from here on, so one taken out of the layout is still deleted
        // with it.
        pane->setParent(this);
        pane->hide();
    }

    // Connected after the tabs are added, because the first addTab() already emits
    // currentChanged(); the first pane is therefore shown by an explicit call, once the tallest
    // height is known.
    connect(m_tabBar, &QTabBar::currentChanged, this, &SettingsView::showPane);
    m_stableHeight = tallestPaneHeight();
    showPane(summarization);

    // As desktop settings windows do: Escape and Ctrl+W close it.
    auto* closeWindow = new QAction(QStringLiteral("Close"), this);
    closeWindow->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    closeWindow->setShortcutContext(Qt::WindowShortcut);
    connect(closeWindow, &QAction::triggered, this, &QWidget::close);
    addAction(closeWindow);
}

SettingsView::~SettingsView() = default;

QWidget* SettingsView::makeStoragePane()
{
    // Kept in its own member as well, because tallestPaneHeight() compares against it; it must be
    // set before that runs.
    m_storage = new StorageSettingsView(m_library);
    return m_storage;
}

void SettingsView::present()
{
    // Only a hidden window is fitted and centred; one already open stays where the user put it and
    // just comes to the front.
    if (isHidden()) {
        fitHeight();
        SecondaryWindow::centreOverOwner(*this);
    }
    show();
    raise();
    activateWindow();
}

void SettingsView::showPane(int index)
{
    // Refuses the pane already shown and any index without a pane, such as the -1 a tab bar
    // reports when it has no current tab.
    if (index == m_current || index < 0 || index >= m_panes.size())
        return;
    // Only the shown pane is in the layout, so the window takes its height.
    if (m_current >= 0) {
        QWidget* previous = m_panes.at(m_current);
        m_paneArea->removeWidget(previous);
        // The old pane is hidden before the new one is shown, so its hide event comes before the
        // other's show event.
        previous->hide();
    }
    m_current = index;
    m_paneArea->addWidget(m_panes.at(index));
    m_panes.at(index)->show();
    fitHeight();
}

bool SettingsView::event(QEvent* event)
{
    // The base class handles the event first, so the height is fitted after its own work is done.
    const bool handled = QWidget::event(event);
    // A pane that shows or hides rows asks for a new layout: follow its height.
    if (event->type() == QEvent::LayoutRequest)
        fitHeight();
    return handled;
}

int SettingsView::chromeHeight() const
{
    const QMargins margins = layout()->contentsMargins();
    return m_tabBar->sizeHint().height() + margins.top() + margins.bottom();
}

int SettingsView::tallestPaneHeight() const
{
    int tallest = 0;
    for (QWidget* pane : m_panes) {
        // Measured with the style's fonts and margins, as they will be shown.
        pane->ensurePolished();
        // Widgets not yet shown have not been polished, and the children's fonts count towards the
        // height too.
        for (QWidget* child : pane->findChildren<QWidget*>())
            child->ensurePolished();
        auto* settingsPane = qobject_cast<SettingsPane*>(pane);
        // A SettingsPane states its own greatest height, the storage view is asked through its
        // member, and any other widget is measured with its present contents.
        tallest = std::max(tallest, settingsPane ? settingsPane->tallestHeight(windowWidth)
                                  : pane == m_storage ? m_storage->tallestHeight(windowWidth)
                                                      : SettingsPane::neededHeight(*pane, windowWidth));
    }
    return chromeHeight() + tallest;
}

void SettingsView::fitHeight()
{
    // Layout requests may come before there is a layout or a current pane, and both are used
    // below.
    if (!layout() || m_current < 0)
        return;
    // The pane's own measure: its layout knows its latest contents.
    const QWidget& pane = currentPane();
    const int paneHeight = pane.hasHeightForWidth() ? pane.heightForWidth(windowWidth) : pane.sizeHint().height();
    // The height only grows: with 400 stable, a pane needing 388 in all keeps 400, while one
    // needing 450 raises it to 450 for every tab.
    m_stableHeight = std::max(m_stableHeight, chromeHeight() + paneHeight);
    if (m_stableHeight != height())
        setFixedHeight(m_stableHeight);
}
