#include "views/window/LibraryUnavailableView.h"

#include "library/VideoLibrary.h"
#include "views/widgets/DisplayPath.h"
#include "views/widgets/ElidingLabel.h"
#include "platform/Pasteboard.h"
#include "views/widgets/Symbol.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <exception>

namespace {

void setSecondary(QWidget* widget)
{
    ViewPalette::setTextColour(widget, ViewPalette::secondary(widget));
}

} // namespace

LibraryUnavailableView::LibraryUnavailableView(VideoLibrary& library, const QString& lastKnownPath, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_lastKnownPath(lastKnownPath)
    , m_path(new ElidingLabel(this))
    , m_quit(new QPushButton(QStringLiteral("Quit"), this))
    , m_useDefault(new QPushButton(QStringLiteral("Use the Default Folder"), this))
    , m_locate(new QPushButton(QStringLiteral("Locate…"), this))
{
    setObjectName(QStringLiteral("libraryUnavailableView"));
    auto* symbol = new QLabel(this);
    symbol->setPixmap(Symbol::pixmap(QStringLiteral("externaldrive.badge.questionmark"), 40, ViewPalette::secondary(this)));
    auto* title = new QLabel(QStringLiteral("Library Folder Not Found"), this);
    title->setFont(TypeScale::title());
    auto* lastSeen = new QLabel(QStringLiteral("Your library was last seen at"), this);
    setSecondary(lastSeen);

    m_path->setObjectName(QStringLiteral("pathLabel"));
    m_path->setFont(TypeScale::monospace());
    m_path->setMaxLines(2);
    m_path->setElision(ElidingLabel::Elision::head);
    m_path->setAlignment(Qt::AlignHCenter);
    m_path->setText(shownPath());
    m_path->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copyPath = new QAction(QStringLiteral("Copy"), m_path);
    connect(copyPath, &QAction::triggered, this, [this] { Pasteboard::setPlainString(shownPath()); });
    m_path->addAction(copyPath);

    auto* explanation = new QLabel(
        QStringLiteral("If it lives on an external drive, connect the drive and relaunch — or point the app at the "
                       "moved folder."),
        this);
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignHCenter);
    explanation->setFont(TypeScale::caption());
    setSecondary(explanation);

    m_quit->setObjectName(QStringLiteral("quitButton"));
    m_useDefault->setObjectName(QStringLiteral("useDefaultButton"));
    m_useDefault->setToolTip(
        QStringLiteral("Start with an empty library in the data folder. The old library stays wherever it is."));
    m_locate->setObjectName(QStringLiteral("locateButton"));
    m_locate->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(m_quit);
    buttons->addWidget(m_useDefault);
    buttons->addWidget(m_locate);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addStretch(1);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(lastSeen, 0, Qt::AlignHCenter);
    auto* pathRow = new QHBoxLayout;
    pathRow->setContentsMargins(40, 0, 40, 0);
    pathRow->addWidget(m_path);
    layout->addLayout(pathRow);
    auto* explanationRow = new QHBoxLayout;
    explanationRow->setContentsMargins(60, 0, 60, 0);
    explanationRow->addWidget(explanation);
    layout->addLayout(explanationRow);
    layout->addSpacing(10);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(m_quit, &QPushButton::clicked, this, &LibraryUnavailableView::quitRequested);
    connect(m_useDefault, &QPushButton::clicked, this, [this] { m_library.useDefaultLocation(); });
    connect(m_locate, &QPushButton::clicked, this, &LibraryUnavailableView::presentFolderPicker);
    // "Locate…" is the screen's default button.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, m_locate, &QPushButton::click);
    }
    setFocusPolicy(Qt::StrongFocus);
}

QString LibraryUnavailableView::shownPath() const
{
    return DisplayPath::abbreviatingHome(m_lastKnownPath);
}

void LibraryUnavailableView::presentFolderPicker()
{
    if (m_picker)
        return;
    auto* dialog = new QFileDialog(this);
    dialog->setObjectName(QStringLiteral("libraryFolderPicker"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const QUrl url = dialog->selectedUrls().value(0);
        if (url.isValid())
            handleFolderPick(url);
    });
    m_picker = dialog;
    dialog->open();
}

void LibraryUnavailableView::handleFolderPick(const QUrl& folder)
{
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
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // The title shows in the window's title bar and as the alert's own heading.
    alert->setText(QStringLiteral("Not a Library Folder"));
    alert->setInformativeText(message);
    m_alert = alert;
    alert->open();
}
