/*
 * Shows a progress strip for as long as the library reports a migration progress. The library's
 * change signal drives refresh(), which reads the progress afresh and sets both visibility and bar
 * from it, so the banner keeps no progress of its own.
 */
#include "views/window/LibraryMoveBanner.h"

#include "library/VideoLibrary.h"
#include "views/widgets/TypeScale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include <cmath>

namespace {

// QProgressBar counts in whole numbers, so a fraction is scaled to thousandths: 0.4567 becomes
// 457.
constexpr int barSteps = 1000;

} // namespace

LibraryMoveBanner::LibraryMoveBanner(VideoLibrary& library, QWidget* parent)
    : QFrame(parent)
    , m_library(library)
    , m_bar(new QProgressBar(this))
{
    setObjectName(QStringLiteral("libraryMoveBanner"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);

    auto* title = new QLabel(QStringLiteral("Moving the library…"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(TypeScale::body(QFont::DemiBold));
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setRange(0, barSteps);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(260);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(14);
    row->addWidget(title);
    row->addWidget(m_bar);
    row->addStretch(1);

    connect(&m_library, &VideoLibrary::migrationProgressChanged, this, &LibraryMoveBanner::refresh);
    // No signal has come yet: this hides the banner, or shows a move already under way.
    refresh();
}

void LibraryMoveBanner::refresh()
{
    const std::optional<double> progress = m_library.migrationProgress();
    setVisible(progress.has_value());
    // NaN would pass through std::clamp() unchanged and has no meaningful integer, so a progress
    // that is not finite counts as 0, with the banner still visible.
    const double fraction = progress && std::isfinite(*progress) ? std::clamp(*progress, 0.0, 1.0) : 0.0;
    m_bar->setValue(static_cast<int>(std::lround(fraction * barSteps)));
}
