#include "support/LogCapture.h"

#include <QMutex>

namespace {
QMutex mutex;
QList<LogCapture::Line>* recorded = nullptr;
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&mutex);
    recorded = new QList<Line>;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    QMutexLocker lock(&mutex);
    delete recorded;
    recorded = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QMutexLocker lock(&mutex);
    if (recorded)
        recorded->append({QString::fromUtf8(context.category ? context.category : ""), type, text});
}

QList<LogCapture::Line> LogCapture::lines() const
{
    QMutexLocker lock(&mutex);
    return recorded ? *recorded : QList<Line>{};
}

QStringList LogCapture::texts(const QString& category) const
{
    QStringList result;
    for (const Line& line : lines()) {
        if (line.category == category)
            result.append(line.text);
    }
    return result;
}

void LogCapture::clear()
{
    QMutexLocker lock(&mutex);
    if (recorded)
        recorded->clear();
}
