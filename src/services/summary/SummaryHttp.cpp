#include "services/summary/SummaryHttp.h"

#include "platform/net/HttpLineStream.h"
#include "services/summary/SummaryServiceError.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// One character of a key as it may stand in a reply: as itself, as a JSON
// "\uXXXX" escape in either case of hex digit, or "\/", "\"" and "\\".
QString echoedCharacterPattern(QChar character)
{
    QString pattern = QStringLiteral("(?:") + QRegularExpression::escape(QString(character)) + QStringLiteral("|\\\\u");
    for (const QChar digit : QStringLiteral("%1").arg(character.unicode(), 4, 16, QLatin1Char('0'))) {
        if (digit.isLetter())
            pattern += u'[' + digit.toLower() + digit.toUpper() + u']';
        else
            pattern += digit;
    }
    if (character == u'/' || character == u'"' || character == u'\\')
        pattern += QStringLiteral("|\\\\") + QRegularExpression::escape(QString(character));
    return pattern + u')';
}

// Matches `key` however a JSON writer may have escaped each of its characters.
QRegularExpression echoedKeyPattern(const QString& key)
{
    QString pattern;
    for (const QChar character : key)
        pattern += echoedCharacterPattern(character);
    return QRegularExpression(pattern);
}

} // namespace

namespace SummaryHttp {

QUrl underBase(const QString& baseUrl, const QString& path)
{
    QString base = baseUrl;
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + path);
}

QNetworkRequest request(const QUrl& url, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    return request;
}

QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool hasKey(const std::optional<QString>& apiKey)
{
    return apiKey && !apiKey->isEmpty();
}

QCoro::Task<> checkHTTPResponse(HttpLineStream& stream, std::optional<QString> apiKey)
{
    if (!stream.isHttp())
        throw SummaryServiceError::streamError(QStringLiteral("no HTTP response"));
    if (stream.statusCode() == 200)
        co_return;
    const HttpLineStream::BodyText body = co_await stream.restOfBody(shownErrorBytes);
    QString text = QString::fromUtf8(body.text);
    if (body.cut) {
        if (text.endsWith(QChar::ReplacementCharacter))
            text.chop(1); // a character cut at the limit
        text += u'…';
    }
    throw SummaryServiceError::badResponse(stream.statusCode(), withoutKey(text, apiKey));
}

QString withoutKey(QString text, const std::optional<QString>& apiKey)
{
    if (!hasKey(apiKey))
        return text;
    const QString redacted = QStringLiteral("[redacted]");
    text.replace(*apiKey, redacted);
    // A provider may echo the key as it read it: trimmed, or inside JSON with escapes.
    const QString trimmed = apiKey->trimmed();
    if (!trimmed.isEmpty())
        text.replace(echoedKeyPattern(trimmed), redacted);
    return text;
}

} // namespace SummaryHttp
