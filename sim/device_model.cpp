#include "sim/device_model.h"

namespace sim {

void DeviceModel::set_absent(bool absent) {
    if (absent) {
        state_ = ABSENT;
        return_line_ = STATUS_RETURN;
    } else if (state_ == ABSENT) {
        state_ = IDLE;
        return_line_ = ready_level();
    }
}

// The device owns 11 bit times after a read frame. The first is the host's 1 bit; on the rising
// edges of the next eight it drives the register's bits, most significant first, so that each
// is on the line when the host samples after the following fall.
void DeviceModel::rising_edge_in_read() {
    // left_ counts the falls still to come: 11 at the first bit time's rise, 10 at the second.
    if (left_ >= 3 && left_ <= 10) {
        return_line_ = (read_value_ >> (left_ - 3)) & 1 ? STATUS_RETURN : 0;
    } else if (left_ == 2) {
        return_line_ = ready_level();
    }
}

// A field of a frame has all its bits: move on to the next field, or act on the whole frame.
bool DeviceModel::field_complete() {
    switch (state_) {
        case COMMAND:
            op_ = shift_ & 3;
            shift_ = 0;
            if (op_ == OP_HANDSHAKE) {
                state_ = HANDSHAKE;
                left_ = 6;
            } else {
                state_ = OPERAND;
                left_ = 8;
            }
            return false;
        case OPERAND:
            operand_ = static_cast<std::uint8_t>(shift_);
            shift_ = 0;
            if (op_ == OP_READ) {
                read_value_ = register_value(operand_);
                event_ = {Event::READ, op_, operand_, read_value_};
                state_ = READING;
                left_ = 11;
                return true;
            }
            state_ = DATA;
            left_ = 11;
            return false;
        case DATA: {
            std::uint8_t data = static_cast<std::uint8_t>(shift_ >> 3);
            std::uint8_t stop = shift_ & 7;
            state_ = IDLE;
            event_ = {stop == 7 ? Event::WRITE : Event::DROPPED, op_, operand_, data, stop};
            if (stop == 7) write_register();
            return true;
        }
        case HANDSHAKE: {
            std::uint8_t bits = shift_ & 0x3F;
            state_ = IDLE;
            if (bits == HANDSHAKE_BITS) {
                event_ = {Event::HANDSHAKE, OP_HANDSHAKE, 0, bits};
                start_busy();
            } else {
                event_ = {Event::BAD_HANDSHAKE, OP_HANDSHAKE, 0, bits};
            }
            return true;
        }
        default:
            return false;
    }
}

// Writes to registers that the device does not know are taken and ignored.
void DeviceModel::write_register() {
    std::uint8_t reg = event_.operand;
    std::uint8_t data = event_.data;
    if (event_.op == OP_WRITE_A) {
        if (reg == REG_BLOCK) {
            block_ = data;
        } else if (is_page_register(reg)) {
            page_[reg & 0x3F] = data;
            page_stuck_mask_ &= ~(std::uint64_t{1} << (reg & 0x3F));
        } else if (reg == REG_KEY_1) {
            key_1_ = data;
        } else if (reg == REG_KEY_2) {
            key_2_ = data;
        }
    } else if (reg == REG_COMMAND) {
        command_ = data;
    } else if (reg == REG_START && data == START && command_ != 0) {
        start_command();
    }
}

// A command takes effect on memory as it starts; the busy period only follows it.
void DeviceModel::start_command() {
    std::uint8_t code = command_;
    command_ = 0;
    event_.started = code;
    event_.key_1 = key_1_;
    event_.key_2 = key_2_;
    bool unlocked = key_1_ == KEY_1 && key_2_ == KEY_2;
    std::uint8_t* block = &memory_[std::size_t{block_} * PAGE_SIZE];
    switch (code) {
        case CMD_START_UP:
            started_ = true;
            break;
        case CMD_ERASE:
            if (unlocked) memory_.fill(0xFF);
            break;
        case CMD_PROGRAM:
            // Programming only clears bits.
            if (unlocked) {
                for (std::size_t i = 0; i < PAGE_SIZE; ++i) block[i] &= page_[i];
            }
            break;
        case CMD_READ_BLOCK: {
            page_stuck_mask_ = 0;
            std::uint16_t first = static_cast<std::uint16_t>(block_ * PAGE_SIZE);
            for (std::size_t i = 0; i < PAGE_SIZE; ++i) page_[i] = block[i];
            for (auto it = stuck_.lower_bound(first);
                 it != stuck_.end() && it->first < first + PAGE_SIZE; ++it) {
                std::size_t i = it->first - first;
                page_stuck_mask_ |= std::uint64_t{1} << i;
                page_stuck_[i] = it->second;
            }
            break;
        }
        default:  // set-up, and codes the device does not know: only the busy period
            break;
    }
    // The key opens one erase or program only.
    if (code == CMD_ERASE || code == CMD_PROGRAM) key_1_ = key_2_ = 0;
    start_busy();
}

void DeviceModel::start_busy() {
    ++busy_periods_;
    return_line_ = STATUS_RETURN;
    if (hang_at_ != 0 && busy_periods_ >= hang_at_) {
        state_ = HUNG;
        return;
    }
    state_ = BUSY;
    left_ = busy_pulses_;
}

// Enable low or reset high: the interface starts over. Memory keeps what the commands did, the
// device stays started, a hung device stays hung.
void DeviceModel::restart() {
    if (state_ == ABSENT || state_ == HUNG) return;
    state_ = IDLE;
    return_line_ = ready_level();
    block_ = 0;
    command_ = 0;
    key_1_ = key_2_ = 0;
    page_.fill(0xFF);
    page_stuck_mask_ = 0;
}

// A register the device does not know leaves the return line at its ready level.
std::uint8_t DeviceModel::register_value(std::uint8_t reg) const {
    if (reg == REG_ID_HIGH) return static_cast<std::uint8_t>(id_ >> 8);
    if (reg == REG_ID_LOW) return static_cast<std::uint8_t>(id_);
    if (is_page_register(reg)) {
        std::size_t i = reg & 0x3F;
        return (page_stuck_mask_ >> i) & 1 ? page_stuck_[i] : page_[i];
    }
    return ready_level() ? 0xFF : 0x00;
}

}  // namespace sim
