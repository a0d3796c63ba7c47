#pragma once

#include <QObject>
#include <QVariantAnimation>

/// The gentle pulse of the running stage bars: one clock for the whole list,
/// swinging the running fills' opacity 1 -> 0.55 -> 1 while something runs
/// on screen, unless the desktop asks for reduced motion.
class StagePulse : public QObject
{
    Q_OBJECT
public:
    static constexpr double lowestOpacity = 0.55;
    static constexpr int halfCycleMs = 800;

    explicit StagePulse(QObject* parent = nullptr);

    /// Whether a running bar is on screen.
    void setWanted(bool wanted);
    void setReduceMotion(bool reduceMotion);
    bool isPulsing() const { return m_pulse.state() == QAbstractAnimation::Running; }
    /// The running fills' opacity at this moment (1 while not pulsing).
    double opacity() const { return m_opacity; }

signals:
    void opacityChanged();

private:
    void update();

    QVariantAnimation m_pulse;
    double m_opacity = 1.0;
    bool m_wanted = false;
    bool m_reduceMotion;
};
