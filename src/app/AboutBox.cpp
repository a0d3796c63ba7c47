/*
 * The constructor does all the work: it stacks name, version and purpose beside the icon, puts the
 * Close button underneath and then sets a minimum width. Nothing here refreshes the contents
 * later, so they show what was current at construction. The widgets are children of the dialog and
 * are freed with it.
 */
#include "app/AboutBox.h"

#include "BuildSettings.h"
#include "views/widgets/TypeScale.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int iconSize = 64;
// Room beside the title for a title bar's own buttons.
constexpr int titleBarAllowance = 160;

} // namespace

AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent)
    , m_name(new QLabel(QStringLiteral("Skimwell"), this))
    , m_version(new QLabel(QStringLiteral("Version %1").arg(QString::fromUtf8(BuildSettings::applicationVersion)), this))
{
    setObjectName(QStringLiteral("aboutWindow"));
    setWindowTitle(QStringLiteral("About Skimwell"));

    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(iconSize, iconSize));
    // The icon may yield a smaller pixmap than asked for, or an empty one; the fixed size keeps
    // the texts in place either way.
    icon->setFixedSize(iconSize, iconSize);
    m_name->setFont(TypeScale::title());
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* purpose = new QLabel(QStringLiteral("Transcripts and summaries of long listening: YouTube videos, podcast "
                                              "episodes and your own audio and video files, transcribed on this "
                                              "computer."),
                               this);
    purpose->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(m_name);
    texts->addWidget(m_version);
    texts->addSpacing(6);
    texts->addWidget(purpose);
    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addLayout(texts, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 14);
    layout->setSpacing(14);
    layout->addLayout(body);
    layout->addWidget(buttons);

    // Reads the title set above, so that call must come first. A title 150 pixels wide needs 310
    // and leaves the minimum at 360; one of 230 raises it to 390.
    const int titleWidth = fontMetrics().horizontalAdvance(windowTitle()) + titleBarAllowance;
    setMinimumWidth(std::max(minimumWidth, titleWidth));
}
