#pragma once

#include "views/widgets/Popover.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

/// Opens a popover below one anchor widget and tracks whether it is open: a
/// presentation flag of its own, or one that lives elsewhere (the library's)
/// through `bind`. Each opening builds new content.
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
    void dismiss();
    Popover* popover() const { return m_popover; }

    /// Follows a flag kept elsewhere: opens while `isRaised()` holds and the
    /// anchor is on screen (checked whenever `flagChanged` fires), and calls
    /// `lower()` when the popover closes.
    template<typename Object, typename Signal>
    void bind(Object* owner, Signal flagChanged, std::function<bool()> isRaised, std::function<void()> lower)
    {
        m_isRaised = std::move(isRaised);
        m_lower = std::move(lower);
        connect(owner, flagChanged, this, &PopoverPresenter::followFlag);
    }

signals:
    void presentedChanged(bool presented);

private:
    void followFlag();

    QPointer<QWidget> m_anchor;
    ContentFactory m_makeContent;
    QPointer<Popover> m_popover;
    std::function<bool()> m_isRaised;
    std::function<void()> m_lower;
};
