/*
 * Puts a RelocationPlan to the user as a question and gives the answer as the dialog's result,
 * accepted or rejected. The plan's adoptExisting flag picks the heading, the explanation and the
 * label of the confirming button, so the three describe the same action. Nothing is moved or
 * switched here; the plan stays readable through plan() for whoever acts on the answer.
 */
#include "views/sheets/RelocationConfirmationSheet.h"

#include "views/widgets/ByteFigure.h"
#include "views/widgets/DisplayPath.h"
#include "views/widgets/TypeScale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString headingFor(const RelocationPlan& plan)
{
    if (plan.adoptExisting)
        return QStringLiteral("Use the library already there?");
    return QStringLiteral("Move %1 items · %2").arg(plan.itemCount).arg(ByteFigure::text(plan.totalBytes));
}

QString explanationFor(const RelocationPlan& plan)
{
    const QString path = RelocationConfirmationSheet::displayedPath(plan.destination);
    if (plan.adoptExisting)
        return path
            + QStringLiteral(" already contains a Skimwell library. The app will switch to that library — the current "
                             "one stays on disk and is not merged.");
    return QStringLiteral("to ") + path + QStringLiteral(". The originals are deleted only after the copy is verified.");
}

} // namespace

// The labels are built from m_plan, not from the parameter, which has been moved from by then.
// This relies on m_plan being declared before the labels in the class.
RelocationConfirmationSheet::RelocationConfirmationSheet(RelocationPlan plan, QWidget* parent)
    : QDialog(parent)
    , m_plan(std::move(plan))
    , m_heading(new QLabel(headingFor(m_plan), this))
    , m_explanation(new QLabel(explanationFor(m_plan), this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_confirm(new QPushButton(m_plan.adoptExisting ? QStringLiteral("Use That Library") : QStringLiteral("Move"), this))
{
    setObjectName(QStringLiteral("relocationConfirmation"));
    setWindowModality(Qt::WindowModal);

    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setFont(TypeScale::body(QFont::DemiBold));
    m_explanation->setObjectName(QStringLiteral("explanation"));
    m_explanation->setFont(TypeScale::body());
    m_explanation->setWordWrap(true);
    // The explanation contains a folder path; as plain text, characters such as "<" or "&" in it
    // are shown literally.
    m_explanation->setTextFormat(Qt::PlainText);

    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // With auto-default on, Cancel would take over the Return key while it has the focus.
    m_cancel->setAutoDefault(false);
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_confirm->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(m_heading);
    column->addWidget(m_explanation);
    column->addLayout(buttons);
    // Exactly 400 wide; as high as the wrapped explanation needs.
    setFixedWidth(400);
    // The height of wrapped text depends on the width, so the layout is asked for the height at
    // 400, where the side margins leave 360 for the text.
    const int height = column->totalHeightForWidth(400);
    setMinimumHeight(height);
    resize(400, height);
}

QString RelocationConfirmationSheet::heading() const
{
    return m_heading->text();
}

QString RelocationConfirmationSheet::explanation() const
{
    return m_explanation->text();
}

// toLocalFile() gives an empty string for a URL that is not a local file, so the destination is
// expected to be one.
QString RelocationConfirmationSheet::displayedPath(const QUrl& folder)
{
    return DisplayPath::abbreviatingHome(folder.toLocalFile());
}
