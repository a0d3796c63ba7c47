#include "engines/core/MappingGuard.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace core {

namespace {

// A slot is claimed by its owner (watching, or claimed while it is set up or
// let go); a handler takes a watched slot to repairing before it touches the
// mapping or the file, so the owner never unmaps or closes under it.
enum State : int { kFree, kClaimed, kWatching, kRepairing, kBroken };

struct Slot
{
    std::atomic<int> state{kFree};
    std::atomic<uintptr_t> begin{0};
    std::atomic<size_t> length{0};
    std::atomic<int> fd{-1};
    std::atomic<bool> leased{false};
    std::atomic<bool> recheck{false}; // a lease signal came while the slot was busy
    std::atomic<bool> zeroed{false};
    std::atomic<int> damage{int(MappingDamage::none)};
};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<uintptr_t>::is_always_lock_free
                  && std::atomic<size_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handlers need lock-free atomics");

constexpr int kSlots = 256;
Slot g_slots[kSlots];
struct sigaction g_previousBusError{};
struct sigaction g_previousLeaseSignal{};

bool covers(const Slot& slot, uintptr_t address)
{
    const uintptr_t begin = slot.begin.load();
    return address >= begin && address - begin < slot.length.load();
}

// Anonymous zero pages take the mapping's place, so that no later read
// depends on the file; the lease is given up, so that its writer goes on.
void cutLoose(Slot& slot, MappingDamage why)
{
    void* begin = reinterpret_cast<void*>(slot.begin.load());
    const void* zeros = ::mmap(begin, slot.length.load(), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE,
                               -1, 0);
    slot.zeroed.store(zeros != MAP_FAILED);
    if (slot.leased.load())
        ::fcntl(slot.fd.load(), F_SETLEASE, F_UNLCK);
    slot.damage.store(int(why));
    slot.state.store(kBroken);
}

// A read lease that another open or a truncation is breaking reads as
// F_UNLCK until it is given up. Signals of the same kind merge, so every
// leased slot is looked at on each one, and one that is busy looks again
// once it is free.
void checkLease(Slot& slot)
{
    slot.recheck.store(true);
    int expected = kWatching;
    while (slot.state.compare_exchange_strong(expected, kRepairing)) {
        slot.recheck.store(false);
        if (slot.leased.load() && ::fcntl(slot.fd.load(), F_GETLEASE) == F_UNLCK) {
            cutLoose(slot, MappingDamage::rewritten);
            return;
        }
        slot.state.store(kWatching);
        if (!slot.recheck.load())
            return;
        expected = kWatching;
    }
}

void resumeWatching(Slot& slot)
{
    slot.state.store(kWatching);
    if (slot.recheck.exchange(false))
        checkLease(slot);
}

// True when the fault lay in a watched mapping that now reads as zeros.
bool repairFault(uintptr_t address)
{
    for (Slot& slot : g_slots) {
        for (;;) {
            int state = slot.state.load();
            if (state == kRepairing)
                continue; // another thread is replacing it; its end tells
            if (state == kBroken)
                return covers(slot, address) && slot.zeroed.load();
            if (state != kWatching || !covers(slot, address))
                break;
            if (!slot.state.compare_exchange_strong(state, kRepairing))
                continue;
            if (!covers(slot, address)) { // the slot went to another mapping meanwhile
                resumeWatching(slot);
                break;
            }
            cutLoose(slot, MappingDamage::unreadable);
            return slot.zeroed.load();
        }
    }
    return false;
}

bool isHandler(const struct sigaction& action)
{
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

void callPrevious(const struct sigaction& previous, int signal, siginfo_t* info, void* context)
{
    if (previous.sa_flags & SA_SIGINFO)
        previous.sa_sigaction(signal, info, context);
    else
        previous.sa_handler(signal);
}

void onBusError(int signal, siginfo_t* info, void* context)
{
    const int saved = errno;
    const bool repaired = info && info->si_code > 0 && repairFault(reinterpret_cast<uintptr_t>(info->si_addr));
    errno = saved;
    if (repaired)
        return;
    if (isHandler(g_previousBusError)) {
        callPrevious(g_previousBusError, signal, info, context);
        return;
    }
    // Not ours: the process ends as it would have. A fault returned from
    // happens again under the restored action; a sent signal is sent again.
    ::sigaction(SIGBUS, &g_previousBusError, nullptr);
    if (!info || info->si_code <= 0)
        ::raise(SIGBUS);
}

void onLeaseSignal(int signal, siginfo_t* info, void* context)
{
    const int saved = errno;
    for (Slot& slot : g_slots)
        if (slot.leased.load())
            checkLease(slot);
    errno = saved;
    if (isHandler(g_previousLeaseSignal))
        callPrevious(g_previousLeaseSignal, signal, info, context);
}

void installHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action{};
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGBUS);
        sigaddset(&action.sa_mask, SIGIO);
        action.sa_sigaction = onBusError;
        ::sigaction(SIGBUS, &action, &g_previousBusError);
        action.sa_sigaction = onLeaseSignal;
        ::sigaction(SIGIO, &action, &g_previousLeaseSignal);
    });
}

} // namespace

MappingGuard::MappingGuard(const void* begin, size_t length, int fd)
{
    installHandlers();
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = g_slots[i];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kClaimed))
            continue;
        slot.begin.store(reinterpret_cast<uintptr_t>(begin));
        slot.length.store(length);
        slot.fd.store(fd);
        slot.leased.store(false);
        slot.recheck.store(false);
        slot.zeroed.store(false);
        slot.damage.store(int(MappingDamage::none));
        slot.state.store(kWatching);
        m_slot = i;
        return;
    }
    throw std::runtime_error("more than " + std::to_string(kSlots) + " files are mapped at once");
}

MappingGuard::~MappingGuard()
{
    stopWatching();
}

MappingGuard::MappingGuard(MappingGuard&& other) noexcept
    : m_slot(std::exchange(other.m_slot, -1))
{
}

MappingGuard& MappingGuard::operator=(MappingGuard&& other) noexcept
{
    if (this != &other) {
        stopWatching();
        m_slot = std::exchange(other.m_slot, -1);
    }
    return *this;
}

bool MappingGuard::takeReadLease()
{
    if (m_slot < 0)
        return false;
    Slot& slot = g_slots[m_slot];
    const int fd = slot.fd.load();
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
        return false;
    // The break is told to the process, not to the thread that took the lease.
    const f_owner_ex owner{F_OWNER_PID, ::getpid()};
    ::fcntl(fd, F_SETOWN_EX, &owner);
    slot.leased.store(true);
    checkLease(slot); // a break told before the slot was marked leased
    return true;
}

MappingDamage MappingGuard::damage() const
{
    if (m_slot < 0)
        return MappingDamage::none;
    const Slot& slot = g_slots[m_slot];
    return slot.state.load() == kBroken ? MappingDamage(slot.damage.load()) : MappingDamage::none;
}

void MappingGuard::stopWatching()
{
    if (m_slot < 0)
        return;
    Slot& slot = g_slots[m_slot];
    for (;;) {
        int state = slot.state.load();
        if (state != kRepairing && slot.state.compare_exchange_weak(state, kClaimed))
            break;
    }
    slot.leased.store(false); // closing the file gives the lease up
    slot.state.store(kFree);
    m_slot = -1;
}

} // namespace core
