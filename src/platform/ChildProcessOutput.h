#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

/// One output stream of a child process, cut into lines as its bytes arrive.
/// LF, CR and CR LF each end a line (a CR LF split across two pieces still
/// counts once); a last line without a line break counts when the stream ends.
/// Each line is decoded as UTF-8 on its own, so a character split across two
/// pieces is never broken.
class ChildProcessOutput
{
public:
    /// The lines that `bytes`, the next piece of the stream, completes.
    QStringList append(const QByteArray& bytes);
    /// The unterminated rest as a last line, if there is one (call at the end).
    QStringList finish();
    /// Every line so far, in order, each followed by "\n".
    QString text() const { return m_text; }

private:
    void endLine(QStringList& lines);

    QByteArray m_pending;
    bool m_afterCarriageReturn = false;
    QString m_text;
};
