/*
 * Keeps settings in a JSON file by giving QSettings a custom format: a write passes the whole map
 * through encode(), a read passes each member back through decode(), so the two must change
 * together. Calls on the store reach QSettings under one mutex, because a single QSettings object
 * may not be used from several threads at once. Change signals go out after that mutex is
 * released. QSettings may hold a change in memory for a while; sync() forces it out and reports
 * the result.
 */
#include "platform/desktop/SettingsStore.h"

#include "platform/files/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

// Values that JSON has no type for are wrapped in a one-member object.
constexpr auto dataTag = "$data";
constexpr auto dateTag = "$date";

// Picks the JSON form by the variant's stored type. The bytes "Hi" become {"$data": "SGk="}, and
// 12:00 at UTC+2 is stored as 10:00 with a Z suffix, so the instant survives but the original zone
// does not.
QJsonValue encode(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QByteArray:
        return QJsonObject{{dataTag, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QDateTime:
        return QJsonObject{{dateTag, value.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList())
            array.append(encode(element));
        return array;
    }
    // A type without a case above is kept only as its string form, so it comes back as a string.
    default:
        return value.toString();
    }
}

// Reverses encode() by shape, since JSON keeps no variant type. A string list therefore returns as
// a QVariantList of strings.
QVariant decode(const QJsonValue& value)
{
    if (value.isArray()) {
        QVariantList list;
        for (const QJsonValue& element : value.toArray())
            list.append(decode(element));
        return list;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object.contains(dataTag))
            return QByteArray::fromBase64(object.value(dataTag).toString().toLatin1());
        if (object.contains(dateTag))
            return QDateTime::fromString(object.value(dateTag).toString(), Qt::ISODateWithMs);
        return object.toVariantMap();
    }
    return value.toVariant();
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.readAll();
    // An empty or blank file counts as a store without keys, not as a format error.
    if (bytes.trimmed().isEmpty())
        return true;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), decode(it.value()));
    return true;
}

// Keys are full QSettings paths, so "window/size" is one flat member, not a nested object.
bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), encode(it.value()));
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

} // namespace

QSettings::Format SettingsStore::jsonFormat()
{
    // Registered once per process, because QSettings has only a limited number of custom format
    // slots.
    static const QSettings::Format format = QSettings::registerFormat("json", readJson, writeJson);
    return format;
}

SettingsStore& SettingsStore::shared()
{
    // Never deleted, so the reference stays valid for callers that run during process exit.
    static SettingsStore* store = [] {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Skimwell";
        return new SettingsStore(folder + "/Skimwell.json");
    }();
    return *store;
}

SettingsStore::SettingsStore(const QString& filePath, QObject* parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(filePath, jsonFormat()))
{
}

SettingsStore::~SettingsStore() = default;

QVariant SettingsStore::value(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->value(key);
}

bool SettingsStore::contains(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->contains(key);
}

void SettingsStore::setValue(const QString& key, const QVariant& value)
{
    {
        QMutexLocker lock(&m_mutex);
        m_settings->setValue(key, value);
    }
    // Emitted outside the lock: a directly connected slot may call value(), which would deadlock
    // on this non-recursive mutex.
    emit valueChanged(key);
}

void SettingsStore::remove(const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_settings->contains(key))
            return;
        m_settings->remove(key);
    }
    emit valueChanged(key);
}

void SettingsStore::clear()
{
    QStringList keys;
    {
        QMutexLocker lock(&m_mutex);
        // Taken before clearing, since the names are needed for the signals afterwards.
        keys = m_settings->allKeys();
        m_settings->clear();
        m_settings->sync();
    }
    for (const QString& key : keys)
        emit valueChanged(key);
}

bool SettingsStore::sync()
{
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
    // QSettings::sync() returns nothing; a failed read or write shows only in status().
    if (m_settings->status() != QSettings::NoError)
        return false;
    // No file yet: nothing was ever stored, which is what it says.
    const QFileInfo file(m_settings->fileName());
    return !file.exists() || AtomicFile::syncFolder(file.absolutePath());
}
