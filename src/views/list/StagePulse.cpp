/*
 * Turns a looping animation's value into an opacity and signals each step so that listeners can
 * repaint. Both setters store their flag and go through update(), which starts or stops the clock
 * only when the two flags together change the outcome.
 */
#include "views/list/StagePulse.h"

#include "views/widgets/ReduceMotion.h"

#include <QEasingCurve>

StagePulse::StagePulse(QObject* parent)
    : QObject(parent)
    , m_reduceMotion(ReduceMotion::isOn())
{
    // One cycle swings 1 -> 0.55 -> 1, each half eased in and out.
    m_pulse.setStartValue(0.0);
    m_pulse.setEndValue(1.0);
    m_pulse.setDuration(2 * halfCycleMs);
    m_pulse.setLoopCount(-1);
    connect(&m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double cycle = value.toDouble();
        // Folds the cycle there and back: 0.25 and 0.75 both give 0.5, which eases to 0.5 and an
        // opacity of 0.775.
        const double half = cycle < 0.5 ? cycle * 2 : (1 - cycle) * 2;
        const double eased = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(half);
        m_opacity = 1.0 - (1.0 - lowestOpacity) * eased;
        emit opacityChanged();
    });
}

void StagePulse::setWanted(bool wanted)
{
    m_wanted = wanted;
    update();
}

void StagePulse::setReduceMotion(bool reduceMotion)
{
    m_reduceMotion = reduceMotion;
    update();
}

void StagePulse::update()
{
    const bool pulsing = m_wanted && !m_reduceMotion;
    if (pulsing == isPulsing())
        return;
    if (pulsing) {
        m_pulse.start();
        return;
    }
    m_pulse.stop();
    // The clock may stop mid-swing, so full opacity is restored and announced by hand.
    m_opacity = 1.0;
    emit opacityChanged();
}
