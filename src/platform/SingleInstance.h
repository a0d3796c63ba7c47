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
///   SingleInstance instance(SingleInstance::serverPath(applicationId));
///   if (instance.claim() == SingleInstance::Claim::handedOver)
///       return 0;
///   QObject::connect(&instance, &SingleInstance::raiseRequested, …);
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim {
        running,    // this process is the instance and listens for later starts
        handedOver, // another instance runs and was asked to raise its window
        failed,     // neither: the socket can be neither reached nor made
    };

    /// The socket of `applicationId` for the current user, in the user's
    /// private runtime folder.
    static QString serverPath(const QString& applicationId);

    explicit SingleInstance(QString serverPath, QObject* parent = nullptr);

    Claim claim();

signals:
    /// A later start asked this instance to bring its main window forward.
    void raiseRequested();

private:
    enum class Answer { handedOver, refused, unknown };
    Answer handOver() const;
    void acceptRequests();
    void readRequests(QLocalSocket& socket);

    QString m_path;
    QLocalServer m_server;
};
