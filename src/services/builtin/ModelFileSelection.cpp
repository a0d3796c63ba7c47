#include "services/builtin/ModelFileSelection.h"

#include <QStringList>

namespace ModelFileSelection {

namespace {

QString lowerExtension(const QString& path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

} // namespace

bool isValidModelID(const QString& modelID)
{
    return modelID.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() == 2;
}

QString folderName(const QString& modelID)
{
    QString name = modelID;
    return name.replace(QLatin1Char('/'), QLatin1Char('_'));
}

std::vector<TreeEntry> selected(const std::vector<TreeEntry>& listing)
{
    static const QStringList fetched{QStringLiteral("safetensors"), QStringLiteral("json"), QStringLiteral("jinja")};
    std::vector<TreeEntry> result;
    for (const TreeEntry& entry : listing) {
        if (entry.isFile() && fetched.contains(lowerExtension(entry.path)))
            result.push_back(entry);
    }
    return result;
}

bool isSafePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    const QStringList segments = path.split(QLatin1Char('/'));
    const QString& name = segments.last();
    return !segments.contains(QStringLiteral("..")) && !name.isEmpty() && name != QStringLiteral(".");
}

} // namespace ModelFileSelection
