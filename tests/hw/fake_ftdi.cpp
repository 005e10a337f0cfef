// libftdi without a USB bus: loaded with LD_PRELOAD in front of the real libftdi1, it answers
// the calls of the FTDI driver with chips of its own, whose data bits are wired to one
// simulated adapter and device. Each chip interface in synchronous bit-bang is modelled with
// its two FIFOs: the host's writes go into the transmit FIFO while it has room; the chip takes
// one byte a tick from it, puts it on the bits and reads the bits back into the receive FIFO,
// but only while that FIFO has room, so a host that does not read stalls the chip and then its
// own writes; the host's reads empty the receive FIFO. A wait for a transfer that can never
// end is a stall, answered as libusb answers a timeout.
//
// Nothing moves between calls: the chip runs while the host waits in ftdi_transfer_data_done.
// A read that ends with the chip run dry waited for the chip's latency timer to send a short
// packet: that is a round trip. Transfers, their sizes, round trips and stalls are counted.
//
// The faults of real USB are placed at a byte of the stream, counted from 1 as the accesses of
// lptprog-sim's trace are (every byte on the bits is one): the transfer that carries that byte
// ends just before it. libftdi gives no text for any of them: a transfer that ends short
// returns the bytes it moved, one that ends with a bad status (a timeout, an error) returns -1.
//   short-read    the read ends with fewer bytes than asked; the rest stays in the chip
//   timeout-read, error-read   the read ends with that status; the chip goes on
//   short-write   the write ends with fewer bytes than asked; the rest never reaches the chip,
//                 and the writes after it go out as usual
//   timeout-write, error-write the write ends with that status, and the chip takes nothing more:
//                 every write after it ends with an error
//   silent        the chip stops answering before putting that byte on its bits: every transfer
//                 still under way, and every one after, times out
// Once a fault has struck, a transfer that can never end times out; before, it is a stall.
//
// The case is chosen through the environment; everything is optional:
//   LPT_FAKE_FTDI_CHIPS     the chips on the bus, ";" between them: KIND[:SERIAL][@VID:PID],
//                           KIND 232h, 2232h or 232r, the IDs FTDI's own unless given
//   LPT_FAKE_FTDI_WIRING    the bits of the adapter's enable, clock, reset, data and return
//                           line (default 0,1,2,4,3)
//   LPT_FAKE_FTDI_OPEN      libftdi's code for an open that fails (-4: no right to the device)
//   LPT_FAKE_FTDI_UNPLUG_AT the chip is gone from this transfer on (counted from 1)
//   LPT_FAKE_FTDI_FAULT     KIND@BYTE, one of the faults above ("short-read@5000")
//   LPT_FAKE_FTDI_STATS     where the counts are written when the process ends
//   LPT_FAKE_DIR            where each interface's lock file lives (an interface is in use
//                           while another process holds its lock); unset: never in use
//   LPT_FAKE_IMAGE, LPT_FAKE_IMAGE_OUT, LPT_FAKE_ID, LPT_FAKE_SIM_OPTIONS, LPT_FAKE_TRACE,
//   LPT_FAKE_LOG
//                           as for the faked ports: the device, its trace (every byte on the
//                           bits is a data write there) and one line per call
//   LPT_FAKE_SECURE         getauxval(AT_SECURE) says 1, as in a setuid or setgid run
// Real-time scheduling and the memory lock succeed without taking effect.
#include <dlfcn.h>
#include <fcntl.h>
#include <ftdi.h>
#include <pthread.h>
#include <sched.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "tests/hw/fake_device.h"

#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::uint16_t FTDI_VENDOR = 0x0403;
// The data register's enable, clock, reset and data bits, in the order of the wiring.
constexpr std::uint8_t WIRED_BITS[4] = {0x01, 0x02, 0x04, 0x10};
// libftdi's chunk, past which it splits a write into transfers of its own.
constexpr int DEFAULT_CHUNK = 4096;

