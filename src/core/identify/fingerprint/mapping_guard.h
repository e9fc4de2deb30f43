#pragma once

#include <cstddef>

namespace groovra {

// A file mapping that survives its file being cut short under it. Reading a page past the
// file's new end raises SIGBUS; inside a guarded mapping the page is replaced by zeros
// instead, and the mapping is marked faulted so its owner can let go of it. Faults outside
// every guarded mapping go to the handler that was there before.
class MappingGuard {
public:
    MappingGuard(const void* base, size_t bytes, bool writable = false);
    ~MappingGuard();
    MappingGuard(const MappingGuard&) = delete;
    MappingGuard& operator=(const MappingGuard&) = delete;

    // Whether a page of the mapping had to be replaced.
    bool faulted() const;
    // False when every slot is taken: the mapping is then not guarded.
    bool guarded() const { return slot >= 0; }

private:
    int slot = -1;
};

}  // namespace groovra
