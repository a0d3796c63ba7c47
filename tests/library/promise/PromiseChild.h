#pragma once

#include "PromiseEvent.h"

#include "support/ChildTestRun.h"

#include <QByteArray>
#include <QUuid>

/// An action on the library in a child process of the test program, with the
/// file-call shim preloaded: SIGKILL at the n-th change of a folder, or the
/// n-th read, write, fsync or rename failing with an errno. The child opens
/// the library the parent left (the same data and settings folders), does
/// the action and ends, or is killed on the way.
class PromiseChild
{
public:
    struct Request {
        PromiseEvent event;
        QUuid item;          // the item to delete or star
        QByteArray root;     // the library folder
        QByteArray otherRoot; // where a move goes
        QByteArray world;    // faults of writes strike below it
        QByteArray audioName; // an added item's download
        QByteArray audio;
    };

    static ChildTestRun run(const Request& request);
    /// In the child (its DISABLED_ test): does what the parent asked.
    static void act();
};
