#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QMenu;
class QToolButton;

/// A row of tool buttons that never cuts one off: when the row is too narrow
/// for all of them, those that do not fit hide, from the end, and a "More"
/// button after the last one that fits offers them in a menu. A button kept
/// on the bar goes behind "More" only once every other one has. Choosing one
/// there acts as a click on it; a button that opens a popover (it owns a
/// `PopoverPresenter`) opens it below the "More" button instead. The menu
/// shows each button's tool tip, and its menu text where it has one.
class ToolOverflowRow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int spacing = 2;

    explicit ToolOverflowRow(QWidget* parent = nullptr);

    /// Adds `widget` at `index` (at the end when out of range). A widget that
    /// is not a button is never offered in the menu. A deleted widget leaves the row.
    void insertWidget(int index, QWidget* widget);
    void addWidget(QWidget* widget) { insertWidget(-1, widget); }
    /// Whether `widget` belongs on the row now; one that does not is hidden, fitting or not.
    void setWidgetShown(QWidget* widget, bool shown);
    /// Keeps `widget` on the bar while any other widget can go behind "More" instead.
    void keepOnBar(QWidget* widget);
    /// The text of `button`'s menu entry, where its own text says too little
    /// without its icon; the empty text means the button's own.
    static void setMenuText(QAbstractButton* button, const QString& text);

    /// The widgets that belong on the row but do not fit, in row order.
    QList<QWidget*> overflowed() const;
    QToolButton* overflowButton() const { return m_more; }
    /// The "More" button's menu; filled afresh each time it opens.
    QMenu* overflowMenu() const { return m_menu; }

    /// The width that keeps every widget kept on the bar on it, beside
    /// "More", under the style in use.
    int keptWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> widget;
        bool shown = true;
        bool keptOnBar = false;
    };

    QList<QWidget*> wanted() const;
    bool isKeptOnBar(const QWidget* widget) const;
    /// Those of `widgets` that fit in `room`: the ones kept on the bar first, then the others from the start.
    QList<QWidget*> fitting(const QList<QWidget*>& widgets, int room) const;
    static QSize placedSize(const QWidget* widget);
    static int rowWidth(const QList<QWidget*>& widgets);
    void relayout();
    void fillMenu();
    void activate(QAbstractButton* button);

    QList<Entry> m_entries;
    QList<QWidget*> m_overflowed;
    QToolButton* m_more;
    QMenu* m_menu;
    bool m_layingOut = false;
};
