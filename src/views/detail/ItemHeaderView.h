#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QDate;
class FlowLayout;
class QLabel;
class VideoItem;

/// The top of the item view: the title (selectable, at most three lines), a
/// description line ("YouTube · 1:02:05 · added Mar 5, 2024") and a row of
/// small badges for the detected language, the speech model or captions, and
/// an on-device summary. Follows the item's fields as they change.
class ItemHeaderView : public QWidget
{
    Q_OBJECT
public:
    /// One badge; recomputed from the item at every change, never stored.
    struct Badge {
        QString text;
        bool accented = false;
        bool operator==(const Badge&) const = default;
    };

    static constexpr int maxTitleLines = 3;

    explicit ItemHeaderView(VideoItem& item, QWidget* parent = nullptr);

    static QList<Badge> badges(const VideoItem& item);
    /// The kind of source, the duration when known and the date added, joined with " · ".
    static QString descriptionLine(const VideoItem& item);
    /// A language code's name, capitalised word by word; the code itself when no name is known.
    static QString languageName(const QString& code);
    /// A date in the locale's abbreviated style, without the weekday or a time ("Mar 5, 2024").
    static QString abbreviatedDate(const QDate& date);

    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }
    /// The badge row; hidden, taking no space, when no badge applies.
    QWidget* badgeRow() const { return m_badgeRow; }
    QList<QLabel*> badgeLabels() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void showTitle();
    QLabel* makeBadge(const Badge& badge);

    VideoItem& m_item;
    QLabel* m_title;
    QLabel* m_description;
    QWidget* m_badgeRow;
    FlowLayout* m_badges;
};
