/*
 * Explains why the library folder cannot be used and offers the ways on. showReason() writes the
 * texts from the library's current reason, once at construction and again whenever the library
 * reports another unavailable path. Locate… leads from the folder picker to handleFolderPick(),
 * which asks the library to reconnect and turns an exception into an alert. Quitting is only
 * signalled, for the owner to act on.
 */
#include "views/window/LibraryUnavailableView.h"

#include "library/VideoLibrary.h"
#include "platform/desktop/Pasteboard.h"
#include "views/widgets/DisplayPath.h"
#include "views/widgets/ElidingLabel.h"
#include "views/widgets/FolderPicker.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

#include <exception>

// Members are initialised in the order the header declares them, not the order of this list, so
// the declarations of the three buttons decide the order in which addAction() adds them.
LibraryUnavailableView::LibraryUnavailableView(VideoLibrary& library, const QString& lastKnownPath, QWidget* parent)
    : EmptyStateView(parent)
    , m_library(library)
    , m_lastKnownPath(lastKnownPath)
    , m_path(new ElidingLabel(this))
    , m_quit(addAction(QStringLiteral("Quit")))
    , m_useDefault(addAction(QStringLiteral("Use the Default Folder")))
    , m_locate(addAction(QStringLiteral("Locate…")))
{
    setObjectName(QStringLiteral("libraryUnavailableView"));
    setSpacing(10);

    m_path->setObjectName(QStringLiteral("pathLabel"));
    m_path->setFont(TypeScale::monospace());
    m_path->setMaxLines(2);
    // Eliding at the head keeps the end of a long path, where the folder's own name stands.
    m_path->setElision(ElidingLabel::Elision::head);
    m_path->setAlignment(Qt::AlignHCenter);
    m_path->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copyPath = new QAction(QStringLiteral("Copy"), m_path);
    // Copies the whole text given to the label, with the home folder abbreviated, even where the
    // label shows it elided.
    connect(copyPath, &QAction::triggered, this, [this] { Pasteboard::setPlainString(shownPath()); });
    m_path->addAction(copyPath);
    addDetail(m_path, QMargins(40, 0, 40, 0));

    m_explanation = new QLabel(this);
    m_explanation->setObjectName(QStringLiteral("explanationLabel"));
    m_explanation->setWordWrap(true);
    m_explanation->setAlignment(Qt::AlignHCenter);
    m_explanation->setFont(TypeScale::caption());
    ViewPalette::setTextColour(m_explanation, ViewPalette::secondary(m_explanation));
    // The buttons sit 10 further below the explanation than the lines are apart.
    addDetail(m_explanation, QMargins(60, 0, 60, 10));
    // Must come after both labels exist, since it writes into them.
    showReason();
    // A folder picked here may be unavailable too, for the same reason or another.
    connect(&m_library, &VideoLibrary::rootUnavailablePathChanged, this, [this] {
        // The signal may also mean that no path is unavailable any more; the texts then stay as
        // they are. The new path is stored before showReason(), which reads it through
        // shownPath().
        if (const std::optional<QString> path = m_library.rootUnavailablePath()) {
            m_lastKnownPath = *path;
            showReason();
        }
    });

    m_quit->setObjectName(QStringLiteral("quitButton"));
    m_useDefault->setObjectName(QStringLiteral("useDefaultButton"));
    m_useDefault->setToolTip(
        QStringLiteral("Start with an empty library in the data folder. The old library stays wherever it is."));
    m_locate->setObjectName(QStringLiteral("locateButton"));
    // In Qt a default button answers Enter through its dialog; the shortcuts below bring the keys
    // to this view wherever it is placed.
    m_locate->setDefault(true);

    connect(m_quit, &QPushButton::clicked, this, &LibraryUnavailableView::quitRequested);
    connect(m_useDefault, &QPushButton::clicked, this, [this] { m_library.useDefaultLocation(); });
    connect(m_locate, &QPushButton::clicked, this, &LibraryUnavailableView::presentFolderPicker);
    // "Locate…" is the screen's default button.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        // Return is the main key and Enter the one on the keypad, so each needs its own shortcut.
        // They act only while this view or a child of it has the focus.
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, m_locate, &QPushButton::click);
    }
    // Lets the view itself hold the focus, by click or Tab, so that the shortcuts work with no
    // button focused.
    setFocusPolicy(Qt::StrongFocus);
}

