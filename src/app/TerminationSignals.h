#pragma once

#include <QObject>

class QSocketNotifier;

/// Turns SIGTERM and SIGINT into a Qt signal on the main thread, so that a
/// termination request passes through the quit guard like any other. The
/// handler only writes one byte into a socket pair; the notifier reads it.
/// One instance per process.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    /// A termination signal arrived; `number` is SIGTERM or SIGINT.
    void terminationRequested(int number);

private:
    static void handle(int number);
    void readPending();

    QSocketNotifier* m_notifier = nullptr;
};
