#pragma once

#include "views/widgets/Popover.h"

#include <QMetaMethod>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

/// Opens a popover below one anchor widget and tracks whether it is open: a
/// presentation flag of its own, or one that lives elsewhere (the library's)
/// through `bind`. Each opening builds new content.
///
/// Several presenters may follow one flag (each on its own screen); a raised
/// flag opens the popover of whichever of them is on screen. When none is,
/// the flag is lowered at once, so that it is raised only while a popover
/// shows and the next request is a change again.
class PopoverPresenter : public QObject
{
    Q_OBJECT
public:
    using ContentFactory = std::function<QWidget*()>;

    PopoverPresenter(QWidget* anchor, ContentFactory makeContent, QObject* parent = nullptr);
    ~PopoverPresenter() override;

    bool isPresented() const { return m_popover != nullptr; }
    /// Opens the popover, unless it is open or the anchor is not on screen;
    /// answers whether it is open now.
    bool present();
    /// Opens the popover below `anchor` in place of its own anchor (a stand-in
    /// for an anchor that is not on screen, such as an overflow button).
    bool presentBelow(QWidget* anchor);
    void dismiss();
    Popover* popover() const { return m_popover; }

    /// Follows a flag kept elsewhere: opens while `isRaised()` holds and the
    /// anchor is on screen (checked whenever `flagChanged` fires), and calls
    /// `lower()` when the popover closes or goes with this presenter.
    /// `lower` must not reach into an object that is being destroyed.
    template<typename Object, typename Signal>
    void bind(Object* owner, Signal flagChanged, std::function<bool()> isRaised, std::function<void()> lower)
    {
        m_isRaised = std::move(isRaised);
        m_lower = std::move(lower);
        m_flagOwner = owner;
        m_flagSignal = QMetaMethod::fromSignal(flagChanged).methodIndex();
        connect(owner, flagChanged, this, &PopoverPresenter::followFlag);
    }

    /// Keeps a request that no presenter on screen could show, for when this
    /// presenter's anchor comes on screen; the flag is lowered all the same.
    void setKeepsRequests(bool keeps) { m_keepsRequests = keeps; }
    /// Whether a request was kept; it is forgotten by asking.
    bool takeKeptRequest();

signals:
    void presentedChanged(bool presented);

private:
    void followFlag();
    bool sharesFlagWith(const PopoverPresenter& other) const;
    QList<PopoverPresenter*> flagSharers() const;

    QPointer<QWidget> m_anchor;
    ContentFactory m_makeContent;
    QPointer<Popover> m_popover;
    std::function<bool()> m_isRaised;
    std::function<void()> m_lower;
    QPointer<QObject> m_flagOwner;
    int m_flagSignal = -1;
    bool m_keepsRequests = false;
    bool m_keptRequest = false;
};
