#pragma once

#include "PromiseEvent.h"

#include <QList>
#include <QString>

/// The one place that says which kinds of event the generator plays. A kind
/// whose fault is still being mended is listed as pending with the fault it
/// finds, and is left out of the suite's run so that it stays green; a hunt
/// plays it when SKIMWELL_PROMISE_KINDS says so ("all", or kind names
/// separated by commas, added to the enabled ones).
namespace PromiseEventKinds {

struct Pending {
    PromiseEvent::Kind kind;
    const char* fault;
};

/// Kinds whose promise holds today.
QList<PromiseEvent::Kind> enabled();
/// Kinds that find a fault being mended, with the fault.
QList<Pending> pending();
/// The kinds to play: the enabled ones and those SKIMWELL_PROMISE_KINDS adds.
QList<PromiseEvent::Kind> played();

} // namespace PromiseEventKinds
