#pragma once

#include "library/VideoItemStage.h"

#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <optional>

/// Three thin capsules for an item's steps, download, transcribe and
/// summarise: faint until reached, green when done, red when failed; the
/// running step fills with its progress in the accent colour and pulses
/// gently unless the desktop asks for reduced motion.
class StageBarView : public QWidget
{
    Q_OBJECT
public:
    enum class SegmentKind { active, pending, done, failed };
    struct SegmentState {
        SegmentKind kind = SegmentKind::pending;
        /// Only for `active`; none means indeterminate (drawn full).
        std::optional<double> progress;
        bool operator==(const SegmentState&) const = default;
    };
    using Segments = std::array<SegmentState, 3>;

    static constexpr int barHeight = 3;
    static constexpr int spacing = 3;
    static constexpr double pulseOpacity = 0.55;
    static constexpr int pulseHalfMs = 800;

    explicit StageBarView(QWidget* parent = nullptr);

    /// The three segment states for `stage`.
    static Segments segments(const VideoItemStage& stage);
    /// Whether any segment is running.
    static bool isRunning(const Segments& segments);

    void setStage(const VideoItemStage& stage);
    const VideoItemStage& stage() const { return m_stage; }
    void setReduceMotion(bool reduceMotion);
    /// On a selected row the running fill and the tracks take the selection's text colour.
    void setOnSelection(bool onSelection);
    bool isOnSelection() const { return m_onSelection; }
    bool isPulsing() const { return m_pulsing; }
    /// The running fill's opacity at this moment (1 while not pulsing).
    double fillOpacity() const { return m_fillOpacity; }

    /// The frame of segment `index` (0 to 2) in a bar of the current width.
    QRectF segmentRect(int index) const;
    /// The accent fill of segment `index`; empty unless it is active.
    QRectF fillRect(int index) const;

    QSize sizeHint() const override { return {120, barHeight}; }
    QSize minimumSizeHint() const override { return {12, barHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updatePulse();
    void setPulsing(bool pulsing);

    VideoItemStage m_stage = VideoItemStage::ready();
    bool m_reduceMotion;
    bool m_pulsing = false;
    bool m_wasShown = false;
    bool m_onSelection = false;
    double m_fillOpacity = 1.0;
    QVariantAnimation m_pulse;
};
