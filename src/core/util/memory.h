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

// The memory this process's own limits still leave it: the least of its
// address-space limit (RLIMIT_AS) less what it maps already, and of every
// limit of its control group (cgroup v2's memory.max, v1's
// memory.limit_in_bytes) less what the group holds beside reclaimable
// file pages. PTRDIFF_MAX where none is set or none can be read. A block
// beyond it would fail to map, or, under a control group, map and then
// have the process killed when its pages are touched.
uint64_t memory_within_limits();

// The memory this process can take now: the lesser of memory_available()
// and memory_within_limits().
uint64_t memory_obtainable();

// Whether a block of bytes can be had within the process's limits: no
// more than memory_within_limits() leaves, beside the free memory the heap
// already holds, which a block takes first. Blocks below a megabyte are
// always granted; reading the limits costs more than they do.
bool within_limits(size_t bytes);

// Maps every page of a fresh block of at least a megabyte before it is
// written. Does nothing where the kernel cannot.
void populate_block(uint8_t* block, size_t bytes);

// populate_block on up to workers threads side by side, each a share of
// the bytes: the kernel clears each fresh page as it maps it, which on
// one thread costs about what the writes that fill the block do.
void populate_block_on(uint8_t* block, size_t bytes, int32_t workers);

// Keeps every block in the heap, and the heap's pages, for the run: the
// pages of the picture, once released, then hold the stages that follow.
// One heap serves every thread: glibc's heap of a thread of its own
// reserves 64 MiB of address space, which under a limit of the address
// space (ulimit -v) a run of a thread per processor cannot spare, and
// which, once reserved, is never given back. Call once, first thing in
// main.
void keep_heap_pages();

// The part of keep_heap_pages that a process running many threads of its
// own can take at any time: blocks freed stay in the heap with their pages,
// so that the next large block is not faulted in, page by page, anew.
// Processes faulting pages in side by side wait on each other in the
// kernel. The heaps of threads stay as they are.
void keep_freed_pages();
