/*
 * Decides by name alone which listed files of a model are fetched, and holds the checks on model
 * ids and listed paths. An entry is selected when it is a file at the top level that has either a
 * known name or the weights extension; the size sum and the path check are separate calls.
 */
#include "services/builtin/ModelFileSelection.h"

#include <QStringList>

namespace ModelFileSelection {

namespace {

QString lowerExtension(const QString& path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at the start does not count, so ".safetensors" has no extension, while
    // "model.SafeTensors" gives "safetensors".
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

bool isNeeded(const QString& path)
{
    static const QStringList named{
        QStringLiteral("config.json"),          QStringLiteral("generation_config.json"),
        QStringLiteral("tokenizer.json"),       QStringLiteral("tokenizer_config.json"),
        QStringLiteral("chat_template.jinja"),  QStringLiteral("chat_template.json"),
        QStringLiteral("model.safetensors.index.json"),
    };
    if (path.contains(QLatin1Char('/')))
        return false;
    return named.contains(path) || lowerExtension(path) == QLatin1String("safetensors");
}

} // namespace

bool isValidModelID(const QString& modelID)
{
    // Empty pieces are dropped before counting, so "/org//name/" passes like "org/name", while
    // "name" alone gives one piece and fails.
    return modelID.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() == 2;
}

QString folderName(const QString& modelID)
{
    QString name = modelID;
    return name.replace(QLatin1Char('/'), QLatin1Char('_'));
}

std::vector<TreeEntry> selected(const std::vector<TreeEntry>& listing)
{
    std::vector<TreeEntry> result;
    for (const TreeEntry& entry : listing) {
        if (entry.isFile() && isNeeded(entry.path))
            result.push_back(entry);
    }
    return result;
}

std::optional<qint64> totalSize(const std::vector<TreeEntry>& entries)
{
    qint64 total = 0;
    for (const TreeEntry& entry : entries) {
        // The builtin returns true on overflow, and the wrapped total is then discarded.
        if (__builtin_add_overflow(total, entry.size.value_or(0), &total))
            return std::nullopt;
    }
    return total;
}

bool isSafePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    const QStringList segments = path.split(QLatin1Char('/'));
    const QString& name = segments.last();
    // Whole segments are compared, so "a..b" passes and "a/../b" does not. "a/" ends in an empty
    // segment and "a/." in a dot; neither names a file.
    return !segments.contains(QStringLiteral("..")) && !name.isEmpty() && name != QStringLiteral(".");
}

} // namespace ModelFileSelection
