#include "library/folder/ManifestReader.h"

#include "library/folder/ManifestItemTexts.h"
#include "library/folder/QtJsonValue.h"
#include "library/folder/RecordReader.h"
#include "library/folder/SimdJsonValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QVariant>
#include <QtConcurrent/QtConcurrentMap>

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using simdjson::dom::element;

// Shallower than Qt's own nesting limit, so that every text this parser
// takes is one that QJsonDocument takes too; deeper ones go to Qt.
constexpr std::size_t maximumDepth = 512;

// One element as QJsonDocument reads it, for a record the fast path could not
// take: it is either decoded by Qt's rules after all or kept as written.
QJsonValue qtValue(element value)
{
    const std::string compact = simdjson::minify(value);
    const QByteArray wrapped = '[' + QByteArray(compact.data(), qsizetype(compact.size())) + ']';
    return QJsonDocument::fromJson(wrapped).array().at(0);
}

// What became of one record of the item list, kept in its place while the
// record itself is decoded into the list of records.
struct Outcome {
    bool decodes = false;
    QJsonValue written; // as Qt reads it, for a record that does not decode
};

// Decodes into `record`, by Qt's rules when the fast path cannot take it;
// one that does not decode either way keeps the value Qt read.
void decode(element value, VideoItemRecord& record, Outcome& outcome)
{
    outcome.decodes = RecordReader<SimdJsonValue>::read(SimdJsonValue(value), record);
    if (outcome.decodes)
        return;
    QJsonValue written = qtValue(value);
    if (auto read = RecordReader<QtJsonValue>::record(QtJsonValue(written))) {
        record = std::move(*read);
        outcome.decodes = true;
        return;
    }
    outcome.written = std::move(written);
}

// One record of the item list: the pool decodes each in its place, with no
// collecting of results in order afterwards.
struct Slot : Outcome {
    element value;
    bool holdsWrittenOutZero = false; // then the whole text goes to Qt's reader
};

ManifestContents outcome(ManifestContents::Outcome kind, qint64 version = 0)
{
    ManifestContents contents;
    contents.outcome = kind;
    contents.schemaVersion = version;
    return contents;
}

// The schema version as Qt's reader gives it: a whole number that a 64-bit
// integer holds; any other number is no version at all. Qt keeps a number
// written as a plain integer exactly (`written`), others as a double.
std::optional<ManifestContents> versionOutcome(std::optional<double> version, std::optional<qint64> written = {})
{
    if (written)
        return *written == 1 ? std::nullopt : std::optional(outcome(ManifestContents::Outcome::otherVersion, *written));
    constexpr double integerLimit = 9223372036854775808.0; // 2^63
    if (!version || std::trunc(*version) != *version || !(*version >= -integerLimit && *version < integerLimit))
        return outcome(ManifestContents::Outcome::unreadable);
    if (*version != 1)
        return outcome(ManifestContents::Outcome::otherVersion, static_cast<qint64>(*version));
    return std::nullopt;
}

// A number that Qt's reader holds as an integer, exactly as written.
std::optional<qint64> writtenInteger(const QJsonValue& value)
{
    if (value.toVariant().typeId() != QMetaType::LongLong)
        return std::nullopt;
    return value.toInteger();
}

// The records in file order, taken as they are when all decode; those that
// do not keep the bytes they were written as, found only when there are any.
template<typename Outcomes>
void keepInOrder(ManifestContents& contents, QList<VideoItemRecord> records, Outcomes& outcomes, const QByteArray& bytes)
{
    if (std::all_of(outcomes.cbegin(), outcomes.cend(), [](const Outcome& outcome) { return outcome.decodes; })) {
        contents.records = std::move(records);
        return;
    }
    const QList<QByteArray> texts = ManifestItemTexts::of(bytes);
    contents.records.reserve(records.size());
    for (qsizetype index = 0; index < records.size(); ++index) {
        Outcome& outcome = outcomes[std::size_t(index)];
        if (outcome.decodes) {
            contents.records.append(std::move(records[index]));
            continue;
        }
        QByteArray text = index < texts.size() ? texts[index]
                                               : QJsonDocument(QJsonArray{outcome.written}).toJson(QJsonDocument::Compact)
                                                     .chopped(1).sliced(1);
        contents.undecodable.append({std::move(outcome.written), std::move(text)});
    }
}

// Whether a number anywhere in these values reads as a zero with a fraction
// or an exponent. simdjson reads a number too small for a double (1e-400) as 0,
// where Qt's reader refuses the whole text; a zero so written is rare enough
// to leave every one to Qt.
bool holdsWrittenOutZero(std::vector<element> pending)
{
    while (!pending.empty()) {
        const element value = pending.back();
        pending.pop_back();
        switch (value.type()) {
        case simdjson::dom::element_type::DOUBLE:
            if (double(value.get_double()) == 0)
                return true;
            break;
        case simdjson::dom::element_type::ARRAY:
            for (const element inner : value.get_array())
                pending.push_back(inner);
            break;
        case simdjson::dom::element_type::OBJECT:
            for (const simdjson::dom::key_value_pair member : value.get_object())
                pending.push_back(member.value);
            break;
        default:
            break;
        }
    }
    return false;
}

bool holdsWrittenOutZero(element value)
{
    return holdsWrittenOutZero(std::vector<element>{value});
}