struct Kind {
    const char* name;
    ftdi_chip_type type;
    std::uint16_t product;
    unsigned interfaces;
    std::size_t transmit_fifo;
    std::size_t receive_fifo;
    unsigned largest_generator;  // the baud generator's fastest rate
};
// The FIFOs of one interface, from the chips' data sheets.
const Kind KINDS[] = {
    {"232h", TYPE_232H, 0x6014, 1, 1024, 1024, 12000000},
    {"2232h", TYPE_2232H, 0x6010, 2, 4096, 4096, 12000000},
    {"232r", TYPE_R, 0x6001, 1, 128, 256, 3000000},
};

struct Chip {
    const Kind* kind;
    std::string serial;
    std::uint16_t vendor;
    std::uint16_t product;
};

std::vector<Chip> chips_in(const char* text) {
    std::vector<Chip> chips;
    std::string all = text != nullptr ? text : "";
    for (std::size_t from = 0; from < all.size();) {
        std::size_t end = all.find(';', from);
        if (end == std::string::npos) end = all.size();
        std::string entry = all.substr(from, end - from);
        from = end + 1;
        Chip chip{nullptr, "", FTDI_VENDOR, 0};
        if (std::size_t at = entry.find('@'); at != std::string::npos) {
            chip.vendor =
                static_cast<std::uint16_t>(std::stoul(entry.substr(at + 1, 4), nullptr, 16));
            chip.product =
                static_cast<std::uint16_t>(std::stoul(entry.substr(at + 6, 4), nullptr, 16));
            entry.resize(at);
        }
        std::string name = entry.substr(0, entry.find(':'));
        if (std::size_t colon = entry.find(':'); colon != std::string::npos)
            chip.serial = entry.substr(colon + 1);
        for (const Kind& kind : KINDS) {
            if (name == kind.name) chip.kind = &kind;
        }
        if (chip.kind == nullptr) continue;
        if (chip.product == 0) chip.product = chip.kind->product;
        chips.push_back(chip);
    }
    return chips;
}

using fake_device::number;
using fake_device::numbers_in;

enum class Fault {
    NONE,
    SHORT_READ,
    TIMEOUT_READ,
    ERROR_READ,
    SHORT_WRITE,
    TIMEOUT_WRITE,
    ERROR_WRITE,
    SILENT
};
struct FaultName {
    const char* name;
    Fault fault;
};
const FaultName FAULTS[] = {
    {"short-read", Fault::SHORT_READ},
    {"timeout-read", Fault::TIMEOUT_READ},
    {"error-read", Fault::ERROR_READ},
    {"short-write", Fault::SHORT_WRITE},
    {"timeout-write", Fault::TIMEOUT_WRITE},
    {"error-write", Fault::ERROR_WRITE},
    {"silent", Fault::SILENT},
};

// How a transfer ends: with all its bytes, with fewer, or with a bad status.
enum class Ending { WHOLE, SHORT, FAILED };
// ftdi_transfer_control's completed, as this fake sets it for a transfer that failed.
constexpr int COMPLETED_FAILED = -1;

// A transfer under way: the caller's buffer, which libftdi uses in place until it is done.
struct Transfer {
    bool write;
    unsigned char* buf;
    std::size_t size;
    std::size_t done = 0;
    ftdi_transfer_control* control;
    std::size_t limit = size;  // where it ends: its size, or the byte before a fault
    Ending ending = Ending::WHOLE;
};

class Bus {
  public:
    Bus() {
        chips_ = chips_in(std::getenv("LPT_FAKE_FTDI_CHIPS"));
        const char* wiring = std::getenv("LPT_FAKE_FTDI_WIRING");
        wiring_ = numbers_in(wiring != nullptr ? wiring : "0,1,2,4,3");
        open_error_ = number("LPT_FAKE_FTDI_OPEN", 0);
        unplug_at_ = static_cast<std::uint64_t>(number("LPT_FAKE_FTDI_UNPLUG_AT", 0));
        if (const char* fault = std::getenv("LPT_FAKE_FTDI_FAULT")) set_fault(fault);
        if (const char* path = std::getenv("LPT_FAKE_LOG"))
            log_fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    }

