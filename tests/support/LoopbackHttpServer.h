#pragma once

// LoopbackHttpServer: a small HTTP/1.1 server on 127.0.0.1 for tests. It
// records every request and answers with scripted responses.
//
//   LoopbackHttpServer server;                       // listening on a free port
//   server.enqueue(HttpResponse::json(R"({"ok":true})"));
//   server.setHandler([](const HttpRequest& request) {
//       return request.path == "/models" ? HttpResponse::json("[]") : HttpResponse::withStatus(404);
//   });
//   QUrl models = server.url("/models");             // "http://127.0.0.1:<port>/models"
//   ... let the code under test talk to it ...
//   ASSERT_TRUE(server.waitForRequests(1));          // runs the event loop meanwhile
//   server.requests().at(0).method / .path / .header("content-type") / .body
//
// Choosing a response: the enqueued ones first, in order; then the handler;
// otherwise 404 with an empty body.
//
// Responses: a `body` goes out with Content-Length. A response with `chunks`
// goes out with "Transfer-Encoding: chunked", one chunk per element (how the
// bytes are split into TCP segments is up to the system). A response with
// `holdOpen` stays open after its chunks: push more with sendChunk(request
// index, bytes), end it with finishResponse(index), or cut the connection with
// abortResponse(index); openResponseCount() tells how many wait. A `drip`
// response is held open and sends its `dripBytes` again every `dripEvery`
// until it is finished or the client goes: a server that is never silent and
// never done. A `closeDelimited` response sends its body without a length
// and closes the connection after it. HEAD requests get headers only.
//
// Connections stay open between requests unless the client sends
// "Connection: close" or the response's `closeConnection` is set. Request
// bodies must come with Content-Length (chunked request bodies are not read).
// The server lives on the thread that made it; requests are served while that
// thread runs its event loop (waitForRequests() does).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <functional>

class QTcpServer;
class QTcpSocket;

struct HttpRequest {
    QByteArray method;
    QByteArray path; ///< the request target as sent: path and query
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    /// The first header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray& name) const;
    /// The path without its query, percent-decoded.
    QString pathOnly() const;
    /// The decoded query items.
    QList<QPair<QString, QString>> queryItems() const;
};

struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QList<QByteArray> chunks; ///< when not empty: chunked transfer instead of `body`
    bool holdOpen = false;    ///< keep a chunked response open after `chunks`
    bool closeConnection = false;
    bool closeDelimited = false; ///< `body` without a stated length, ended by closing the connection
    QByteArray dripBytes;
    std::chrono::milliseconds dripEvery{0}; ///< when above 0: sends `dripBytes` this often

    static HttpResponse withStatus(int status, const QByteArray& body = {});
    static HttpResponse text(const QByteArray& body, const QByteArray& contentType = "text/plain; charset=utf-8");
    static HttpResponse json(const QByteArray& body);
    static HttpResponse chunked(const QList<QByteArray>& chunks, const QByteArray& contentType = "text/plain");
    /// A chunked response that stays open for sendChunk()/finishResponse().
    static HttpResponse stream(const QByteArray& contentType = "text/event-stream");
    /// A held-open response that sends `bytes` every `interval`, on and on.
    static HttpResponse drip(const QByteArray& bytes, std::chrono::milliseconds interval,
                             const QByteArray& contentType = "application/json");
    HttpResponse& withHeader(const QByteArray& name, const QByteArray& value);
};

class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit LoopbackHttpServer(QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    quint16 port() const;
    /// "http://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QString& path = {}) const;

    void enqueue(const HttpResponse& response);
    void setHandler(Handler handler);

    QList<HttpRequest> requests() const { return m_requests; }
    /// How many requests asked for `path` (without query, percent-decoded).
    qsizetype requestsTo(const QString& path) const;
    /// Runs the event loop until at least `count` requests have arrived (the
    /// bound is only against a hang).
    bool waitForRequests(int count, int timeoutMs = 60'000);

    int openResponseCount() const;
    /// Sends one more chunk of the open response to request `requestIndex`.
    void sendChunk(int requestIndex, const QByteArray& bytes);
    /// Ends the open response to request `requestIndex` (the final empty chunk).
    void finishResponse(int requestIndex);
    /// Closes the connection of request `requestIndex` without ending its response.
    void abortResponse(int requestIndex);

signals:
    void requestReceived(int requestIndex);

private:
    struct Connection {
        QByteArray buffer;
        int openRequest = -1; ///< index of the request whose response is held open
        bool closeAfterResponse = false;
    };

    void accept();
    void read(QTcpSocket* socket);
    bool takeRequest(Connection& connection, HttpRequest& request);
    void respond(QTcpSocket* socket, const HttpRequest& request, int index);
    HttpResponse responseFor(const HttpRequest& request);
    QTcpSocket* socketOf(int requestIndex) const;
    void startDrip(QTcpSocket* socket, const QByteArray& bytes, std::chrono::milliseconds interval);

    QTcpServer* m_server;
    QMap<QTcpSocket*, Connection> m_connections;
    QList<HttpRequest> m_requests;
    QList<HttpResponse> m_queue;
    Handler m_handler;
};
