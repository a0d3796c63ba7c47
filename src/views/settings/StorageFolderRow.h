#pragma once

#include <QUrl>
#include <QWidget>

#include <optional>

class ElidingLabel;
class QLabel;
class QToolButton;

/// One row of the storage pane: the folder's name and path on the left, its
/// size and a button that reveals it in the file manager on the right.
class StorageFolderRow : public QWidget
{
    Q_OBJECT
public:
    explicit StorageFolderRow(const QString& label, QWidget* parent = nullptr);

    /// The folder shown; without one the path line is hidden.
    void setFolder(const std::optional<QUrl>& folder);
    std::optional<QUrl> folder() const { return m_folder; }
    /// The size shown; none reads "—".
    void setSize(std::optional<qint64> bytes);

    QString labelText() const;
    /// The path as shown in full, the home folder written as "~"; empty without a folder.
    QString pathText() const;
    QString sizeText() const;
    ElidingLabel* pathLabel() const { return m_path; }
    QToolButton* revealButton() const { return m_reveal; }

signals:
    void revealRequested(const std::optional<QUrl>& folder);

private:
    std::optional<QUrl> m_folder;
    QLabel* m_label;
    ElidingLabel* m_path;
    QLabel* m_size;
    QToolButton* m_reveal;
};
