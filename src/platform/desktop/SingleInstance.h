#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

class QLocalSocket;

/// One running instance of the application per user. The first start to claim
/// the instance's socket listens on it; a later start hands its request to
/// that instance and exits. Claims are made one at a time under a lock on a
/// file beside the socket, so of two starts at once exactly one wins; a socket
/// left by an instance that crashed is removed only once a connection to it
/// was refused under that lock.
///
/// The claim fails closed: a start that cannot prove it is alone (an instance
/// is there but its queue is full, the runtime folder cannot be used, the
/// lock cannot be taken, the socket cannot be made) answers `failed` and must
/// open nothing. Every step is a non-blocking call to the kernel: a hung
/// instance makes a later start wait for nothing.
///
///   SingleInstance instance(SingleInstance::serverPath(applicationId));
///   switch (instance.claim()) { … } // open the library only when `running`
///   QObject::connect(&instance, &SingleInstance::raiseRequested, …);
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim {
        running,    // this process is the instance and listens for later starts
        handedOver, // another instance runs and its request is in that instance's queue
        failed,     // neither proven: see failure()
    };
    enum class Failure {
        none,
        notAnswering,   // an instance listens but takes no more requests (hung)
        noRuntimeFolder, // the user's private runtime folder cannot be used
        cannotCheck,    // the lock or the socket could not be had; see failureDetail()
    };

    /// The socket of `applicationId` for the current user, in the user's
    /// private runtime folder; empty when there is no such folder to use.
    static QString serverPath(const QString& applicationId);

    explicit SingleInstance(QString serverPath, QObject* parent = nullptr);

    Claim claim();
    /// Why the last claim failed.
    Failure failure() const { return m_failure; }
    /// The system's own words for a `cannotCheck`.
    QString failureDetail() const { return m_failureDetail; }

signals:
    /// A later start asked this instance to bring its main window forward.
    void raiseRequested();

private:
    enum class Answer { handedOver, refused, notAnswering, unknown };
    Answer handOver(int& error) const;
    Claim fail(Failure failure, QString detail = {});
    void acceptRequests();
    void readRequests(QLocalSocket& socket);

    QString m_path;
    QLocalServer m_server;
    Failure m_failure = Failure::none;
    QString m_failureDetail;
};
