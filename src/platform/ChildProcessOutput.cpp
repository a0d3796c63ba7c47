/*
 * Cuts a byte stream into lines, carrying the unfinished line's bytes and a trailing CR from one
 * piece to the next.
 */
#include "platform/ChildProcessOutput.h"

QStringList ChildProcessOutput::append(const QByteArray& bytes)
{
    QStringList lines;
    for (const char byte : bytes) {
        const bool lineFeedAfterCarriageReturn = m_afterCarriageReturn && byte == '\n';
        m_afterCarriageReturn = byte == '\r';
        if (lineFeedAfterCarriageReturn)
            continue; // the CR already ended this line
        if (byte == '\r' || byte == '\n')
            endLine(lines);
        else
            m_pending.append(byte);
    }
    return lines;
}

QStringList ChildProcessOutput::finish()
{
    QStringList lines;
    // Without this check, a stream that ends in a line break would gain an extra empty line.
    if (!m_pending.isEmpty())
        endLine(lines);
    m_afterCarriageReturn = false;
    return lines;
}

void ChildProcessOutput::endLine(QStringList& lines)
{
    const QString line = QString::fromUtf8(m_pending);
    m_pending.clear();
    m_text += line;
    m_text += u'\n';
    lines.append(line);
}
