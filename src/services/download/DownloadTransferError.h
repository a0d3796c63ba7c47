#pragma once

#include <QNetworkReply>
#include <QString>

#include <stdexcept>

/// An HTTP transfer that failed below HTTP: no connection, a broken
/// connection, a timeout. what() says what happened as a sentence.
class DownloadTransferError : public std::runtime_error
{
public:
    DownloadTransferError(QNetworkReply::NetworkError code, const QString& message)
        : std::runtime_error(message.toStdString())
        , m_code(code)
    {
    }

    QNetworkReply::NetworkError code() const { return m_code; }
    QString message() const { return QString::fromStdString(what()); }

private:
    QNetworkReply::NetworkError m_code;
};
