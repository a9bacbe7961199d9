#pragma once

// What the allocator keeps of the memory a burst of work freed (read messages, replies, key bundles)
// stays with the process until it is given back: glibc returns only the top of its heaps by itself.

namespace FreedMemory {

// Gives the freed memory back to the system a second after the last call, on a pool thread
// (trimming walks every arena, milliseconds on a large heap): calls during a burst push it back.
// From any thread; nothing before the application object exists.
void giveBackSoon();

// Work that frees memory held for a while (the databases' write tables), run on that pool thread
// just before the memory is given back. One at a time; null for none.
void setBeforeGivingBack(void (*work)());

// Tests: how many times it was given back so far.
int givenBack();

} // namespace FreedMemory