// The texts follow why the folder is unavailable; the ways out are the same
// for every reason (Locate… reads the folder again).
void LibraryUnavailableView::showReason()
{
    // Each case below sets heading, message and explanation together, so nothing remains from an
    // earlier reason.
    m_path->setText(shownPath());
    // Used by two of the reasons: inserted into the explanation when the manifest is unreadable,
    // and shown as the message itself when the library is open elsewhere.
    const QString detail = m_library.rootUnavailableDetail();
    switch (m_library.rootUnavailableReason()) {
    case LibraryFolder::UnavailableReason::folderNotFound:
        setContent(QStringLiteral("externaldrive.badge.questionmark"), QStringLiteral("Library Folder Not Found"),
                   QStringLiteral("Your library was last seen at"));
        m_explanation->setText(QStringLiteral("If it lives on an external drive, connect the drive and relaunch — or "
                                              "point the app at the moved folder."));
        return;
    case LibraryFolder::UnavailableReason::manifestUnreadable:
        setContent(QStringLiteral("externaldrive.badge.questionmark"), QStringLiteral("Library Couldn't Be Read"),
                   QStringLiteral("The list of your library's items could not be read in"));
        m_explanation->setText(
            QStringLiteral("library.json could not be read (%1). Nothing was loaded or changed. If the folder lives "
                           "on an external drive or a network share, check it and relaunch — or choose Locate… "
                           "to read the folder again.")
                .arg(detail));
        return;
    case LibraryFolder::UnavailableReason::openElsewhere:
        setContent(QStringLiteral("externaldrive"), QStringLiteral("Library Folder in Use"), detail);
        m_explanation->setText(
            QStringLiteral("Quit Skimwell where the library is open, then choose Locate… to open it here."));
        return;
    }
}

QString LibraryUnavailableView::shownPath() const
{
    // Worked out on each call from m_lastKnownPath, which stays unchanged, so the label and the
    // copied text follow the same path.
    return DisplayPath::abbreviatingHome(m_lastKnownPath);
}

void LibraryUnavailableView::presentFolderPicker()
{
    // A QPointer turns null when its dialog is deleted, so a second click cannot open another
    // picker while this one exists, and a later click can.
    if (m_picker)
        return;
    m_picker = FolderPicker::open(this, QStringLiteral("libraryFolderPicker"),
                                  [this](const QUrl& folder) { handleFolderPick(folder); });
}

void LibraryUnavailableView::handleFolderPick(const QUrl& folder)
{
    // reconnectLibrary() reports failure by throwing. It is caught here because this runs as a
    // callback of the picker, and Qt does not support exceptions thrown through its signal
    // handling. After a success there is nothing to update here: a folder that is unavailable in
    // its turn arrives through rootUnavailablePathChanged.
    try {
        m_library.reconnectLibrary(folder);
    } catch (const std::exception& error) {
        showError(QString::fromUtf8(error.what()));
    }
}

void LibraryUnavailableView::showError(const QString& message)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Not a Library Folder"), message,
                                  QMessageBox::Ok, this);
    alert->setObjectName(QStringLiteral("notALibraryAlert"));
    // open() returns at once, so the alert has to outlive this function. It deletes itself when
    // closed, and m_alert, a QPointer, then becomes null.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // The title shows in the window's title bar and as the alert's own heading.
    alert->setText(QStringLiteral("Not a Library Folder"));
    alert->setInformativeText(message);
    m_alert = alert;
    alert->open();
}
