// What the hardware implementation tells a companion that drives the port, beyond the seam.
#pragma once

// Where the adapter's lines are reached, once the port is acquired, in the operator's words.
struct PortWiring {
    const char* port;      // "/dev/parport0", "the I/O base 0x378", "/dev/gpiochip0"
    const char* place[5];  // enable, clock, reset, data, return line: "pin 2", "line 17"
    const char* wires;     // the five lines together: "pins 2, 3, 4, 6 and 13"
    const char* ground;    // where to measure against: "ground, pins 18 to 25"
    bool on_gpio;          // a GPIO chip; else a parallel port, whose adapter holds the pull-up
    bool chip_pull_up;     // on a GPIO chip: the chip gave the return line its pull-up
};
const PortWiring* port_wiring();
