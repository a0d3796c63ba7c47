/*
 * Decides which kinds of event are played: played() starts from the enabled list and appends the
 * pending kinds that the environment asks for. A kind belongs in one of the two lists; in both, it
 * could be drawn twice as often.
 */
#include "PromiseEventKinds.h"

#include <QtGlobal>

using Kind = PromiseEvent::Kind;

QList<Kind> PromiseEventKinds::enabled()
{
    return {Kind::add,          Kind::addUnsummarised, Kind::addFailing,     Kind::addLocal,       Kind::addAgain,
            Kind::remove,       Kind::star,            Kind::retry,          Kind::move,           Kind::reclaim,
            Kind::folderGone,   Kind::quitDuringRun,   Kind::userFiles,      Kind::otherVersion,   Kind::checkFaults,
            Kind::listingCut,   Kind::kill,            Kind::writeFault,     Kind::manifestUnreadable,
            Kind::killDuringMove, Kind::quitDuringMove, Kind::twinIds,       Kind::decomposedName, Kind::mediaBehindLink,
            Kind::secondWriter};
}

QList<PromiseEventKinds::Pending> PromiseEventKinds::pending()
{
    return {};
}

QList<Kind> PromiseEventKinds::played()
{
    QList<Kind> kinds = enabled();
    const QString extra = qEnvironmentVariable("SKIMWELL_PROMISE_KINDS");
    // With pending() empty the variable has no effect. Names are compared exactly and untrimmed,
    // in the words of the text form: "delete", not "remove", and no space after a comma.
    for (const Pending& p : pending()) {
        if (extra == "all" || extra.split(',').contains(PromiseEvent::name(p.kind)))
            kinds.append(p.kind);
    }
    return kinds;
}
