/*
 * Builds four menus once and then keeps their commands in step with the library, the text-size
 * setting and the updater. A triggered action leads to a library flag, a setting, a signal of this
 * class or a method here. State comes back through change signals, mostly to refresh methods that
 * read the current values afresh. The media commands depend on one item at a time, so their
 * connections move with the selection. The refresh methods dereference the actions, so the menus
 * must be built before any of them runs.
 */
#include "app/AppMenuBar.h"


#include "app/UpdateWindows.h"
#include "BuildSettings.h"
#include "library/settings/AppSettings.h"
#include "library/VideoLibrary.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/net/SoftwareUpdater.h"
#include "views/summary/SummaryView.h"

#include <QAction>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

// The menu owns the new action, so nothing here deletes it. The object name lets a lookup find the
// command even when its visible title changes. With the default empty list the command has no
// shortcut.
QAction* addCommand(QMenu* menu, const QString& title, const QString& name, const QList<QKeySequence>& shortcuts = {})
{
    QAction* action = menu->addAction(title);
    action->setObjectName(name);
    // The first sequence is the one the menu displays; further ones work without being shown.
    action->setShortcuts(shortcuts);
    // The commands work wherever the focus is in the main window.
    action->setShortcutContext(Qt::ApplicationShortcut);
    return action;
}

} // namespace

