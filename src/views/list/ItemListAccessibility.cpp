#include "views/list/ItemListAccessibility.h"

#include "views/list/VideoListPanel.h"
#include "views/list/VideoRowsView.h"
#include "views/player/PlayPauseButton.h"
#include "views/widgets/WindowAccessibility.h"

#include <QAccessibleWidget>

namespace {

// Found through the widget tree alone, never the panel's members: a reader's
// events ask for interfaces while the panel is still being made.

/// The list of rows in `panel`.
VideoRowsView* rowsOf(const QWidget* panel)
{
    return panel->findChild<VideoRowsView*>(QString(), Qt::FindDirectChildrenOnly);
}

/// The play button over the rows of `panel`.
PlayPauseButton* rowButtonOf(const QWidget* panel)
{
    const VideoRowsView* rows = rowsOf(panel);
    return rows ? rows->viewport()->findChild<PlayPauseButton*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

/// The panel over whose rows `button` sits, if it is a row's button.
VideoListPanel* panelOf(const PlayPauseButton* button)
{
    const QWidget* viewport = button->parentWidget();
    const auto* rows = viewport ? qobject_cast<const VideoRowsView*>(viewport->parentWidget()) : nullptr;
    if (!rows || rows->viewport() != viewport)
        return nullptr;
    return qobject_cast<VideoListPanel*>(rows->parentWidget());
}

/// The panel: its own children, then the row's play button while it shows.
class PanelWithRowButton : public QAccessibleWidget
{
public:
    explicit PanelWithRowButton(VideoListPanel* panel)
        : QAccessibleWidget(panel, QAccessible::Client)
    {
    }
    int childCount() const override { return QAccessibleWidget::childCount() + (shownButton() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override
    {
        const int own = QAccessibleWidget::childCount();
        if (index < own)
            return QAccessibleWidget::child(index);
        return index == own && shownButton() ? QAccessible::queryAccessibleInterface(shownButton()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child && child->object() && child->object() == rowButtonOf(widget()))
            return shownButton() ? QAccessibleWidget::childCount() : -1;
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    PlayPauseButton* shownButton() const
    {
        PlayPauseButton* button = rowButtonOf(widget());
        return button && button->isVisible() ? button : nullptr;
    }
};

/// The row's play button, a child of its panel; pressed as a click.
class RowButton : public QAccessibleWidget
{
public:
    RowButton(PlayPauseButton* button, VideoListPanel* panel)
        : QAccessibleWidget(button, QAccessible::Button)
        , m_panel(panel)
    {
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_panel); }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            static_cast<PlayPauseButton*>(widget())->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    VideoListPanel* m_panel;
};

QAccessibleInterface* interfaceFor(const QString& className, QObject* object)
{
    // Only for the class itself, not again for each of its base classes.
    if (!object || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (auto* panel = qobject_cast<VideoListPanel*>(object))
        return new PanelWithRowButton(panel);
    if (auto* button = qobject_cast<PlayPauseButton*>(object)) {
        if (VideoListPanel* panel = panelOf(button))
            return new RowButton(button, panel);
    }
    return nullptr;
}

} // namespace

void ItemListAccessibility::install()
{
    WindowAccessibility::installFactory(interfaceFor);
}
