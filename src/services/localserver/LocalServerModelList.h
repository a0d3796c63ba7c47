#pragma once

// The models a local OpenAI-compatible server (Ollama, LM Studio, …) offers,
// asked for by the settings window while the local provider is chosen.
//
// Usage, on the main thread:
//   LocalServerModelList list(settings);
//   connect(&list, &LocalServerModelList::changed, pane, &Pane::showList);
//   connect(&list, &LocalServerModelList::listed, pane, &Pane::reconcile);
//   list.fetch();       // GET <localServerURL>/models, 5 s time-out
//   list.cancel();      // when the pane goes away
//
// Only the latest fetch writes: a new fetch cancels the one it replaces, and
// a reply that comes back after a cancel, or once the chosen provider is no
// longer the local server, changes nothing. A reply ends within its limits:
// 5 s without a byte or 10 s in all count as no answer, and a body over 1 MB
// is refused with its own message.

#include "platform/net/BoundedReply.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class AppSettings;
class TaskHandle;

class LocalServerModelList : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultTimeout{5000};

    struct Limits {
        std::chrono::milliseconds silence = defaultTimeout; ///< no byte for this long: no answer
        /// The whole reply; the body of a list of even thousands of models is far below the size.
        BoundedReply::Limits reply{1024 * 1024, std::chrono::seconds(10)};
    };

    static QString lookingText();
    static QString emptyListText();
    static QString notAModelListText();
    static QString unreachableText();
    static QString invalidAddressText();
    static QString tooLargeText(qint64 maximumBytes);

    /// The model ids of a "models" reply: an object whose "data" is an array
    /// of objects that each carry a text "id". Anything else gives none.
    static std::optional<QStringList> parseModelList(const QByteArray& body);
    /// The ids sorted by code point (case-sensitive, duplicates kept).
    static QStringList sortedByCodePoint(QStringList ids);
    /// The model selection after a listing: `saved` when listed, "custom" for
    /// another saved id, else the first listed id, else "custom".
    static QString reconciledSelection(const QStringList& models, const QString& saved);

    explicit LocalServerModelList(AppSettings& settings, std::chrono::milliseconds timeout = defaultTimeout,
                                  QObject* parent = nullptr);
    LocalServerModelList(AppSettings& settings, Limits limits, QObject* parent = nullptr);
    ~LocalServerModelList() override;

    /// The sorted ids of the last successful listing; empty after a failure.
    QStringList models() const { return m_models; }
    /// The status line beside "Refresh Models", or none.
    std::optional<QString> message() const { return m_message; }
    /// A fetch was started and has not ended yet (a cancelled one ends at its
    /// next step); once none runs, nothing more is written.
    bool isFetching() const;

    /// Starts a fetch (replacing a running one); does nothing unless the
    /// chosen provider is the local server.
    void fetch();
    /// Cancels the running fetch; it then writes nothing.
    void cancel();

signals:
    /// models() or message() changed.
    void changed();
    /// A listing arrived and models() holds it; the selection may follow.
    void listed();

private:
    void finish(const QStringList& models, const std::optional<QString>& message);

    AppSettings& m_settings;
    Limits m_limits;
    QNetworkAccessManager m_network;
    std::shared_ptr<TaskHandle> m_task;
    QStringList m_models;
    std::optional<QString> m_message;
};