AppMenuBar::AppMenuBar(QMainWindow& window, VideoLibrary& library, SoftwareUpdater& updater, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_library(library)
    , m_updater(updater)
{
    buildFileMenu();
    buildViewMenu();
    buildMediaMenu();
    buildHelpMenu();

    connect(&m_library, &VideoLibrary::mayStartOrEditChanged, this, &AppMenuBar::refreshFileCommands);
    connect(&m_library, &VideoLibrary::selectedItemIDChanged, this, &AppMenuBar::followSelectedItem);
    connect(&m_library.settings(), &AppSettings::summaryTextScaleChanged, this, &AppMenuBar::refreshTextSizeCommands);
    // The signals report only later changes, so these calls set the state the menus start with.
    // Without them Add Media would begin enabled, as a new action does, even if the library may
    // not start anything.
    refreshFileCommands();
    refreshTextSizeCommands();
    followSelectedItem();
}

void AppMenuBar::buildFileMenu()
{
    m_file = m_window.menuBar()->addMenu(QStringLiteral("&File"));
    m_file->setObjectName(QStringLiteral("fileMenu"));
    m_addMedia = addCommand(m_file, QStringLiteral("Add Media…"), QStringLiteral("addMediaCommand"),
                            {QKeySequence(Qt::CTRL | Qt::Key_N)});
    // Passing this as the context object ends the connection when the menu bar object is
    // destroyed, so the lambda can't run on a dangling pointer.
    connect(m_addMedia, &QAction::triggered, this, [this] { m_library.setAddPopoverPresented(true); });
    m_openFile = addCommand(m_file, QStringLiteral("Open File…"), QStringLiteral("openFileCommand"),
                            {QKeySequence(Qt::CTRL | Qt::Key_O)});
    connect(m_openFile, &QAction::triggered, this, [this] { m_library.setFileImporterPresented(true); });
    m_file->addSeparator();
    m_settings = addCommand(m_file, QStringLiteral("Settings…"), QStringLiteral("settingsCommand"),
                            {QKeySequence(Qt::CTRL | Qt::Key_Comma)});
    // On macOS the role moves the command into the application menu, whatever its place here.
    m_settings->setMenuRole(QAction::PreferencesRole);
    connect(m_settings, &QAction::triggered, this, &AppMenuBar::settingsRequested);
    m_file->addSeparator();
    m_quit = addCommand(m_file, QStringLiteral("Quit"), QStringLiteral("quitCommand"), {QKeySequence(Qt::CTRL | Qt::Key_Q)});
    m_quit->setMenuRole(QAction::QuitRole);
    // Only a signal goes out; ending the application is left to whatever is connected to it.
    connect(m_quit, &QAction::triggered, this, &AppMenuBar::quitRequested);
}

void AppMenuBar::buildViewMenu()
{
    m_view = m_window.menuBar()->addMenu(QStringLiteral("&View"));
    m_view->setObjectName(QStringLiteral("viewMenu"));
    // Ctrl++ needs Shift on most layouts; Ctrl+= is the same key without it.
    m_bigger = addCommand(m_view, QStringLiteral("Make Text Bigger"), QStringLiteral("biggerTextCommand"),
                          {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    connect(m_bigger, &QAction::triggered, this, [this] { stepTextScale(+1); });
    m_smaller = addCommand(m_view, QStringLiteral("Make Text Smaller"), QStringLiteral("smallerTextCommand"),
                           {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    connect(m_smaller, &QAction::triggered, this, [this] { stepTextScale(-1); });
    m_actualSize = addCommand(m_view, QStringLiteral("Actual Size"), QStringLiteral("actualSizeCommand"),
                              {QKeySequence(Qt::CTRL | Qt::Key_0)});
    connect(m_actualSize, &QAction::triggered, this, &AppMenuBar::resetTextScale);
    m_view->addSeparator();
}

void AppMenuBar::buildMediaMenu()
{
    m_media = m_window.menuBar()->addMenu(QStringLiteral("&Media"));
    m_media->setObjectName(QStringLiteral("mediaMenu"));
    m_openSource = addCommand(m_media, QStringLiteral("Open on YouTube"), QStringLiteral("openSourceCommand"),
                              {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Y)});
    connect(m_openSource, &QAction::triggered, this, &AppMenuBar::openSelectedItemSource);
    m_media->addSeparator();
    m_copySummary = addCommand(m_media, QStringLiteral("Copy Summary"), QStringLiteral("copySummaryCommand"));
    connect(m_copySummary, &QAction::triggered, this, [this] { copySelectedItemText(SelectedText::summary); });
    m_copyTranscript = addCommand(m_media, QStringLiteral("Copy Transcript"), QStringLiteral("copyTranscriptCommand"));
    connect(m_copyTranscript, &QAction::triggered, this, [this] { copySelectedItemText(SelectedText::transcript); });
}

void AppMenuBar::buildHelpMenu()
{
    m_help = m_window.menuBar()->addMenu(QStringLiteral("&Help"));
    m_help->setObjectName(QStringLiteral("helpMenu"));
    m_checkForUpdates = addCommand(m_help, QStringLiteral("Check for Updates…"), QStringLiteral("checkForUpdatesCommand"));
    // Off until the updater says a check may start.
    m_checkForUpdates->setEnabled(false);
    connect(m_checkForUpdates, &QAction::triggered, &m_updater, &SoftwareUpdater::userInitiatedCheck);
    // The signal's value goes straight to setEnabled. The current value is read right after
    // connecting, because a check may already have been possible before there was a connection to
    // report it.
    connect(&m_updater, &SoftwareUpdater::canCheckNowChanged, m_checkForUpdates, &QAction::setEnabled);
    m_checkForUpdates->setEnabled(m_updater.canCheckNow());
    m_updateWindows = new UpdateWindows(m_updater, &m_window, this);
    m_help->addSeparator();
    m_about = addCommand(m_help, QStringLiteral("About Skimwell"), QStringLiteral("aboutCommand"));
    m_about->setMenuRole(QAction::AboutRole);
    connect(m_about, &QAction::triggered, this, &AppMenuBar::showAbout);
}

void AppMenuBar::showAbout()
{
    // The window is made at the first request and then reused, since closing it only hides it. If
    // it is destroyed some other way, the QPointer turns null and the next request makes a new
    // one.
    if (!m_aboutBox)
        m_aboutBox = new AboutBox(&m_window);
    m_aboutBox->show();
    // For a window already open behind another, show changes nothing; raising and activating bring
    // it forward.
    m_aboutBox->raise();
    m_aboutBox->activateWindow();
}

void AppMenuBar::refreshFileCommands()
{
    const bool canAdd = m_library.mayStart();
    m_addMedia->setEnabled(canAdd);
    m_openFile->setEnabled(canAdd);
}

void AppMenuBar::refreshTextSizeCommands()
{
    const double scale = textScale();
    // The steps run from smallest to largest, so their ends are the limits: at the last step Make
    // Text Bigger goes off, at the first Make Text Smaller does. In between both stay on.
    m_bigger->setEnabled(!(scale >= AppSettings::textScaleSteps.back()));
    m_smaller->setEnabled(!(scale <= AppSettings::textScaleSteps.front()));
    m_actualSize->setEnabled(scale != AppSettings::defaultTextScale);
}

// The media commands read the selected item's source, summary and transcript.
void AppMenuBar::followSelectedItem()
{
    const auto item = m_library.selectedItem();
    // Connecting again to an item already followed would run the refresh twice for each change, so
    // the connections are touched only when the item differs.
    if (item.get() != m_followedItem) {
        for (const QMetaObject::Connection& connection : std::as_const(m_followedItemConnections))
            disconnect(connection);
        m_followedItemConnections.clear();
        // The QPointer clears itself when the item is destroyed, so a new item that happens to get
        // the same address still counts as different and is connected.
        m_followedItem = item.get();
        if (item) {
            m_followedItemConnections = {
                connect(item.get(), &VideoItem::sourceChanged, this, &AppMenuBar::refreshMediaCommands),
                connect(item.get(), &VideoItem::summaryTextChanged, this, &AppMenuBar::refreshMediaCommands),
                connect(item.get(), &VideoItem::segmentsChanged, this, &AppMenuBar::refreshMediaCommands),
                connect(item.get(), &VideoItem::segmentsInserted, this, &AppMenuBar::refreshMediaCommands),
            };
        }
    }
    // Runs even when the item is the same, and also with no selection. A newly selected item need
    // not emit anything, so its present state has to be read here.
    refreshMediaCommands();
}

void AppMenuBar::refreshMediaCommands()
{
    const auto item = m_library.selectedItem();
    // The label depends on the source, so it is renewed with the state; without a selection it
    // returns to the title given in buildMediaMenu.
    m_openSource->setText(item ? item->source().webLinkLabel() : QStringLiteral("Open on YouTube"));
    m_openSource->setEnabled(item && item->source().webURL().has_value());
    m_copySummary->setEnabled(item && !item->summaryText().isEmpty());
    // Judged by the segments, which spares fetching the whole transcript text on each change.
    m_copyTranscript->setEnabled(item && !item->segments().isEmpty());
}

void AppMenuBar::stepTextScale(int steps)
{
    // Steps from the usable scale, not the raw stored one, so an unusable value steps from actual
    // size.
    setTextScale(AppSettings::steppedTextScale(steps, textScale()));
}

void AppMenuBar::resetTextScale()
{
    setTextScale(AppSettings::defaultTextScale);
}

void AppMenuBar::openSelectedItemSource()
{
    const auto item = m_library.selectedItem();
    // The method is public and can be called while the menu command is disabled, so it checks the
    // selection itself.
    if (!item)
        return;
    if (const std::optional<QUrl> url = item->source().webURL())
        QDesktopServices::openUrl(*url);
}

void AppMenuBar::copySelectedItemText(SelectedText which)
{
    const auto item = m_library.selectedItem();
    if (!item)
        return;
    // An empty text may arrive here; copyToPasteboard then leaves the clipboard as it was.
    copyToPasteboard(which == SelectedText::summary ? item->summaryText() : item->transcriptText());
}

void AppMenuBar::copyToPasteboard(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return;
    Pasteboard::setPlainString(*text);
}

double AppMenuBar::textScale() const
{
    // What the summary is shown at: an unusable stored scale counts as actual size.
    return SummaryView::usableScale(m_library.settings().summaryTextScale());
}

void AppMenuBar::setTextScale(double scale)
{
    // The commands are not refreshed here: the setting's change signal does that, so a change made
    // elsewhere takes the same path.
    m_library.settings().setSummaryTextScale(scale);
}
