// The I/O regions that the kernel has given to drivers (/proc/ioports), so that direct I/O never
// pokes the registers of another device: a mistyped base can reach the interrupt controller,
// the keyboard or the clock.
#pragma once

#include <cstdint>

// The first region in the kernel's list that a driver other than the parallel port's holds and
// that overlaps the count addresses from base on, as "0060-0060 belongs to keyboard"; null when
// none does, and when the list cannot be read. Read it while the privileges last: an
// unprivileged reader sees every region as 0000-0000.
const char* io_region_of_another_driver(std::uint16_t base, unsigned count);
