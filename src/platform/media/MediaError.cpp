/*
 * Keeps the message as UTF-8 in the base class and decodes it on request.
 */
#include "platform/media/MediaError.h"

MediaError::MediaError(Kind kind, const QString& message) : std::runtime_error(message.toStdString()), m_kind(kind) {}

QString MediaError::message() const
{
    return QString::fromStdString(what());
}
