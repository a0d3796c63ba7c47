#pragma once

#include <QList>
#include <QString>
#include <QtMessageHandler>

/// Records every log line written while it exists (category, level, text)
/// and restores the previous handler when it goes.
class LogCapture
{
public:
    struct Line {
        QString category;
        QtMsgType type;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<Line> lines() const;
    /// The texts written under `category` (such as "Skimwell.LibraryStore").
    QStringList texts(const QString& category) const;
    void clear();

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);
    QtMessageHandler m_previous = nullptr;
};
