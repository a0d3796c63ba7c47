/*
 * Decodes the library manifest from its JSON bytes into records, along with the values that could
 * not be decoded. read() tries simdjson first, with the records decoded in parallel, and hands the
 * whole text to readWithQt() when readFast() returns nothing. A single record the fast path cannot
 * take goes through Qt on its own in decode(). Qt's reading is the reference throughout: the fast
 * path may give up at any point, but where it does answer, the answer has to be the one Qt would
 * give. Both readers judge the version before they look at the items.
 */
#include "library/ManifestReader.h"

#include "library/JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <simdjson.h>

#include <cmath>
#include <string_view>
#include <vector>

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// Shallower than Qt's own nesting limit, so that every text this parser
// takes is one that QJsonDocument takes too; deeper ones go to Qt.
constexpr std::size_t maximumDepth = 512;

// Any number as Qt reads it: a double. Whole numbers that a double cannot hold
// exactly are left to Qt, whose rounding is the one that counts.
std::optional<double> number(element value)
{
    switch (value.type()) {
    case element_type::DOUBLE:
        return double(value.get_double());
    case element_type::INT64: {
        const int64_t whole = value.get_int64();
        // A double holds every whole number up to 2^53 = 9007199254740992; the next one,
        // 9007199254740993, already has to be rounded. Hence the limit on both sides, with 2^53
        // itself still accepted.
        if (whole > (int64_t(1) << 53) || whole < -(int64_t(1) << 53))
            return std::nullopt;
        return double(whole);
    }
    case element_type::UINT64:
        return std::nullopt; // above 2^63: far outside what a record holds
    default:
        return std::nullopt;
    }
}

