#pragma once

#include <QTextBrowser>

/// A release's notes, HTML from the update feed. It loads nothing the notes
/// refer to (no images, style sheets or local files), and a clicked link opens
/// in the browser only when it is a web address.
class ReleaseNotesView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit ReleaseNotesView(QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;

private:
    static void openLink(const QUrl& link);
};
