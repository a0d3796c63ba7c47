/*
 * Shows a bar that its owner moves with setProgress() and takes down with finish(). The Cancel
 * button only emits cancelRequested() and leaves the sheet open. The m_finishing flag lets
 * closeEvent() tell the owner's close from one by the user.
 */
#include "views/sheets/RelocationProgressSheet.h"

#include "views/widgets/TypeScale.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Finer than the bar's width of 260, so the steps themselves do not make the movement jerky.
constexpr int barSteps = 1000;

} // namespace

RelocationProgressSheet::RelocationProgressSheet(QWidget* parent)
    : QDialog(parent)
    , m_bar(new QProgressBar(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("relocationProgressSheet"));
    setWindowModality(Qt::WindowModal);
    // The close button can be taken away only together with CustomizeWindowHint, which turns off
    // the default window hints.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);

    auto* title = new QLabel(QStringLiteral("Moving the library…"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(TypeScale::body(QFont::DemiBold));

    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setRange(0, barSteps);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(260);

    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &RelocationProgressSheet::cancelRequested);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addWidget(m_bar, 0, Qt::AlignHCenter);
    column->addWidget(m_cancel, 0, Qt::AlignHCenter);
    column->setSizeConstraint(QLayout::SetFixedSize);
}

void RelocationProgressSheet::setProgress(double fraction)
{
    // std::clamp() would let NaN through, so a fraction that is not finite counts as 0. Otherwise
    // 0.4567 gives 456.7 and the bar shows 457.
    const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    m_bar->setValue(static_cast<int>(std::lround(clamped * barSteps)));
}

void RelocationProgressSheet::finish()
{
    // Set before done(), so that a close event sent on the way is accepted.
    m_finishing = true;
    done(QDialog::Accepted);
}

void RelocationProgressSheet::reject()
{
    // Escape: the sheet stays until the move has ended.
}

void RelocationProgressSheet::closeEvent(QCloseEvent* event)
{
    if (m_finishing)
        QDialog::closeEvent(event);
    else
        event->ignore();
}
