/*
 * Mounts a size-limited tmpfs over a folder and detaches it lazily at destruction, so files still
 * open there do not block the unmount.
 */
#include "support/TmpfsMount.h"

#include <QDir>
#include <QFile>

#include <sys/mount.h>

TmpfsMount::TmpfsMount(const QString& folder, qint64 bytes)
    : m_folder(folder)
{
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
}

TmpfsMount::~TmpfsMount()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}
