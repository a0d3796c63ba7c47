/*
 * Replaces a leading home folder in a path with "~".
 */
#include "views/widgets/DisplayPath.h"

#include <QDir>

namespace DisplayPath {

QString abbreviatingHome(const QString& path, const QString& home)
{
    QString prefix = home;
    while (prefix.size() > 1 && prefix.endsWith(u'/'))
        prefix.chop(1);
    // With an empty prefix, each path starting with "/" would gain a "~", so such homes leave the
    // path unchanged.
    if (prefix.isEmpty() || prefix == QStringLiteral("/"))
        return path;
    if (path == prefix)
        return QStringLiteral("~");
    if (path.startsWith(prefix + u'/'))
        return u'~' + path.mid(prefix.size());
    return path;
}

QString abbreviatingHome(const QString& path)
{
    return abbreviatingHome(path, QDir::homePath());
}

} // namespace DisplayPath
