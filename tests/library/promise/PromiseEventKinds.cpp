#include "PromiseEventKinds.h"

#include <QtGlobal>

using Kind = PromiseEvent::Kind;

QList<Kind> PromiseEventKinds::enabled()
{
    return {Kind::add,       Kind::addUnsummarised, Kind::addFailing,  Kind::addLocal,   Kind::addAgain, Kind::remove,
            Kind::star,      Kind::retry,           Kind::move,        Kind::reclaim, Kind::folderGone,        Kind::quitDuringRun, Kind::userFiles,
            Kind::otherVersion, Kind::checkFaults,  Kind::listingCut,  Kind::kill,       Kind::writeFault};
}

QList<PromiseEventKinds::Pending> PromiseEventKinds::pending()
{
    return {
        {Kind::manifestUnreadable, "a manifest that cannot be read opens the library empty, and the next save "
                                   "replaces it with what was added since"},
        {Kind::killDuringMove, "a move killed after its copy leaves the next start on an empty old folder"},
        {Kind::quitDuringMove, "quitting during a move finishes it unrecorded"},
        {Kind::twinIds, "two records with one id corrupt the list"},
        {Kind::decomposedName, "a download whose name differs from its record only in normalisation is pruned"},
        {Kind::mediaBehindLink, "Media behind a link drops every stored audio path"},
        {Kind::secondWriter, "a second library on the same folder is not refused; each save drops the other's items"},
    };
}

QList<Kind> PromiseEventKinds::played()
{
    QList<Kind> kinds = enabled();
    const QString extra = qEnvironmentVariable("SKIMWELL_PROMISE_KINDS");
    for (const Pending& p : pending()) {
        if (extra == "all" || extra.split(',').contains(PromiseEvent::name(p.kind)))
            kinds.append(p.kind);
    }
    return kinds;
}
