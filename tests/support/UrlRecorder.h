#pragma once

// Stands in for the browser: records every address the code under test opens
// with QDesktopServices for the given schemes, until it goes. Test code only.
//
//   UrlRecorder browser({"https"});
//   dialog.downloadButton()->click();
//   EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://example.org/download")});

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    explicit UrlRecorder(QStringList schemes = {"https", "http"})
        : m_schemes(std::move(schemes))
    {
        for (const QString& scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlRecorder() override
    {
        for (const QString& scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }

private:
    QStringList m_schemes;
};
