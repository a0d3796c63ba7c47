/*
 * Cuts a byte stream into lines and keeps a bounded copy of them. Bytes gather in a pending buffer
 * until a line end, which decodes them, stores the line in the head or the tail and returns it to
 * the caller.
 */
#include "platform/tasks/ChildProcessOutput.h"

ChildProcessOutput::ChildProcessOutput(Limits limits)
    : m_limits(limits)
{
}

QStringList ChildProcessOutput::append(const QByteArray& bytes)
{
    QStringList lines;
    for (const char byte : bytes) {
        // For "a\r" and then "\n\n" in the next piece, the first LF is skipped and the second ends
        // an empty line.
        const bool lineFeedAfterCarriageReturn = m_afterCarriageReturn && byte == '\n';
        m_afterCarriageReturn = byte == '\r';
        if (lineFeedAfterCarriageReturn)
            continue; // the CR already ended this line
        if (byte == '\r' || byte == '\n')
            endLine(lines);
        else if (m_pending.size() < m_limits.longestLine)
            m_pending.append(byte);
    }
    return lines;
}

QStringList ChildProcessOutput::finish()
{
    QStringList lines;
    if (!m_pending.isEmpty())
        endLine(lines);
    m_afterCarriageReturn = false;
    return lines;
}

QString ChildProcessOutput::text() const
{
    QString text = m_head;
    for (const QString& line : m_tail)
        text += line;
    return text;
}

void ChildProcessOutput::endLine(QStringList& lines)
{
    const QString line = QString::fromUtf8(m_pending);
    m_pending.clear();
    keep(line);
    lines.append(line);
}

// The head fills first; after it the newest lines are kept, the oldest of
// them dropped once the tail passes its size.
void ChildProcessOutput::keep(const QString& line)
{
    // Once the tail has begun, even a short line that would fit the head goes to the tail, or
    // text() would put it out of order.
    if (m_tail.isEmpty() && m_head.size() + line.size() + 1 <= m_limits.keptHead) {
        m_head += line;
        m_head += u'\n';
        return;
    }
    m_tail.append(line + u'\n');
    m_tailSize += line.size() + 1;
    // The newest line stays even when it alone exceeds keptTail.
    while (m_tailSize > m_limits.keptTail && m_tail.size() > 1) {
        m_tailSize -= m_tail.front().size();
        m_tail.removeFirst();
    }
}
