/*
 * Compares a started library and the disk with the reference model, and gathers each difference as
 * a sentence instead of stopping at the first. A check first settles which root the library opened
 * at, then compares the shown items, the files below that root and the trees outside it. The
 * outside trees are held against a snapshot taken at construction, which a check never renews.
 */
#include "LibraryInvariants.h"

#include "PromiseFiles.h"

#include "library/VideoLibrary.h"

#include <QFile>

// The snapshot reads m_outside, so that member has to stay declared before m_outsideTree.
LibraryInvariants::LibraryInvariants(QList<QByteArray> outside)
    : m_outside(std::move(outside))
    , m_outsideTree(outsideTree())
{
}

void LibraryInvariants::outsideChangedByTheTest()
{
    // Call this after the test's own change and before the next check, or that change is reported.
    // Whatever else changed outside by then becomes part of the snapshot too.
    m_outsideTree = outsideTree();
}

QMap<QByteArray, QByteArray> LibraryInvariants::outsideTree() const
{
    QMap<QByteArray, QByteArray> tree;
    for (const QByteArray& folder : m_outside) {
        const QMap<QByteArray, QByteArray> entries = PromiseFiles::tree(folder);
        // Keys get their folder in front, so equal relative names in two outside folders stay
        // apart.
        for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
            // The settings are the application's own, and its file lock with them.
            if (!entry.key().startsWith("Skimwell/Skimwell.json"))
                tree.insert(folder + '/' + entry.key(), entry.value());
        }
    }
    return tree;
}

QStringList LibraryInvariants::check(const LibraryReferenceModel& model, const VideoLibrary& library,
                                     Start start) const
{
    QStringList broken;
    QByteArray root = model.root();
    if (library.isRootUnavailable()) {
        // An unavailable library is accepted under faults or when the model holds no items; the
        // files are still checked below.
        if (start == Start::healthy && !model.items().isEmpty())
            broken.append("a healthy start found the library unavailable at " + *library.rootUnavailablePath());
    } else {
        root = QFile::encodeName(library.rootURL()->toLocalFile());
        // The other root counts only while the model allows either; from here on root is where the
        // library really opened.
        if (root != model.root() && !(model.mayBeAtEither() && root == model.otherRoot()))
            broken.append("the library opened at " + QFile::decodeName(root) + ", not at "
                          + QFile::decodeName(model.root()));
        broken += checkShown(model, library, root, start);
    }
    // Where a cut-short move left the library open, its files must be there;
    // when the start shows nothing, at the folder the model holds.
    broken += checkFiles(model, root);
    broken += checkOutside();
    return broken;
}

QStringList LibraryInvariants::checkShown(const LibraryReferenceModel& model, const VideoLibrary& library,
                                          const QByteArray& root, Start start) const
{
    QStringList broken;
    QMap<QUuid, int> shown;
    int unknown = 0;
    for (const auto& item : library.items()) {
        const int times = ++shown[item->id()];
        const LibraryReferenceModel::Item* expected = model.find(item->id());
        // Equality reports an item once, however often it repeats: with 2 records, the third
        // showing is reported and the fourth is not. An id the model does not know is allowed one
        // showing.
        if (times == (expected ? expected->records : 1) + 1)
            broken.append("item " + item->id().toString() + " is shown more often than the manifest holds it");
        if (times == 1 && !model.find(item->id()))
            ++unknown;
    }
    // Unknown ids are counted once each against the model's allowance: 3 unknown with 1 allowed
    // reports 2.
    if (unknown > model.mayAppear())
        broken.append(QString("%1 items are shown that were never persisted").arg(unknown - model.mayAppear()));
    for (const LibraryReferenceModel::Item& expected : model.items()) {
        const auto item = library.item(expected.id);
        // The item must be found both by its id and in the list; a missing one is a fault only if
        // the model is certain of it and the start was healthy.
        if (!item || !shown.contains(expected.id)) {
            if (!expected.uncertain && start == Start::healthy)
                broken.append("persisted item " + expected.id.toString() + " is not shown");
            continue;
        }
        if (expected.uncertain || start != Start::healthy)
            continue;
        if (item->isStarred() != expected.starred)
            broken.append("item " + expected.id.toString() + " lost its star state");
        if (expected.remote && !expected.audio.isEmpty()) {
            // A missing URL becomes an empty path, which cannot equal the expected one and so is
            // reported as well.
            const QByteArray audio = item->audioURL() ? QFile::encodeName(item->audioURL()->toLocalFile()) : "";
            if (audio != root + '/' + expected.audio)
                broken.append("item " + expected.id.toString() + " no longer refers to its download "
                              + QFile::decodeName(expected.audio));
        }
    }
    return broken;
}

QStringList LibraryInvariants::checkFiles(const LibraryReferenceModel& model, const QByteArray& root)
{
    QStringList broken;
    for (const LibraryReferenceModel::Item& item : model.items()) {
        // It is open whether an uncertain item took effect, so its files are not demanded.
        if (item.uncertain)
            continue;
        for (auto file = item.files.cbegin(); file != item.files.cend(); ++file) {
            // No content at all is reported as lost, differing content as changed. Files the model
            // does not list go unreported.
            const auto content = PromiseFiles::read(root + '/' + file.key());
            if (content != file.value())
                broken.append(QString(content ? "changed: " : "lost: ") + QFile::decodeName(root + '/' + file.key()));
        }
    }
    // These keys are full paths, so they are read without the root and do not follow the library
    // when it moves.
    for (auto file = model.besideFiles().cbegin(); file != model.besideFiles().cend(); ++file) {
        const auto content = PromiseFiles::read(file.key());
        if (content != file.value())
            broken.append(QString(content ? "changed: " : "lost: ") + "the user's " + QFile::decodeName(file.key()));
    }
    return broken;
}

QStringList LibraryInvariants::checkOutside() const
{
    const QMap<QByteArray, QByteArray> now = outsideTree();
    if (now == m_outsideTree)
        return {};
    QStringList broken;
    for (auto entry = m_outsideTree.cbegin(); entry != m_outsideTree.cend(); ++entry) {
        if (now.value(entry.key()) != entry.value())
            broken.append("outside the library, changed or gone: " + QFile::decodeName(entry.key()));
    }
    // The first pass walks only the snapshot's entries, so new ones need this pass over the
    // present tree.
    for (auto entry = now.cbegin(); entry != now.cend(); ++entry) {
        if (!m_outsideTree.contains(entry.key()))
            broken.append("outside the library, appeared: " + QFile::decodeName(entry.key()));
    }
    return broken;
}
