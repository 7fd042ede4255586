#pragma once
// Gives the memory the allocator holds free back to the system (after a
// large load whose passing buffers are gone), so the resident size is what
// is in use. Nothing happens where the allocator offers no such call.
namespace platform {
void releaseFreeMemory();
}