// The view points into the parser's memory; the QString is a copy of its own, so records may
// outlive the parser.
QString text(element value)
{
    const std::string_view view = value.get_string();
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

// Reads an object's members by name. A member named twice gives up the fast
// read (Qt keeps the last one; this record is then read again by Qt).
class Members
{
public:
    // One pass over the object picks up all wanted members, with m_values[i] belonging to
    // m_names[i]. Members that are not asked for are skipped, even when they are repeated. The
    // names are kept as views, so they have to be literals or otherwise outlive this object.
    Members(object fields, std::initializer_list<std::string_view> names)
        : m_names(names)
        , m_values(names.size())
    {
        for (const simdjson::dom::key_value_pair field : fields) {
            for (std::size_t i = 0; i < m_names.size(); ++i) {
                if (field.key != m_names[i])
                    continue;
                // A member that is null still fills its slot, so a null followed by a value counts
                // as a repetition too.
                if (m_values[i])
                    m_repeated = true;
                m_values[i] = field.value;
            }
        }
    }

    // To be checked before any value is used: after a repetition the slots hold the last value,
    // but the record is meant to go to Qt.
    bool repeated() const { return m_repeated; }
    // A name that was not passed to the constructor looks the same as an absent member, so a new
    // field has to be added to the list of names as well.
    std::optional<element> operator[](std::string_view name) const
    {
        for (std::size_t i = 0; i < m_names.size(); ++i) {
            if (m_names[i] == name)
                return m_values[i];
        }
        return std::nullopt;
    }

    // For required text: absent, null and wrong type all come out as nothing.
    std::optional<QString> string(std::string_view name) const
    {
        const auto value = (*this)[name];
        if (!value || !value->is_string())
            return std::nullopt;
        return text(*value);
    }

    // Present and of its type, absent or null (an empty optional inside), or
    // of the wrong type (nothing).
    JsonFields::Optional<QString> optionalString(std::string_view name) const
    {
        const auto value = (*this)[name];
        if (!value || value->is_null())
            return std::optional<QString>{};
        if (!value->is_string())
            return std::nullopt;
        return std::optional<QString>{text(*value)};
    }

    // A whole number that number() declines comes out like a wrong type, which sends the record on
    // to Qt for rounding.
    JsonFields::Optional<double> optionalDouble(std::string_view name) const
    {
        const auto value = (*this)[name];
        if (!value || value->is_null())
            return std::optional<double>{};
        const auto parsed = number(*value);
        if (!parsed)
            return std::nullopt;
        return std::optional<double>{*parsed};
    }

    // Only true and false are accepted; 0 or 1 is a wrong type.
    JsonFields::Optional<bool> optionalBool(std::string_view name) const
    {
        const auto value = (*this)[name];
        if (!value || value->is_null())
            return std::optional<bool>{};
        if (!value->is_bool())
            return std::nullopt;
        return std::optional<bool>{bool(value->get_bool())};
    }

private:
    std::vector<std::string_view> m_names;
    std::vector<std::optional<element>> m_values;
    bool m_repeated = false;
};

// An enumeration stored as an object with exactly one member named by its
// case; other members are ignored.
std::optional<std::pair<std::string_view, object>> enumCase(element value,
                                                            std::initializer_list<std::string_view> names)
{
    if (!value.is_object())
        return std::nullopt;
    const Members members(value.get_object(), names);
    if (members.repeated())
        return std::nullopt;
    std::optional<std::pair<std::string_view, object>> found;
    for (const std::string_view name : names) {
        const auto fields = members[name];
        if (!fields)
            continue;
        if (found || !fields->is_object())
            return std::nullopt;
        found = std::pair{name, object(fields->get_object())};
    }
    return found;
}

// Any required field that is missing or malformed refuses the whole source, and with it the record
// on the fast path; decode() then asks Qt.
std::optional<SourceRecord> sourceRecord(element value)
{
    const auto found = enumCase(value, {"youtube", "podcastEpisode", "localFile"});
    if (!found)
        return std::nullopt;
    const auto& [name, fields] = *found;
    SourceRecord record;
    if (name == "youtube") {
        const Members members(fields, {"watchURL", "videoID"});
        const auto watchURL = members.string("watchURL");
        const auto url = watchURL ? JsonFields::parseURL(*watchURL) : std::nullopt;
        const auto videoID = members.string("videoID");
        if (members.repeated() || !url || !videoID)
            return std::nullopt;
        record.kind = SourceRecord::Kind::youtube;
        record.url = *url;
        record.videoID = *videoID;
        return record;
    }
    if (name == "podcastEpisode") {
        const Members members(fields, {"pageURL", "showID", "episodeID"});
        const auto pageURL = members.string("pageURL");
        const auto url = pageURL ? JsonFields::parseURL(*pageURL) : std::nullopt;
        const auto showID = members.string("showID");
        const auto episodeID = members.string("episodeID");
        if (members.repeated() || !url || !showID || !episodeID)
            return std::nullopt;
        record.kind = SourceRecord::Kind::podcastEpisode;
        record.url = *url;
        record.showID = *showID;
        record.episodeID = *episodeID;
        return record;
    }
    // Only localFile is left here, because enumCase() returns no name outside the list it was
    // given.
    const Members members(fields, {"lastKnownPath", "bookmark"});
    const auto lastKnownPath = members.string("lastKnownPath");
    const auto bookmarkText = members.optionalString("bookmark");
    if (members.repeated() || !lastKnownPath || !bookmarkText)
        return std::nullopt;
    std::optional<QByteArray> bookmark;
    // The outer optional says whether the member was acceptable, the inner one whether it was
    // there. An absent or null bookmark is fine and stays empty; one that is there but cannot be
    // parsed refuses the source.
    if (*bookmarkText) {
        bookmark = JsonFields::parseData(**bookmarkText);
        if (!bookmark)
            return std::nullopt;
    }
    record.kind = SourceRecord::Kind::localFile;
    record.lastKnownPath = *lastKnownPath;
    record.bookmark = bookmark;
    return record;
}

std::optional<ThumbnailRecord> thumbnailRecord(element value)
{
    const auto found = enumCase(value, {"none", "remote", "generated"});
    if (!found)
        return std::nullopt;
    const auto& [name, fields] = *found;
    // These two cases carry no data, so whatever their objects contain is ignored.
    if (name == "none")
        return ThumbnailRecord{ThumbnailRecord::Kind::none, {}};
    if (name == "generated")
        return ThumbnailRecord{ThumbnailRecord::Kind::generated, {}};
    // The address of a remote thumbnail is stored under the key "_0".
    const Members members(fields, {"_0"});
    const auto address = members.string("_0");
    const auto url = address ? JsonFields::parseURL(*address) : std::nullopt;
    if (members.repeated() || !url)
        return std::nullopt;
    return ThumbnailRecord{ThumbnailRecord::Kind::remote, *url};
}

// The same rules as VideoItemRecord::fromJson, read from the parsed text.
std::optional<VideoItemRecord> videoItemRecord(element value)
{
    if (!value.is_object())
        return std::nullopt;
    const Members members(value.get_object(),
                          {"id", "source", "title", "addedAt", "thumbnail", "durationSeconds", "detectedLanguage",
                           "transcriptionStats", "whisperModel", "summaryProvider", "summaryModel", "isStarred",
                           "audioPath"});
    if (members.repeated())
        return std::nullopt;
    const auto idText = members.string("id");
    const auto id = idText ? JsonFields::parseUuid(*idText) : std::nullopt;
    const auto sourceValue = members["source"];
    const auto source = sourceValue ? sourceRecord(*sourceValue) : std::nullopt;
    const auto title = members.string("title");
    const auto addedText = members.string("addedAt");
    const auto addedAt = addedText ? JsonFields::parseDate(*addedText) : std::nullopt;
    const auto thumbnailValue = members["thumbnail"];
    const auto thumbnail = thumbnailValue ? thumbnailRecord(*thumbnailValue) : std::nullopt;
    // These five are required. The optional members below fail the record only when they have the
    // wrong type, not when they are absent or null.
    if (!id || !source || !title || !addedAt || !thumbnail)
        return std::nullopt;

    const auto durationSeconds = members.optionalDouble("durationSeconds");
    const auto detectedLanguage = members.optionalString("detectedLanguage");
    const auto transcriptionStats = members.optionalString("transcriptionStats");
    const auto whisperModel = members.optionalString("whisperModel");
    const auto summaryProvider = members.optionalString("summaryProvider");
    const auto summaryModel = members.optionalString("summaryModel");
    const auto isStarred = members.optionalBool("isStarred");
    const auto audioPath = members.optionalString("audioPath");
    if (!durationSeconds || !detectedLanguage || !transcriptionStats || !whisperModel || !summaryProvider
        || !summaryModel || !isStarred || !audioPath)
        return std::nullopt;

    // Each star removes only the outer optional, so an absent member arrives as an empty value.
    // The order is that of the record's fields, with durationSeconds ahead of thumbnail, unlike
    // the list of names above. Several neighbours are optional strings, so two that were swapped
    // would still compile.
    return VideoItemRecord{*id, *source, *title, *addedAt, *durationSeconds, *thumbnail, *detectedLanguage,
                           *transcriptionStats, *whisperModel, *summaryProvider, *summaryModel, *isStarred,
                           *audioPath};
}

// One element as QJsonDocument reads it, for a record the fast path could not
// take: it is either decoded by Qt's rules after all or kept as written.
QJsonValue qtValue(element value)
{
    const std::string compact = simdjson::minify(value);
    const QByteArray wrapped = '[' + QByteArray(compact.data(), qsizetype(compact.size())) + ']';
    return QJsonDocument::fromJson(wrapped).array().at(0);
}

// One element's result: either the record is set, or undecodable holds the value as Qt read it.
// append() tells them apart by the record alone.
struct Decoded {
    std::optional<VideoItemRecord> record;
    QJsonValue undecodable;
};

// Runs on pool threads, several at a time, so it must not touch shared state; it works from its
// argument only. The Qt round trip is paid just by the elements that fail the fast read.
Decoded decode(element value)
{
    if (auto record = videoItemRecord(value))
        return {std::move(record), {}};
    QJsonValue written = qtValue(value);
    if (auto record = VideoItemRecord::fromJson(written))
        return {std::move(record), {}};
    return {std::nullopt, std::move(written)};
}

ManifestContents outcome(ManifestContents::Outcome kind, qint64 version = 0)
{
    ManifestContents contents;
    contents.outcome = kind;
    contents.schemaVersion = version;
    return contents;
}

// The schema version as Qt's reader judges it: a whole number below 9e15.
std::optional<ManifestContents> versionOutcome(std::optional<double> version)
{
    if (!version || std::trunc(*version) != *version || std::abs(*version) > 9.0e15)
        return outcome(ManifestContents::Outcome::unreadable);
    if (*version != 1)
        return outcome(ManifestContents::Outcome::otherVersion, static_cast<qint64>(*version));
    return std::nullopt;
}

// Moves the results out of the list, which is spent afterwards. Records and undecodable values
// each keep their order in the file, but not their positions relative to one another.
void append(ManifestContents& contents, QList<Decoded>& decoded)
{
    contents.records.reserve(decoded.size());
    for (Decoded& one : decoded) {
        if (one.record)
            contents.records.append(std::move(*one.record));
        else
            contents.undecodable.append(std::move(one.undecodable));
    }
}

// Nothing when the text is one to leave to Qt's reader.
std::optional<ManifestContents> readFast(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return std::nullopt; // a byte-order mark: Qt's judgement counts
    simdjson::dom::parser parser;
    // Fixes the nesting limit before parsing; text nested more deeply fails in parse() and so goes
    // to Qt.
    if (parser.allocate(std::size_t(bytes.size()), maximumDepth) != simdjson::SUCCESS)
        return std::nullopt;
    // simdjson may read a little past the end of its input. Text with that much spare capacity
    // behind it can be parsed where it lies, which saves copying a large manifest; otherwise the
    // last argument of parse() asks for a padded copy.
    const bool padded = std::size_t(bytes.capacity() - bytes.size()) >= ManifestReader::padding();
    element document;
    // A syntax error is not final here: Qt parses the text again and decides.
    if (parser.parse(bytes.constData(), std::size_t(bytes.size()), !padded).get(document) != simdjson::SUCCESS)
        return std::nullopt;
    // Needs no second opinion, since readWithQt() finds no version in such a document and calls it
    // unreadable as well.
    if (!document.is_object())
        return outcome(ManifestContents::Outcome::unreadable);
    const Members top(document.get_object(), {"schemaVersion", "items"});
    if (top.repeated())
        return std::nullopt;
    const auto versionValue = top["schemaVersion"];
    if (!versionValue || !versionValue->is_number())
        return outcome(ManifestContents::Outcome::unreadable);
    const auto version = number(*versionValue);
    if (!version)
        return std::nullopt; // a whole number a double cannot hold exactly: Qt's rounding decides
    // Comes before the check for items, so a manifest of another version that has no item list is
    // reported as another version.
    if (auto refused = versionOutcome(*version))
        return refused;
    const auto items = top["items"];
    if (!items || !items->is_array())
        return outcome(ManifestContents::Outcome::noItemList);

    // Each record is decoded on its own over the pool; the parsed text is
    // only read meanwhile.
    std::vector<element> elements;
    for (const element value : items->get_array())
        elements.push_back(value);
    // Blocks until every element is decoded and returns the results in the order of the elements.
    QList<Decoded> decoded = QtConcurrent::blockingMapped<QList<Decoded>>(elements, decode);
    ManifestContents contents = outcome(ManifestContents::Outcome::read, 1);
    append(contents, decoded);
    return contents;
}

} // namespace

