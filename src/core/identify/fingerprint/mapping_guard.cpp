/*
 * Keeps a table of guarded address ranges that a process-wide SIGBUS handler consults when a read
 * or write faults. Constructing a guard claims a slot and publishes its range; destroying it
 * withdraws the range and frees the slot. The handler takes no lock: it finds the range holding
 * the faulting address, maps zeros over that page and sets the slot's flag, which the owner polls
 * through faulted().
 */
#include "identify/fingerprint/mapping_guard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace groovra {

namespace {

// Plain atomics only: the handler reads them at any moment.
struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};  // 0: not in use
    std::atomic<bool> writable{false};
    std::atomic<bool> faulted{false};
};

constexpr int kSlots = 64;
Slot slots[kSlots];
uintptr_t pageSize = 4096;
struct sigaction previous {};
std::once_flag installed;

void onBus(int sig, siginfo_t* info, void* context) {
    // The interrupted code may be about to read errno, and mmap can change it.
    const int saved = errno;
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& s : slots) {
        const uintptr_t end = s.end.load(std::memory_order_acquire);
        if (!end || at < s.begin.load(std::memory_order_relaxed) || at >= end) continue;
        // A page of zeros where the file has gone: the read is retried and finds them.
        const int prot = PROT_READ | (s.writable.load(std::memory_order_relaxed) ? PROT_WRITE : 0);
        // Rounds down to the page start, as MAP_FIXED needs: with 4096-byte pages, 0x12345 gives
        // 0x12000. Other pages of the mapping stay as they are.
        void* page = reinterpret_cast<void*>(at & ~(pageSize - 1));
        if (::mmap(page, pageSize, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            s.faulted.store(true, std::memory_order_release);
            errno = saved;
            return;
        }
    }
    errno = saved;
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
        previous.sa_sigaction(sig, info, context);
    } else if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
        // The faulting access runs again and ends the process as it would have.
        ::signal(sig, SIG_DFL);
    } else {
        previous.sa_handler(sig);
    }
}

void install() {
    pageSize = uintptr_t(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onBus;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    ::sigaction(SIGBUS, &action, &previous);
}

}  // namespace

MappingGuard::MappingGuard(const void* base, size_t bytes, bool writable) {
    std::call_once(installed, install);
    if (!base || !bytes) return;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        // The exchange lets one thread win a free slot; if all 64 are taken, slot stays -1.
        if (!slots[i].taken.compare_exchange_strong(expected, true)) continue;
        Slot& s = slots[i];
        s.faulted.store(false);
        s.writable.store(writable);
        s.begin.store(reinterpret_cast<uintptr_t>(base));
        // Stored last: a handler that sees a non-zero end also sees the matching begin and
        // writable.
        s.end.store(reinterpret_cast<uintptr_t>(base) + bytes, std::memory_order_release);
        slot = i;
        return;
    }
}

MappingGuard::~MappingGuard() {
    if (slot < 0) return;
    Slot& s = slots[slot];
    // Withdrawn first, so the handler skips the slot before it can be claimed again.
    s.end.store(0, std::memory_order_release);
    s.begin.store(0);
    s.taken.store(false);
}

bool MappingGuard::faulted() const { return slot >= 0 && slots[slot].faulted.load(std::memory_order_acquire); }

}  // namespace groovra
