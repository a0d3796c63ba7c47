#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

/// One output stream of a child process, cut into lines as its bytes arrive.
/// LF, CR and CR LF each end a line (a CR LF split across two pieces still
/// counts once); a last line without a line break counts when the stream ends.
/// Each line is decoded as UTF-8 on its own, so a character split across two
/// pieces is never broken.
///
/// What a child prints is bounded like every outside read: a line longer than
/// `Limits::longestLine` bytes is cut there (the rest of it is dropped), and
/// the kept text holds the first `keptHead` and the last `keptTail`
/// characters' worth of whole lines: what the callers read of it (the first
/// values a tool prints, its last lines and errors) stays, an endless output
/// does not fill memory.
class ChildProcessOutput
{
public:
    struct Limits {
        qsizetype longestLine = 1024 * 1024;
        qsizetype keptHead = 1024 * 1024;
        qsizetype keptTail = 4 * 1024 * 1024;
    };

    ChildProcessOutput() = default;
    explicit ChildProcessOutput(Limits limits);

    /// The lines that `bytes`, the next piece of the stream, completes.
    QStringList append(const QByteArray& bytes);
    /// The unterminated rest as a last line, if there is one (call at the end).
    QStringList finish();
    /// The kept lines, in order, each followed by "\n": every line while the
    /// output stays within the limits.
    QString text() const;

private:
    void endLine(QStringList& lines);
    void keep(const QString& line);

    Limits m_limits;
    QByteArray m_pending;
    bool m_afterCarriageReturn = false;
    QString m_head;
    QList<QString> m_tail; ///< lines after the head, each with its "\n"
    qsizetype m_tailSize = 0;
};