    ~Bus() {
        if (const char* path = std::getenv("LPT_FAKE_FTDI_STATS")) {
            std::ofstream stats(path);
            stats << "write transfers " << writes_ << "\nread transfers " << reads_
                  << "\nbytes written " << bytes_written_ << "\nbytes read " << bytes_read_
                  << "\nlargest write " << largest_write_ << "\nlargest read " << largest_read_
                  << "\nround trips " << round_trips_ << "\nstalls " << stalls_ << "\nviolations "
                  << violations_ << "\n";
        }
        if (log_fd_ != -1) ::close(log_fd_);
    }

    // ---- finding and opening --------------------------------------------------------------

    int find_all(ftdi_device_list** list, int vendor, int product) {
        log("ftdi_usb_find_all " + hex4(vendor) + ":" + hex4(product));
        *list = nullptr;
        ftdi_device_list** tail = list;
        int found = 0;
        for (Chip& chip : chips_) {
            const bool default_ids = vendor == 0 && product == 0 && chip.vendor == FTDI_VENDOR;
            if (!default_ids && (chip.vendor != vendor || chip.product != product)) continue;
            *tail = new ftdi_device_list{nullptr, reinterpret_cast<libusb_device*>(&chip)};
            tail = &(*tail)->next;
            ++found;
        }
        return found;
    }

    static Chip* chip_of(libusb_device* dev) { return reinterpret_cast<Chip*>(dev); }

    int open(ftdi_context* ftdi, libusb_device* dev) {
        Chip* chip = chip_of(dev);
        const char interface = static_cast<char>('A' + ftdi->interface);
        std::string line = "ftdi_usb_open_dev " + std::string(chip->kind->name) + " " +
                           chip->serial + " " + interface;
        if (open_error_ != 0) return fail(ftdi, line, open_error_, "libusb_open() failed");
        if (static_cast<unsigned>(ftdi->interface) >= chip->kind->interfaces ||
            !lock(*chip, interface))
            return fail(ftdi, line, -5,
                        "unable to claim usb device. Make sure the default FTDI driver is not "
                        "in use");
        log(line);
        ftdi->type = chip->kind->type;
        ftdi->usb_dev = reinterpret_cast<libusb_device_handle*>(chip);
        open_ = chip;
        return 0;
    }

    void close(ftdi_context* ftdi) {
        if (ftdi->usb_dev == nullptr) return;
        log("ftdi_usb_close");
        if (lock_fd_ != -1) ::close(lock_fd_);
        lock_fd_ = -1;
        ftdi->usb_dev = nullptr;
        open_ = nullptr;
    }

    int bitmode(ftdi_context* ftdi, unsigned char mask, unsigned char mode) {
        log("ftdi_set_bitmode " + hex2(mask) + (mode == BITMODE_SYNCBB ? " SYNCBB" : " other"));
        if (mode != BITMODE_SYNCBB) ++violations_;
        outputs_ = mask;
        ftdi->bitbang_enabled = 1;
        return 0;
    }

    int baudrate(ftdi_context* ftdi, int rate) {
        std::string line = "ftdi_set_baudrate " + std::to_string(rate);
        // libftdi asks the generator for four times the rate in bit-bang.
        if (rate <= 0 || static_cast<unsigned>(rate) * 4 > open_->kind->largest_generator)
            return fail(ftdi, line, -1, "Unsupported baudrate");
        log(line);
        ftdi->baudrate = rate;
        return 0;
    }

    int chunk(int size) {
        log("ftdi_write_data_set_chunksize " + std::to_string(size));
        chunk_ = size;
        return 0;
    }

