#include "support/LoopbackHttpServer.h"

#include <algorithm>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTest>
#include <QUrlQuery>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QByteArray chunkBytes(const QByteArray& bytes)
{
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

bool hasHeader(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString HttpRequest::pathOnly() const
{
    const qsizetype question = path.indexOf('?');
    return QUrl::fromPercentEncoding(question < 0 ? path : path.left(question));
}

QList<QPair<QString, QString>> HttpRequest::queryItems() const
{
    const qsizetype question = path.indexOf('?');
    if (question < 0)
        return {};
    return QUrlQuery(QString::fromUtf8(path.mid(question + 1))).queryItems(QUrl::FullyDecoded);
}

HttpResponse HttpResponse::withStatus(int status, const QByteArray& body)
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    return response;
}

HttpResponse HttpResponse::text(const QByteArray& body, const QByteArray& contentType)
{
    HttpResponse response;
    response.body = body;
    response.headers.append({"Content-Type", contentType});
    return response;
}

HttpResponse HttpResponse::json(const QByteArray& body)
{
    return text(body, "application/json");
}

HttpResponse HttpResponse::chunked(const QList<QByteArray>& chunks, const QByteArray& contentType)
{
    HttpResponse response;
    response.chunks = chunks;
    response.headers.append({"Content-Type", contentType});
    return response;
}

HttpResponse HttpResponse::stream(const QByteArray& contentType)
{
    HttpResponse response = chunked({}, contentType);
    response.holdOpen = true;
    return response;
}

HttpResponse HttpResponse::drip(const QByteArray& bytes, std::chrono::milliseconds interval,
                                const QByteArray& contentType)
{
    HttpResponse response = stream(contentType);
    response.dripBytes = bytes;
    response.dripEvery = interval;
    return response;
}

HttpResponse& HttpResponse::withHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append({name, value});
    return *this;
}

LoopbackHttpServer::LoopbackHttpServer(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("LoopbackHttpServer: cannot listen on 127.0.0.1: %s", qPrintable(m_server->errorString()));
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    for (QTcpSocket* socket : m_connections.keys()) {
        socket->disconnect(this);
        socket->abort();
    }
}

quint16 LoopbackHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl LoopbackHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void LoopbackHttpServer::enqueue(const HttpResponse& response)
{
    m_queue.append(response);
}

void LoopbackHttpServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

qsizetype LoopbackHttpServer::requestsTo(const QString& path) const
{
    return std::count_if(m_requests.begin(), m_requests.end(),
                         [&path](const HttpRequest& request) { return request.pathOnly() == path; });
}

bool LoopbackHttpServer::waitForRequests(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

int LoopbackHttpServer::openResponseCount() const
{
    int open = 0;
    for (const Connection& connection : m_connections) {
        if (connection.openRequest >= 0)
            ++open;
    }
    return open;
}

QTcpSocket* LoopbackHttpServer::socketOf(int requestIndex) const
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it->openRequest == requestIndex)
            return it.key();
    }
    return nullptr;
}

void LoopbackHttpServer::sendChunk(int requestIndex, const QByteArray& bytes)
{
    if (QTcpSocket* socket = socketOf(requestIndex); socket && !bytes.isEmpty())
        socket->write(chunkBytes(bytes));
}

void LoopbackHttpServer::finishResponse(int requestIndex)
{
    QTcpSocket* socket = socketOf(requestIndex);
    if (!socket)
        return;
    Connection& connection = m_connections[socket];
    connection.openRequest = -1;
    delete socket->findChild<QTimer*>(QStringLiteral("drip"));
    socket->write("0\r\n\r\n");
    if (connection.closeAfterResponse)
        socket->disconnectFromHost();
    else
        read(socket); // a request may have waited behind the open response
}

void LoopbackHttpServer::startDrip(QTcpSocket* socket, const QByteArray& bytes, std::chrono::milliseconds interval)
{
    auto* timer = new QTimer(socket); // goes with the connection
    timer->setObjectName(QStringLiteral("drip"));
    connect(timer, &QTimer::timeout, socket, [socket, bytes] { socket->write(chunkBytes(bytes)); });
    timer->start(interval);
}

void LoopbackHttpServer::abortResponse(int requestIndex)
{
    if (QTcpSocket* socket = socketOf(requestIndex))
        socket->abort();
}

void LoopbackHttpServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::read(QTcpSocket* socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->buffer.append(socket->readAll());
    HttpRequest request;
    // One response at a time per connection: a held-open response blocks the next.
    while (it->openRequest < 0 && !it->closeAfterResponse && takeRequest(*it, request)) {
        m_requests.append(request);
        const int index = int(m_requests.size()) - 1;
        emit requestReceived(index);
        respond(socket, request, index);
        it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
    }
}

bool LoopbackHttpServer::takeRequest(Connection& connection, HttpRequest& request)
{
    const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request = HttpRequest{};
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    const qsizetype bodyStart = headerEnd + 4;
    if (connection.buffer.size() - bodyStart < contentLength)
        return false;
    request.body = connection.buffer.mid(bodyStart, contentLength);
    connection.buffer.remove(0, bodyStart + contentLength);
    return true;
}

HttpResponse LoopbackHttpServer::responseFor(const HttpRequest& request)
{
    if (!m_queue.isEmpty())
        return m_queue.takeFirst();
    if (m_handler)
        return m_handler(request);
    return HttpResponse::withStatus(404);
}

void LoopbackHttpServer::respond(QTcpSocket* socket, const HttpRequest& request, int index)
{
    const HttpResponse response = responseFor(request);
    Connection& connection = m_connections[socket];
    connection.closeAfterResponse =
        response.closeConnection || response.closeDelimited
        || request.header("connection").compare("close", Qt::CaseInsensitive) == 0;
    const bool isChunked = !response.chunks.isEmpty() || response.holdOpen;
    const bool headOnly = request.method == "HEAD";

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (isChunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!response.closeDelimited && !hasHeader(response.headers, "content-length"))
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (connection.closeAfterResponse)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);

    if (!headOnly) {
        if (!isChunked) {
            socket->write(response.body);
        } else {
            for (const QByteArray& chunk : response.chunks) {
                if (!chunk.isEmpty())
                    socket->write(chunkBytes(chunk));
            }
            if (response.holdOpen) {
                connection.openRequest = index;
                if (response.dripEvery.count() > 0)
                    startDrip(socket, response.dripBytes, response.dripEvery);
                return;
            }
            socket->write("0\r\n\r\n");
        }
    }
    if (connection.closeAfterResponse)
        socket->disconnectFromHost();
}