// The number of spare bytes to reserve behind the text so that readFast() can parse it in place.
std::size_t ManifestReader::padding()
{
    return simdjson::SIMDJSON_PADDING;
}

// Refusals found by the fast path are returned as they are; only an empty result leads to the
// second read.
ManifestContents ManifestReader::read(const QByteArray& bytes)
{
    if (auto contents = readFast(bytes))
        return std::move(*contents);
    return readWithQt(bytes);
}

// The reference reader, complete in itself: it goes through the records one after another and does
// not depend on the fast path.
ManifestContents ManifestReader::readWithQt(const QByteArray& bytes)
{
    QJsonParseError parseError{};
    QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // A missing version, a document that is no object and failed parsing all leave a value that is
    // not a number, and so end as unreadable.
    const QJsonValue version = document.isObject() ? document.object().value("schemaVersion") : QJsonValue();
    if (parseError.error != QJsonParseError::NoError || !version.isDouble())
        return outcome(ManifestContents::Outcome::unreadable);
    if (auto refused = versionOutcome(version.toDouble()))
        return *refused;
    const QJsonValue items = document.object().value("items");
    if (!items.isArray())
        return outcome(ManifestContents::Outcome::noItemList);

    const QJsonArray array = items.toArray();
    QList<Decoded> decoded;
    decoded.reserve(array.size());
    for (const QJsonValue& element : array) {
        auto record = VideoItemRecord::fromJson(element);
        // Taken before the record is moved in the next statement, so the choice does not depend on
        // a moved-from object.
        const bool decodes = record.has_value();
        decoded.append({std::move(record), decodes ? QJsonValue() : element});
    }
    ManifestContents contents = outcome(ManifestContents::Outcome::read, 1);
    append(contents, decoded);
    return contents;
}
