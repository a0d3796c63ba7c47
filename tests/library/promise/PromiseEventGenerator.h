#pragma once

#include "PromiseEvent.h"

#include <QList>

#include <random>

/// Draws a sequence of events from a seed, among the kinds it is given; the
/// same seed and kinds give the same sequence. Adds are drawn more often
/// than the rest, so that most events find items to act on.
class PromiseEventGenerator
{
public:
    PromiseEventGenerator(quint64 seed, QList<PromiseEvent::Kind> kinds);

    QList<PromiseEvent> sequence(int length);

private:
    PromiseEvent next();
    int below(int bound);

    std::mt19937_64 m_random;
    QList<PromiseEvent::Kind> m_kinds;
};
