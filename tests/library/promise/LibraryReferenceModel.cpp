/*
 * Holds what a library should contain, as a list of items and the two folders it can be in, for a
 * test to update and compare with the real one. Pointers from find() and pick() lead into that
 * list, so a removal can make them invalid.
 */
#include "LibraryReferenceModel.h"

LibraryReferenceModel::LibraryReferenceModel(QByteArray root, QByteArray otherRoot)
    : m_root(std::move(root))
    , m_otherRoot(std::move(otherRoot))
{
}

QByteArray LibraryReferenceModel::folderName(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
}

void LibraryReferenceModel::moved()
{
    std::swap(m_root, m_otherRoot);
}

void LibraryReferenceModel::settleRoot(const QByteArray& root)
{
    if (root == m_otherRoot)
        moved();
    m_mayBeAtEither = false;
}

LibraryReferenceModel::Item* LibraryReferenceModel::find(const QUuid& id)
{
    for (Item& item : m_items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

// The preference is only a wish: without a match any item is picked, so callers must test the
// result. Of 3 items, pick 7 gives index 1.
LibraryReferenceModel::Item* LibraryReferenceModel::pick(int pick, const std::function<bool(const Item&)>& prefer)
{
    if (m_items.isEmpty())
        return nullptr;
    if (prefer) {
        QList<Item*> preferred;
        for (Item& item : m_items) {
            if (prefer(item))
                preferred.append(&item);
        }
        if (!preferred.isEmpty())
            return preferred[pick % preferred.size()];
    }
    return &m_items[pick % m_items.size()];
}

void LibraryReferenceModel::remove(const QUuid& id)
{
    m_items.removeIf([&](const Item& item) { return item.id == id; });
}
