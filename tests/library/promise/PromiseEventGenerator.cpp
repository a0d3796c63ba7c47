/*
 * Makes random event sequences that a seed reproduces. sequence() calls next() for each event, and
 * every choice goes through below(), which advances the one generator. A draw added, dropped or
 * moved therefore changes the events that follow it for the same seed. The list of kinds must not
 * be empty, since next() draws an index into it.
 */
#include "PromiseEventGenerator.h"

#include <array>
#include <cerrno>

using Kind = PromiseEvent::Kind;
using Action = PromiseEvent::Action;

PromiseEventGenerator::PromiseEventGenerator(quint64 seed, QList<Kind> kinds)
    : m_random(seed)
    , m_kinds(std::move(kinds))
{
}

QList<PromiseEvent> PromiseEventGenerator::sequence(int length)
{
    QList<PromiseEvent> events;
    for (int i = 0; i < length; ++i)
        events.append(next());
    return events;
}

int PromiseEventGenerator::below(int bound)
{
    // The distribution includes both ends, hence bound - 1: below(4) gives 0 to 3. The bound must
    // be at least 1. How the distribution maps the generator's numbers is left to the standard
    // library, so another one may give another sequence.
    return int(std::uniform_int_distribution<int>(0, bound - 1)(m_random));
}

// An add can also come from the general draw: with 25 kinds its share is 1/4 + 3/4 * 1/25 = 0.28.
PromiseEvent PromiseEventGenerator::next()
{
    PromiseEvent event;
    // One draw in four is an add, when adding is played.
    event.kind = m_kinds.contains(Kind::add) && below(4) == 0 ? Kind::add : m_kinds[below(int(m_kinds.size()))];
    event.pick = below(8);
    switch (event.kind) {
    case Kind::kill:
    case Kind::killDuringMove:
        // killDuringMove is turned into a kill with the action move, so it prints and replays as
        // "kill:move". A plain kill never draws a move here.
        event.action = event.kind == Kind::killDuringMove ? Action::move
                                                          : std::array{Action::add, Action::remove, Action::star,
                                                                       Action::open}[std::size_t(below(4))];
        event.kind = Kind::kill;
        // A move is killed at change 1 to 24, the shorter actions at 1 to 8.
        event.n = 1 + below(event.action == Action::move ? 24 : 8);
        break;
    case Kind::writeFault:
        event.action = std::array{Action::add, Action::remove, Action::star, Action::open}[std::size_t(below(4))];
        event.n = 1 + below(6);
        event.error = std::array{ENOSPC, EIO, EACCES}[std::size_t(below(3))];
        break;
    case Kind::checkFaults:
        event.n = 1 + below(3);
        event.error = below(2) ? EIO : EACCES;
        break;
    case Kind::listingCut:
        event.n = below(6);
        event.error = EIO;
        break;
    default:
        break;
    }
    return event;
}