    void note(const std::string& line) { log(line); }

    // ---- the transfers --------------------------------------------------------------------

    ftdi_transfer_control* submit(ftdi_context* ftdi, bool write, unsigned char* buf, int size) {
        ++transfers_;
        if (unplug_at_ != 0 && transfers_ >= unplug_at_) {
            gone_ = true;
            if (transfers_ == unplug_at_)
                log("unplugged at transfer " + std::to_string(transfers_));
            ftdi->error_str =
                "libusb_submit_transfer: No such device (it may have been disconnected)";
            return nullptr;
        }
        const std::size_t bytes = static_cast<std::size_t>(size);
        if (write) {
            ++writes_;
            bytes_written_ += bytes;
            largest_write_ = std::max(largest_write_, bytes);
            // libftdi would split it, and a later part could pass the next transfer.
            if (size > chunk_) violation("a write of " + std::to_string(size) + " bytes");
        } else {
            ++reads_;
            bytes_read_ += bytes;
            largest_read_ = std::max(largest_read_, bytes);
            for (const Transfer& t : under_way_) {
                if (!t.write) violation("a second read under way");
            }
        }
        auto* control = new ftdi_transfer_control{};
        control->ftdi = ftdi;
        control->buf = buf;
        control->size = size;
        under_way_.push_back({write, buf, bytes, 0, control});
        return control;
    }

    // Runs the chip until the transfer is done; a transfer that can never end is a stall, or
    // once a fault has struck, a timeout.
    int done(ftdi_transfer_control* control) {
        int result = -1;
        const Transfer* asked = find(control);
        const bool write = asked != nullptr && asked->write;
        for (;;) {
            Transfer* t = find(control);
            if (t == nullptr) {
                result = control->completed == COMPLETED_FAILED ? -1 : control->offset;
                break;
            }
            if (gone_) {
                control->ftdi->error_str = "libusb: No such device (it may have been disconnected)";
                forget(control);
                break;
            }
            if (!step()) {
                if (fault_struck_) {
                    forget(control);
                    break;
                }
                ++stalls_;
                log("stall: the chip waits for a read");
                control->ftdi->error_str = "usb bulk transfer timed out";
                forget(control);
                break;
            }
        }
        // What the driver was told of a transfer that did not end whole.
        if (result != control->size) {
            log(std::string("done: ") + (write ? "write" : "read") + " of " +
                std::to_string(control->size) +
                " bytes: " + (result < 0 ? "failed" : std::to_string(result)));
        }
        delete control;
        // A run that a signal ends leaves no destructor to write the trace: it is kept up to
        // date with every transfer.
        device_.keep_trace();
        return result;
    }

  private:
    void set_fault(const char* text) {
        const std::string all = text;
        const std::size_t at = all.find('@');
        for (const FaultName& f : FAULTS) {
            if (all.compare(0, at, f.name) == 0 && at != std::string::npos) {
                fault_ = f.fault;
                fault_at_ = std::strtoull(all.c_str() + at + 1, nullptr, 10);
            }
        }
        if (fault_ == Fault::NONE || fault_at_ == 0) {
            std::fprintf(stderr, "LPT_FAKE_FTDI_FAULT=%s: expected KIND@BYTE\n", text);
            _exit(125);
        }
    }

    bool read_fault() const {
        return fault_ == Fault::SHORT_READ || fault_ == Fault::TIMEOUT_READ ||
               fault_ == Fault::ERROR_READ;
    }
    bool write_fault() const {
        return fault_ == Fault::SHORT_WRITE || fault_ == Fault::TIMEOUT_WRITE ||
               fault_ == Fault::ERROR_WRITE;
    }

