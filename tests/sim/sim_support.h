// Helpers of the simulator's tests: frames written as the device's notation, decoded events as
// text, children that must end the process.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/state.h"
#include "device/device.h"
#include "link/link.h"
#include "platform/platform.h"
#include "sim/sim.h"
#include "tests/support/port_log.h"
#include "tests/support/run.h"
#include "tests/support/tables.h"

namespace sim_test {

inline std::string hex2(unsigned value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

inline std::string bits_of(unsigned value, int width) {
    std::string text;
    for (int i = width - 1; i >= 0; --i) text += (value >> i) & 1 ? '1' : '0';
    return text;
}

// A write pair: operation bits ("00" or "10"), register, data byte, stop bits.
inline std::string pair(const char* op, unsigned reg, unsigned data, const char* stop = "111") {
    std::string text = "1";
    text += op;
    text += bits_of(reg, 8) + " " + bits_of(data, 8) + stop + " ";
    return text;
}
inline std::string read_frame(unsigned reg) {
    std::string text = "101";
    text += bits_of(reg, 8) + " ";
    return text;
}

inline void send_text(const std::string& text) {
    const std::vector<std::uint8_t> bits = tables::bits(text);
    send_bits(bits.data(), static_cast<std::uint16_t>(bits.size()));
}

// What every command of the tool does first, with the tool's own device commands: the lines
// opened, start-up, set-up and the identifier; it stops where a start-up or set-up fails.
inline std::uint16_t start_device() {
    port_write_data(LINES_IN_USE);
    device_init();
    if (error_code != 0) return 0;
    device_setup();
    if (error_code != 0) return 0;
    return device_read_id();
}

// The data writes of one bit: the level put on the data line with the rising clock, the level
// in the write that lowers the clock, then the idle writes. The line driver's bits hold one
// level through both.
inline port_log::Log bit_writes(bool rising, bool falling) {
    const std::uint8_t high = rising ? 0x13 : 0x03, low = falling ? 0x11 : 0x01;
    return port_log::writes({high, high, low, low, 0x11, 0x11});
}
// The writes of text's bits (the device's notation, blanks ignored) as the line driver's
// send_bit makes them; with a second text, each bit's level as the clock falls comes from it.
inline port_log::Log clocked(const std::string& rising, const std::string& falling) {
    const std::vector<std::uint8_t> up = tables::bits(rising), down = tables::bits(falling);
    port_log::Log log;
    for (std::size_t i = 0; i < up.size() && i < down.size(); ++i) {
        const port_log::Log bit = bit_writes(up[i] != 0, down[i] != 0);
        log.insert(log.end(), bit.begin(), bit.end());
    }
    return log;
}
inline port_log::Log clocked(const std::string& text) {
    return clocked(text, text);
}
// Hands each access of a log to the_port, as the tool would make it.
inline void play(const port_log::Log& log) {
    for (const sim::Access& a : log) {
        if (a.kind == 'W') sim::the_port.write_data(a.value);
        if (a.kind == 'D') sim::the_port.read_data();
        if (a.kind == 'S') sim::the_port.read_status();
    }
}

// A read as the tool makes one: the frame, the host's 1 bit, eight bits in, the last bit time.
inline std::uint8_t read_register(unsigned reg) {
    send_text(read_frame(reg));
    send_one();
    std::uint8_t value = receive_bits(8);
    send_one();
    return value;
}

// The device's notation: "10 F7 00", "00 FA 01 dropped 000", "10 FF 12 starts 09",
// "read F8 = A5", "handshake", "handshake? 111100".
inline std::string describe(const sim::Event& e) {
    char text[64];
    switch (e.kind) {
        case sim::Event::WRITE:
            std::snprintf(text, sizeof text, "%s %02X %02X", bits_of(e.op, 2).c_str(), e.operand,
                          e.data);
            if (e.started == 0) return text;
            return text + std::string(" starts ") + hex2(e.started);
        case sim::Event::DROPPED:
            std::snprintf(text, sizeof text, "%s %02X %02X dropped %s", bits_of(e.op, 2).c_str(),
                          e.operand, e.data, bits_of(e.stop, 3).c_str());
            return text;
        case sim::Event::READ:
            std::snprintf(text, sizeof text, "read %02X = %02X", e.operand, e.data);
            return text;
        case sim::Event::HANDSHAKE:
            return "handshake";
        case sim::Event::BAD_HANDSHAKE:
            return "handshake? " + bits_of(e.data, 6);
    }
    return "?";
}

inline std::vector<std::string> describe(const std::vector<sim::Event>& events) {
    std::vector<std::string> out;
    for (const sim::Event& e : events) out.push_back(describe(e));
    return out;
}

// A fresh device on the_port with its decoded frames recorded.
class Device : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::the_port.reset();
        sim::the_port.record_events(&events);
        error_code = 0;
    }
    void TearDown() override { sim::the_port.reset(); }
    sim::DeviceModel& model() { return sim::the_port.model(); }
    // The frames decoded since the last call.
    std::vector<std::string> taken() {
        std::vector<std::string> out = describe(events);
        events.clear();
        return out;
    }
    std::vector<sim::Event> events;
};

using ChildResult = run::Result;

// Runs body in a forked child with a fresh port and error state; the child exits with what
// body returns, unless body ends the process itself.
inline ChildResult in_child(const std::function<int()>& body, const run::Options& options = {}) {
    return run::in_child(
        [&] {
            sim::the_port.reset();
            error_code = 0;
            return body();
        },
        options);
}

}  // namespace sim_test
