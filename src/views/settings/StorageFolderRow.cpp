/*
 * Lays out a folder's label, path, size and reveal button, and turns clicks on the button into a
 * signal. The row measures and opens nothing itself: its owner pushes the folder and the size in
 * separately and answers `revealRequested`. The path text is derived from the stored folder each
 * time, so display and copying agree.
 */
#include "views/settings/StorageFolderRow.h"

#include "platform/desktop/Pasteboard.h"
#include "views/widgets/ByteFigure.h"
#include "views/widgets/DisplayPath.h"
#include "views/widgets/ElidingLabel.h"
#include "views/widgets/Symbol.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

StorageFolderRow::StorageFolderRow(const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(label, this))
    , m_path(new ElidingLabel(this))
    , m_size(new QLabel(QStringLiteral("—"), this))
    , m_reveal(new QToolButton(this))
{
    m_label->setObjectName(QStringLiteral("folderLabel"));
    m_label->setFont(TypeScale::body());

    m_path->setObjectName(QStringLiteral("folderPath"));
    m_path->setFont(TypeScale::monospace(TypeScale::MonospaceSize::time));
    m_path->setTextColour(ViewPalette::secondary(this));
    m_path->setMaxLines(1);
    m_path->setElision(ElidingLabel::Elision::head);
    // The path gives way to the size and the button; its head is cut first.
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_path->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copyPath = new QAction(QStringLiteral("Copy"), m_path);
    // Copies the full text from `pathText()`, not what the label shows, which may have lost its
    // head to elision.
    connect(copyPath, &QAction::triggered, this, [this] { Pasteboard::setPlainString(pathText()); });
    m_path->addAction(copyPath);
    // A new row has no folder yet; `setFolder` shows the line once there is one.
    m_path->hide();

    m_size->setObjectName(QStringLiteral("folderSize"));
    m_size->setFont(TypeScale::caption());
    ViewPalette::setTextColour(m_size, ViewPalette::secondary(this));

    m_reveal->setObjectName(QStringLiteral("revealButton"));
    m_reveal->setAutoRaise(true);
    m_reveal->setIcon(Symbol::icon(QStringLiteral("magnifyingglass"), 14, ViewPalette::secondary(this)));
    m_reveal->setToolTip(QStringLiteral("Reveal in Files"));
    // Reads the folder at the time of the click, so a later `setFolder` needs no new connection.
    // The value may be empty, which the receiver has to check.
    connect(m_reveal, &QToolButton::clicked, this, [this] { emit revealRequested(m_folder); });

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->setContentsMargins(0, 0, 0, 0);
    names->addWidget(m_label);
    names->addWidget(m_path);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addLayout(names, 1);
    row->addSpacing(12);
    row->addWidget(m_size, 0, Qt::AlignTop);
    row->addWidget(m_reveal, 0, Qt::AlignTop);
}

void StorageFolderRow::setFolder(const std::optional<QUrl>& folder)
{
    // Has to be stored first, because `pathText()` on the next line reads it.
    m_folder = folder;
    m_path->setText(pathText());
    m_path->setVisible(folder.has_value());
}

void StorageFolderRow::setSize(std::optional<qint64> bytes)
{
    // A size of 0 is a real figure and goes through `ByteFigure`; only a missing one becomes the
    // dash.
    m_size->setText(bytes ? ByteFigure::text(*bytes) : QStringLiteral("—"));
}

QString StorageFolderRow::labelText() const
{
    return m_label->text();
}

QString StorageFolderRow::pathText() const
{
    return m_folder ? DisplayPath::abbreviatingHome(m_folder->toLocalFile()) : QString();
}

QString StorageFolderRow::sizeText() const
{
    return m_size->text();
}
