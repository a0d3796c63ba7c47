// A server much faster than a busy main thread: how much memory a download
// holds, and how long a cancel takes to end it.
//
// A loopback server thread sends a 4 GiB file as fast as the socket takes it;
// the main thread spends 2 ms on every progress report (a busy window). After
// 256 MiB have been written the download is cancelled.
//
// Aims: resident memory grows by less than 64 MB; the cancel ends the
// download within 1 s.
#include "platform/net/ResumableDownload.h"
#include "platform/tasks/CancellationError.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr qint64 fileBytes = qint64(4) << 30;
constexpr qint64 cancelAfterBytes = qint64(256) << 20;

long residentKilobytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Answers one GET with `fileBytes` of zeros, as fast as the client takes them.
class FastServer
{
public:
    FastServer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 1);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FastServer()
    {
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_thread.join();
    }
    quint16 port() const { return m_port; }

private:
    void serve()
    {
        const int client = accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        std::string request;
        char byte = 0;
        while (request.find("\r\n\r\n") == std::string::npos && read(client, &byte, 1) == 1)
            request += byte;
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(fileBytes) + "\r\n\r\n";
        send(client, head.data(), head.size(), MSG_NOSIGNAL);
        const std::vector<char> block(1 << 20, 0);
        for (qint64 sent = 0; sent < fileBytes;) {
            const ssize_t written = send(client, block.data(), block.size(), MSG_NOSIGNAL);
            if (written <= 0)
                break; // the client went away
            sent += written;
        }
        close(client);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    FastServer server;
    QNetworkAccessManager network;
    const long before = residentKilobytes();
    long peak = before;
    std::stop_source stop;
    std::chrono::steady_clock::time_point cancelled;

    auto onProgress = [&](qint64 received, std::optional<qint64>) {
        peak = std::max(peak, residentKilobytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (received >= cancelAfterBytes && !stop.stop_requested()) {
            cancelled = std::chrono::steady_clock::now();
            stop.request_stop();
        }
    };
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/file.bin").arg(server.port()));
    bool ended = false;
    QString outcome = QStringLiteral("finished");
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await ResumableDownload::fetchReportingBytes(network, url, folder.filePath("file.bin"), onProgress,
                                                            stop.get_token());
        } catch (const CancellationError&) {
            outcome = QStringLiteral("cancelled");
        } catch (const std::exception& error) {
            outcome = QString::fromUtf8(error.what());
        }
        ended = true;
        app.quit();
    };
    auto task = run();
    if (!ended)
        app.exec();
    const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                                - cancelled);
    std::printf("download: %s\n", qPrintable(outcome));
    std::printf("resident growth: %.1f MB (aim: below 64 MB)\n", double(peak - before) / 1024.0);
    std::printf("cancel to end: %lld ms (aim: below 1000 ms)\n", static_cast<long long>(latency.count()));
    return 0;
}