    // The fault strikes: the transfer ends where it is, before the fault's byte.
    void strike(Transfer& t) {
        fault_struck_ = true;
        t.limit = t.done;
        const bool whole_status = fault_ == Fault::SHORT_READ || fault_ == Fault::SHORT_WRITE;
        t.ending = whole_status ? Ending::SHORT : Ending::FAILED;
        if (write_fault() && !whole_status) out_stopped_ = true;
        for (const FaultName& f : FAULTS) {
            if (f.fault == fault_)
                log(std::string("fault: ") + f.name + " at byte " + std::to_string(fault_at_) +
                    ", a " + (t.write ? "write" : "read") + " of " + std::to_string(t.size) +
                    " bytes ending after " + std::to_string(t.done));
        }
    }

    Transfer* find(ftdi_transfer_control* control) {
        for (Transfer& t : under_way_) {
            if (t.control == control) return &t;
        }
        return nullptr;
    }
    void forget(ftdi_transfer_control* control) {
        for (auto t = under_way_.begin(); t != under_way_.end(); ++t) {
            if (t->control == control) {
                under_way_.erase(t);
                return;
            }
        }
    }

    // One move of the bus and the chip; false when nothing could move.
    bool step() {
        if (chip_silent_) return false;
        bool moved = false;
        // The host's writes, in order, into the transmit FIFO while it has room.
        for (Transfer& t : under_way_) {
            if (!t.write || out_stopped_) continue;
            while (t.done < t.limit && transmit_.size() < open_->kind->transmit_fifo) {
                if (write_fault() && !fault_struck_ && accepted_ + 1 == fault_at_) {
                    strike(t);
                    break;
                }
                transmit_.push_back(t.buf[t.done++]);
                ++accepted_;
                moved = true;
            }
            if (t.done < t.size) break;
        }
        // The chip, one byte a tick, while the receive FIFO has room.
        while (!transmit_.empty() && receive_.size() < open_->kind->receive_fifo) {
            if (fault_ == Fault::SILENT && clocked_ + 1 == fault_at_) {
                fault_struck_ = chip_silent_ = true;
                log("fault: silent at byte " + std::to_string(fault_at_));
                return false;
            }
            receive_.push_back(tick(transmit_.front()));
            transmit_.pop_front();
            ++clocked_;
            moved = true;
        }
        // The read under way takes what the receive FIFO holds.
        for (Transfer& t : under_way_) {
            if (t.write) continue;
            while (t.done < t.limit && !receive_.empty()) {
                if (read_fault() && !fault_struck_ && received_ + 1 == fault_at_) {
                    strike(t);
                    break;
                }
                t.buf[t.done++] = receive_.front();
                receive_.pop_front();
                ++received_;
                moved = true;
            }
            break;
        }
        // Finished transfers leave, and so does every write once the chip takes no more; a read
        // that leaves the chip with nothing more to do ended on a short packet, sent when the
        // latency timer ran out.
        for (auto t = under_way_.begin(); t != under_way_.end();) {
            const bool refused = t->write && out_stopped_ && t->done < t->limit;
            if (t->done < t->limit && !refused) {
                ++t;
                continue;
            }
            if (!t->write && t->ending == Ending::WHOLE && chip_run_dry()) ++round_trips_;
            t->control->completed = t->ending == Ending::FAILED || refused ? COMPLETED_FAILED : 1;
            t->control->offset = static_cast<int>(t->done);
            t = under_way_.erase(t);
            moved = true;
        }
        return moved;
    }

    bool chip_run_dry() const {
        if (!transmit_.empty() || !receive_.empty()) return false;
        for (const Transfer& t : under_way_) {
            if (t.write && t.done < t.size) return false;
        }
        return true;
    }

    // A byte on the bits: the adapter's lines as the wiring takes them, and the bits read back,
    // the return line as the device drives it and every other input pulled up.
    unsigned char tick(unsigned char pins) {
        std::uint8_t value = 0;
        for (unsigned i = 0; i < 4; ++i) {
            if (pins >> wiring_[i] & 1) value |= WIRED_BITS[i];
        }
        port_.write_data(value);
        const bool high = port_.model().return_line() != 0;
        unsigned char back = static_cast<unsigned char>((pins & outputs_) | ~outputs_);
        if (!high) back = static_cast<unsigned char>(back & ~(1u << wiring_[4]));
        return back;
    }

