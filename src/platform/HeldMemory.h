#pragma once

namespace orvik {

// While one lives, memory the process frees stays with it for its next allocations instead of going back to
// the system. Work that allocates and frees the same large arrays over and over, a frame at a time on
// threads of its own, would otherwise have fresh pages handed out, zeroed and faulted in for every frame:
// on a busy machine that cost nearly a third again of the work itself. When the last one goes, the process
// returns to the allocator's defaults and gives back what is free.
class HeldMemory {
public:
    HeldMemory();
    ~HeldMemory();
    HeldMemory(const HeldMemory&) = delete;
    HeldMemory& operator=(const HeldMemory&) = delete;
};

}  // namespace orvik
