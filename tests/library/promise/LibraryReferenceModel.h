#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QUuid>

#include <functional>
#include <optional>

/// What the library should hold, as the harness keeps it apart from the
/// code: which items are persisted, what each one's files hold, where the
/// library is, and which of the user's files must stay. An action that a
/// kill or a fault cut short leaves its outcome open; the next start settles
/// it (an item may be gone or still there, a new item may have arrived).
class LibraryReferenceModel
{
public:
    struct Item {
        QUuid id;
        bool remote = true;
        bool starred = false;
        bool summarised = false;
        /// Remote: the download relative to the root, empty when none; local: the file's absolute path.
        QByteArray audio;
        /// Relative to the root: the item's files and the user's files inside its folder.
        QMap<QByteArray, QByteArray> files;
        /// An action on it was cut short: it may be gone, its star either way.
        bool uncertain = false;
        /// The manifest's records that carry its id: a hand-merged manifest may
        /// repeat one, and each is a row of the one item (deleting it deletes all).
        int records = 1;
    };

    LibraryReferenceModel(QByteArray root, QByteArray otherRoot);

    static QByteArray folderName(const QUuid& id);

    QByteArray root() const { return m_root; }
    QByteArray otherRoot() const { return m_otherRoot; }
    /// After a move cut short, the library may be at either folder.
    bool mayBeAtEither() const { return m_mayBeAtEither; }
    void setMayBeAtEither() { m_mayBeAtEither = true; }
    /// The library moved to the other folder: its files went with it, the
    /// user's files beside it stayed.
    void moved();
    /// The start found the library at `root` (one of the two folders).
    void settleRoot(const QByteArray& root);

    const QList<Item>& items() const { return m_items; }
    Item* find(const QUuid& id);
    const Item* find(const QUuid& id) const { return const_cast<LibraryReferenceModel*>(this)->find(id); }
    /// The item `pick` chooses, preferring those `prefer` accepts; null when there are none.
    Item* pick(int pick, const std::function<bool(const Item&)>& prefer = {});
    void persist(Item item) { m_items.append(std::move(item)); }
    void remove(const QUuid& id);

    /// How many items that the model does not know may appear at the next start.
    int mayAppear() const { return m_mayAppear; }
    void allowNewItem() { ++m_mayAppear; }
    void clearNewItems() { m_mayAppear = 0; }

    /// The user's files beside the library, by absolute path: they stay where they are.
    const QMap<QByteArray, QByteArray>& besideFiles() const { return m_beside; }
    void addBesideFile(const QByteArray& path, const QByteArray& content) { m_beside.insert(path, content); }

private:
    QByteArray m_root;
    QByteArray m_otherRoot;
    bool m_mayBeAtEither = false;
    QList<Item> m_items;
    int m_mayAppear = 0;
    QMap<QByteArray, QByteArray> m_beside;
};