    bool lock(const Chip& chip, char interface) {
        const char* dir = std::getenv("LPT_FAKE_DIR");
        if (dir == nullptr) return true;
        std::string path = std::string(dir) + "/ftdi-" + chip.kind->name + "-" + chip.serial + "-" +
                           interface + ".lock";
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd == -1) return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        lock_fd_ = fd;
        return true;
    }

    int fail(ftdi_context* ftdi, const std::string& line, int code, const char* text) {
        log(line + ": " + std::to_string(code));
        ftdi->error_str = text;
        return code;
    }
    void violation(const std::string& what) {
        ++violations_;
        log("violation: " + what);
    }
    void log(const std::string& line) {
        if (log_fd_ == -1) return;
        std::string text = line + "\n";
        if (write(log_fd_, text.data(), text.size()) < 0) {
        }
    }
    static std::string hex4(int value) {
        char text[8];
        std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value) & 0xFFFF);
        return text;
    }
    static std::string hex2(unsigned value) {
        char text[4];
        std::snprintf(text, sizeof text, "%02x", value & 0xFF);
        return text;
    }

    std::vector<Chip> chips_;
    std::vector<unsigned> wiring_;
    int open_error_ = 0;
    std::uint64_t unplug_at_ = 0;
    Chip* open_ = nullptr;
    int lock_fd_ = -1;
    int log_fd_ = -1;
    int chunk_ = DEFAULT_CHUNK;
    unsigned char outputs_ = 0;
    bool gone_ = false;
    Fault fault_ = Fault::NONE;
    std::uint64_t fault_at_ = 0;
    bool fault_struck_ = false;
    bool out_stopped_ = false;  // the chip takes no more writes
    bool chip_silent_ = false;  // the chip answers nothing
    // Bytes taken from the host's writes, put on the bits, and handed to the host's reads.
    std::uint64_t accepted_ = 0, clocked_ = 0, received_ = 0;

    std::deque<Transfer> under_way_;
    std::deque<unsigned char> transmit_;
    std::deque<unsigned char> receive_;

    std::uint64_t transfers_ = 0, writes_ = 0, reads_ = 0, round_trips_ = 0, stalls_ = 0,
                  violations_ = 0;
    std::uint64_t bytes_written_ = 0, bytes_read_ = 0;
    std::size_t largest_write_ = 0, largest_read_ = 0;

    fake_device::Device device_;
    sim::SimPort& port_ = device_.port();
};

// Made when the library is loaded and gone at the very end of the process, after the tool's
// exit has given the chip back.
Bus* bus = nullptr;
struct Holder {
    Bus instance;
    Holder() { bus = &instance; }
    ~Holder() { bus = nullptr; }
} holder;

}  // namespace

// ---- libftdi, as far as the driver uses it ------------------------------------------------

EXPORTED ftdi_context* ftdi_new(void) {
    auto* ftdi = new ftdi_context{};
    ftdi->interface = 0;
    ftdi->index = INTERFACE_A;
    ftdi->writebuffer_chunksize = DEFAULT_CHUNK;
    ftdi->error_str = "";
    return ftdi;
}

EXPORTED void ftdi_free(ftdi_context* ftdi) {
    if (ftdi == nullptr) return;
    if (bus != nullptr) bus->close(ftdi);
    delete ftdi;
}

EXPORTED int ftdi_set_interface(ftdi_context* ftdi, enum ftdi_interface interface) {
    if (ftdi->usb_dev != nullptr) return -3;
    ftdi->interface = interface == INTERFACE_B ? 1 : 0;
    ftdi->index = interface == INTERFACE_B ? INTERFACE_B : INTERFACE_A;
    return 0;
}

