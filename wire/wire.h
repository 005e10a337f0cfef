// The facts of the wire that the tool, its port drivers and the companions share: the lines of
// the data register and the status bit, the values the tool writes on them, and the device's
// geometry. Constants only, and no include, so that any folder may use them; the simulator
// keeps copies of its own, since it is the independent side that the tool is held against.
#pragma once

// Data register lines.
constexpr unsigned char LINE_ENABLE = 0x01;  // pin 2: high while the device is in use
constexpr unsigned char LINE_CLOCK = 0x02;   // pin 3: one high phase per bit
constexpr unsigned char LINE_RESET = 0x04;   // pin 4: high only during the reset pulse
constexpr unsigned char LINE_DATA = 0x10;    // pin 6: the bit sent; high when idle
// Status register bit 4, pin 13: a bit from the device, and ready when low.
constexpr unsigned char STATUS_RETURN = 0x10;

// The two values that begin and end the use of the device: every line at rest, and enable
// raised with clock, data and reset low.
constexpr unsigned char LINES_AT_REST = 0x00;
constexpr unsigned char LINES_IN_USE = LINE_ENABLE;

// The values the line driver writes in between.
constexpr unsigned char LINES_ZERO_LOW = LINE_ENABLE;                           // 0x01
constexpr unsigned char LINES_ZERO_HIGH = LINE_ENABLE | LINE_CLOCK;             // 0x03
constexpr unsigned char LINES_RESET = LINE_ENABLE | LINE_RESET;                 // 0x05
constexpr unsigned char LINES_IDLE = LINE_ENABLE | LINE_DATA;                   // 0x11
constexpr unsigned char LINES_ONE_HIGH = LINE_ENABLE | LINE_CLOCK | LINE_DATA;  // 0x13

// The device: 256 blocks of 64 bytes.
constexpr unsigned BLOCK_SIZE = 64;
constexpr unsigned BLOCK_COUNT = 256;