// The same for the whole text but the records of its item lists, which the
// pool checks one by one as it decodes them.
bool holdsWrittenOutZeroOutsideItems(element document)
{
    if (!document.is_object())
        return holdsWrittenOutZero(document);
    std::vector<element> pending;
    for (const simdjson::dom::key_value_pair member : document.get_object()) {
        if (member.key == "items" && member.value.is_array())
            continue;
        pending.push_back(member.value);
    }
    return holdsWrittenOutZero(std::move(pending));
}

// Whether the text holds a byte-order mark anywhere; its first byte is rare
// in a manifest, so the search goes from one to the next.
bool holdsByteOrderMark(const QByteArray& bytes)
{
    const char* at = bytes.constData();
    const char* const end = at + bytes.size();
    while ((at = static_cast<const char*>(std::memchr(at, '\xEF', std::size_t(end - at))))) {
        if (end - at >= 3 && at[1] == '\xBB' && at[2] == '\xBF')
            return true;
        ++at;
    }
    return false;
}

// Nothing when the text is one to leave to Qt's reader.
std::optional<ManifestContents> readFast(const QByteArray& bytes)
{
    // A byte-order mark: Qt's reader skips it before the text and drops it at
    // the start of any string, so its judgement counts.
    if (holdsByteOrderMark(bytes))
        return std::nullopt;
    simdjson::dom::parser parser;
    if (parser.allocate(std::size_t(bytes.size()), maximumDepth) != simdjson::SUCCESS)
        return std::nullopt;
    const bool padded = std::size_t(bytes.capacity() - bytes.size()) >= ManifestReader::padding();
    element document;
    if (parser.parse(bytes.constData(), std::size_t(bytes.size()), !padded).get(document) != simdjson::SUCCESS)
        return std::nullopt;
    if (holdsWrittenOutZeroOutsideItems(document))
        return std::nullopt;
    if (!document.is_object())
        return outcome(ManifestContents::Outcome::unreadable);
    const SimdJsonValue::Object top(document.get_object());
    const auto versionValue = top.find("schemaVersion");
    const auto items = top.find("items");
    if ((versionValue && versionValue->isAmbiguous()) || (items && items->isAmbiguous()))
        return std::nullopt; // Qt keeps the last of a repeated member
    const bool hasItemList = items && items->raw().is_array();
    // A refusal stands only when the item list left aside above holds no such zero either.
    const auto refusal = [&](ManifestContents refused) -> std::optional<ManifestContents> {
        if (hasItemList && holdsWrittenOutZero(items->raw()))
            return std::nullopt;
        return refused;
    };
    if (!versionValue || !versionValue->raw().is_number())
        return refusal(outcome(ManifestContents::Outcome::unreadable));
    const auto version = versionValue->number();
    if (!version)
        return std::nullopt; // a whole number a double cannot hold exactly: Qt's rounding decides
    if (auto refused = versionOutcome(*version))
        return refusal(std::move(*refused));
    if (!hasItemList)
        return outcome(ManifestContents::Outcome::noItemList);

    // Each record is decoded on its own over the pool; the parsed text is
    // only read meanwhile.
    const simdjson::dom::array array = items->raw().get_array();
    std::vector<Slot> pending(array.size());
    auto slot = pending.begin();
    for (const element value : array)
        (slot++)->value = value;
    QList<VideoItemRecord> records(qsizetype(pending.size()));
    Slot* const first = pending.data();
    QtConcurrent::blockingMap(pending, [&records, first](Slot& slot) {
        slot.holdsWrittenOutZero = holdsWrittenOutZero(slot.value);
        if (!slot.holdsWrittenOutZero)
            decode(slot.value, records[&slot - first], slot);
    });
    if (std::any_of(pending.cbegin(), pending.cend(), [](const Slot& slot) { return slot.holdsWrittenOutZero; }))
        return std::nullopt;
    ManifestContents contents = outcome(ManifestContents::Outcome::read, 1);
    keepInOrder(contents, std::move(records), pending, bytes);
    return contents;
}

} // namespace

std::size_t ManifestReader::padding()
{
    return simdjson::SIMDJSON_PADDING;
}

ManifestContents ManifestReader::read(const QByteArray& bytes)
{
    if (auto contents = readFast(bytes))
        return std::move(*contents);
    return readWithQt(bytes);
}

ManifestContents ManifestReader::readWithQt(const QByteArray& bytes)
{
    QJsonParseError parseError{};
    QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    const QJsonValue version = document.isObject() ? document.object().value("schemaVersion") : QJsonValue();
    if (parseError.error != QJsonParseError::NoError || !version.isDouble())
        return outcome(ManifestContents::Outcome::unreadable);
    if (auto refused = versionOutcome(version.toDouble(), writtenInteger(version)))
        return *refused;
    const QJsonValue items = document.object().value("items");
    if (!items.isArray())
        return outcome(ManifestContents::Outcome::noItemList);

    const QJsonArray array = items.toArray();
    QList<VideoItemRecord> records(array.size());
    std::vector<Outcome> outcomes(std::size_t(array.size()));
    for (qsizetype index = 0; index < array.size(); ++index) {
        Outcome& outcome = outcomes[std::size_t(index)];
        if (auto record = RecordReader<QtJsonValue>::record(QtJsonValue(array[index]))) {
            records[index] = std::move(*record);
            outcome.decodes = true;
        } else {
            outcome.written = array[index];
        }
    }
    ManifestContents contents = outcome(ManifestContents::Outcome::read, 1);
    keepInOrder(contents, std::move(records), outcomes, bytes);
    return contents;
}
