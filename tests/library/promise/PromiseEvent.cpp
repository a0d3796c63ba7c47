/*
 * Writes promise events as short text and reads them back, so that a printed sequence can be
 * replayed. The enum values index the word tables when writing, and a word's place in its table
 * gives the enum value when reading, so both directions rest on the tables keeping the enums'
 * order. A text that cannot be read yields no event, and parseAll() leaves it out and goes on.
 */
#include "PromiseEvent.h"

#include <QRegularExpression>

#include <array>
#include <cerrno>

namespace {

// In the order of Kind: remove is 5, and entry 5 is "delete". A kind inserted into the enum needs
// its word at the same place, or each later kind gets its neighbour's word.
constexpr std::array kindNames{
    "add", "addUnsummarised", "addFailing", "addLocal", "addAgain", "delete", "star", "retry", "move", "reclaim", "folderGone", "quitDuringRun",
    "userFiles", "otherVersion", "checkFaults", "listingCut", "kill", "writeFault", "manifestUnreadable",
    "killDuringMove", "quitDuringMove", "twinIds", "decomposedName", "mediaBehindLink", "secondWriter"};
constexpr std::array actionNames{"add", "delete", "star", "open", "move"};
constexpr std::array errorNames{std::pair{EIO, "EIO"}, std::pair{EACCES, "EACCES"}, std::pair{ENOSPC, "ENOSPC"}};

// An errno outside the table is written as its number, which errorNumber() turns back through
// toInt().
QString errorName(int error)
{
    for (const auto& [number, name] : errorNames) {
        if (number == error)
            return name;
    }
    return QString::number(error);
}

int errorNumber(const QString& name)
{
    for (const auto& [number, text] : errorNames) {
        if (name == text)
            return number;
    }
    // A word that is neither in the table nor a number gives 0, which the event holds as no error.
    return name.toInt();
}

} // namespace

QString PromiseEvent::name(Kind kind)
{
    return kindNames[std::size_t(kind)];
}

QString PromiseEvent::name(Action action)
{
    return actionNames[std::size_t(action)];
}

// kind[:action][#pick][@n][!error]
QString PromiseEvent::text() const
{
    // A writeFault with the action remove, pick 4, n 2 and EIO becomes
    // "writeFault:delete#4@2!EIO".
    QString text = name(kind);
    if (kind == Kind::kill || kind == Kind::writeFault)
        text += ":" + name(action);
    // pick is written even when 0, while n and error are left out at 0; parse() restores them,
    // since toInt() of an absent capture is 0.
    text += "#" + QString::number(pick);
    if (n)
        text += "@" + QString::number(n);
    if (error)
        text += "!" + errorName(error);
    return text;
}

std::optional<PromiseEvent> PromiseEvent::parse(const QString& text)
{
    // The parts may be absent but not change places: "kill#1@3" matches, "kill@3#1" does not.
    static const QRegularExpression form(R"(^(\w+)(?::(\w+))?(?:#(\d+))?(?:@(\d+))?(?:!(\w+))?$)");
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    PromiseEvent event;
    const auto kind = std::find(kindNames.begin(), kindNames.end(), match.captured(1));
    if (kind == kindNames.end())
        return std::nullopt;
    event.kind = Kind(kind - kindNames.begin());
    if (!match.captured(2).isEmpty()) {
        const auto action = std::find(actionNames.begin(), actionNames.end(), match.captured(2));
        if (action == actionNames.end())
            return std::nullopt;
        event.action = Action(action - actionNames.begin());
    }
    event.pick = match.captured(3).toInt();
    event.n = match.captured(4).toInt();
    if (!match.captured(5).isEmpty())
        event.error = errorNumber(match.captured(5));
    return event;
}

QString PromiseEvent::text(const QList<PromiseEvent>& events)
{
    QStringList texts;
    for (const PromiseEvent& event : events)
        texts.append(event.text());
    return texts.join("; ");
}

QList<PromiseEvent> PromiseEvent::parseAll(const QString& text)
{
    QList<PromiseEvent> events;
    // parse() trims each part, so the space after a semicolon does no harm. "add; bogus; star#0"
    // gives two events.
    for (const QString& part : text.split(';', Qt::SkipEmptyParts)) {
        if (const auto event = parse(part))
            events.append(*event);
    }
    return events;
}
