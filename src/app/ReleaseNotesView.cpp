/*
 * Shows release notes as inert HTML: a resource request is answered empty, and a click reaches the
 * desktop's browser only through the scheme and host test in openLink().
 */
#include "app/ReleaseNotesView.h"

#include <QDesktopServices>

ReleaseNotesView::ReleaseNotesView(QWidget* parent)
    : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("releaseNotes"));
    // With both off, QTextBrowser still emits anchorClicked but does not navigate, which leaves
    // the decision to openLink().
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &ReleaseNotesView::openLink);
}

QVariant ReleaseNotesView::loadResource(int, const QUrl&)
{
    return {};
}

void ReleaseNotesView::openLink(const QUrl& link)
{
    const QString scheme = link.scheme().toLower();
    if ((scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !link.host().isEmpty())
        QDesktopServices::openUrl(link);
}
