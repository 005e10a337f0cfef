// Reading a trace of lptprog-sim (--trace): the access lines numbered as the simulator numbers
// them, and the frames the device takes from the lines, each at the access that completed it.
// The tests find the places of a run (the erase starting, a block's load, a program step) in
// a trace of a normal run, rather than guessing access numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trace {

// The byte offset at which each access's line begins: starts[n] for access n (from 1), and
// starts[0] = 0. The trace of a run cut before access n is the first starts[n] bytes, the
// interrupt lines in front of that access included.
inline std::vector<std::size_t> access_starts(const std::string& text) {
    std::vector<std::size_t> starts = {0};
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size() - 1;
        if (text[at] != 'I') starts.push_back(at);
        at = end + 1;
    }
    starts.push_back(text.size());  // where access n + 1 would begin after the last one
    return starts;
}

inline unsigned hex_value(const std::string& text, std::size_t at) {
    return static_cast<unsigned>(std::stoul(text.substr(at, 2), nullptr, 16));
}

// A frame as the device takes it: a write pair that it keeps, the start of a command, a read
// frame, a handshake.
struct Frame {
    enum Kind { WRITE, START, READ, HANDSHAKE } kind;
    std::uint64_t access;  // the access (a data write) whose falling clock edge completed it
    unsigned space = 0;    // operation bits 00 or 10 of a write pair
    unsigned reg = 0;
    unsigned data = 0;  // the value written; the command code for START
};

// The device's framing, rebuilt from the line rules: enable high and reset low keep the
// interface running, a bit is the data line at a falling clock edge, 0 bits between frames
// are skipped, a read frame is followed by 11 bit times of the device's, and after a command
// or a handshake the device takes no bits until a status read finds it ready.
inline std::vector<Frame> frames(const std::string& text) {
    enum State { IDLE, OPERATION, OPERAND, DATA, HANDSHAKE_BITS, DEVICE_BITS, BUSY };
    std::vector<Frame> found;
    State state = IDLE;
    unsigned left = 0, shift = 0, operation = 0, reg = 0, command = 0, previous = 0;
    std::uint64_t access = 0;
    auto take = [&](unsigned bit) {
        switch (state) {
            case IDLE:
                if (bit) state = OPERATION, left = 2, shift = 0;
                return;
            case DEVICE_BITS:
                if (--left == 0) state = IDLE;
                return;
            case BUSY:
                return;
            default:
                break;
        }
        shift = shift << 1 | bit;
        if (--left != 0) return;
        if (state == OPERATION) {
            operation = shift;
            state = operation == 3 ? HANDSHAKE_BITS : OPERAND;
            left = operation == 3 ? 6 : 8;
        } else if (state == OPERAND) {
            reg = shift & 0xFF;
            if (operation == 1) {
                found.push_back({Frame::READ, access, 0, reg, 0});
                state = DEVICE_BITS, left = 11;
            } else {
                state = DATA, left = 11;
            }
        } else if (state == DATA) {
            state = IDLE;
            if ((shift & 7) != 7) return;  // not 1 1 1: the pair is dropped
            const unsigned data = (shift >> 3) & 0xFF;
            found.push_back({Frame::WRITE, access, operation, reg, data});
            if (operation == 2 && reg == 0xF0) command = data;
            if (operation == 2 && reg == 0xFF && data == 0x12 && command != 0) {
                found.push_back({Frame::START, access, 0, 0, command});
                command = 0;
                state = BUSY;
            }
        } else {  // HANDSHAKE_BITS
            state = IDLE;
            if ((shift & 0x3F) == 0x3E) {
                found.push_back({Frame::HANDSHAKE, access, 3, 0, 0});
                state = BUSY;
            }
        }
        shift = 0;
    };
    for (std::size_t at = 0, end = 0; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const char kind = text[at];
        if (kind == 'I') continue;
        ++access;
        if (kind == 'S') {
            if (state == BUSY && (hex_value(text, at + 2) & 0x10) == 0) state = IDLE;
        } else if (kind == 'W') {
            const unsigned now = hex_value(text, at + 2);
            if ((now & 0x05) != 0x01) {
                state = IDLE;
                command = 0;
            } else if ((previous & 0x05) == 0x01 && (previous & 0x02) && !(now & 0x02)) {
                take((previous & 0x10) ? 1 : 0);
            }
            previous = now;
        }
    }
    return found;
}

}  // namespace trace
