// How the programs ask the system for the large blocks they fill at once.
//
// Why this exists: on Linux a fresh page costs a fault the first time it is
// touched, and on a virtual machine those faults cost more than the passes
// that fill the pages, so large blocks are mapped in one call before they
// are written, and freed blocks stay in the heap for the next stage instead
// of going back to the kernel. A block larger than the machine could ever
// hold is refused at once, because an overcommitting kernel would grant it
// and then kill the process on first touch. Elsewhere these are no-ops and
// the ceiling is the address space.
#pragma once

#include <cstddef>
#include <cstdint>

// The most memory this machine could ever give one block: its RAM and swap.
size_t memory_ceiling();

// The memory this machine can give without swapping now: the kernel's
// MemAvailable, or free and buffer memory where that is not reported. The
// address space where neither can be read.
uint64_t memory_available();

// Maps every page of a fresh block of at least a megabyte before it is
// written. Does nothing where the kernel cannot.
void populate_block(uint8_t* block, size_t bytes);

// Keeps every block in the heap, and the heap's pages, for the run: the
// pages of the picture, once released, then hold the stages that follow.
// Call once, first thing in main.
void keep_heap_pages();