EXPORTED int ftdi_usb_find_all(ftdi_context*, ftdi_device_list** devlist, int vendor, int product) {
    return bus->find_all(devlist, vendor, product);
}

EXPORTED void ftdi_list_free(ftdi_device_list** devlist) {
    for (ftdi_device_list* d = *devlist; d != nullptr;) {
        ftdi_device_list* next = d->next;
        delete d;
        d = next;
    }
    *devlist = nullptr;
}

EXPORTED int ftdi_usb_get_strings(ftdi_context*, libusb_device* dev, char* manufacturer,
                                  int mnf_len, char* description, int desc_len, char* serial,
                                  int serial_len) {
    const Chip* chip = reinterpret_cast<const Chip*>(dev);
    if (manufacturer != nullptr && mnf_len > 0) std::snprintf(manufacturer, mnf_len, "FTDI");
    if (description != nullptr && desc_len > 0) std::snprintf(description, desc_len, "fake");
    if (serial != nullptr && serial_len > 0)
        std::snprintf(serial, serial_len, "%s", chip->serial.c_str());
    return 0;
}

EXPORTED int ftdi_usb_open_dev(ftdi_context* ftdi, libusb_device* dev) {
    return bus->open(ftdi, dev);
}

EXPORTED int ftdi_usb_close(ftdi_context* ftdi) {
    bus->close(ftdi);
    return 0;
}

EXPORTED int ftdi_set_bitmode(ftdi_context* ftdi, unsigned char bitmask, unsigned char mode) {
    return bus->bitmode(ftdi, bitmask, mode);
}

EXPORTED int ftdi_set_baudrate(ftdi_context* ftdi, int baudrate) {
    return bus->baudrate(ftdi, baudrate);
}

EXPORTED int ftdi_set_latency_timer(ftdi_context*, unsigned char latency) {
    bus->note("ftdi_set_latency_timer " + std::to_string(latency));
    return 0;
}

EXPORTED int ftdi_tcioflush(ftdi_context*) {
    bus->note("ftdi_tcioflush");
    return 0;
}

EXPORTED int ftdi_write_data_set_chunksize(ftdi_context* ftdi, unsigned int chunksize) {
    ftdi->writebuffer_chunksize = chunksize;
    return bus->chunk(static_cast<int>(chunksize));
}

EXPORTED const char* ftdi_get_error_string(ftdi_context* ftdi) {
    return ftdi != nullptr && ftdi->error_str != nullptr ? ftdi->error_str : "";
}

EXPORTED ftdi_transfer_control* ftdi_write_data_submit(ftdi_context* ftdi, unsigned char* buf,
                                                       int size) {
    return bus->submit(ftdi, true, buf, size);
}

EXPORTED ftdi_transfer_control* ftdi_read_data_submit(ftdi_context* ftdi, unsigned char* buf,
                                                      int size) {
    return bus->submit(ftdi, false, buf, size);
}

EXPORTED int ftdi_transfer_data_done(ftdi_transfer_control* tc) {
    return bus->done(tc);
}

// ---- the system calls that the tool makes around a run ------------------------------------

EXPORTED int sched_setscheduler(pid_t, int, const sched_param*) noexcept {
    return 0;
}
EXPORTED int pthread_setschedparam(pthread_t, int, const sched_param*) noexcept {
    return 0;
}
EXPORTED int mlockall(int) noexcept {
    return 0;
}

EXPORTED unsigned long getauxval(unsigned long type) noexcept {
    using AuxvalFn = unsigned long (*)(unsigned long);
    static AuxvalFn real_getauxval = reinterpret_cast<AuxvalFn>(dlsym(RTLD_NEXT, "getauxval"));
    if (type == AT_SECURE && std::getenv("LPT_FAKE_SECURE") != nullptr) return 1;
    return real_getauxval(type);
}
