#include "hex/hex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "tests/support/folder.h"
#include "tests/support/images.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes run(std::size_t n, std::uint8_t value) {
    return Bytes(n, value);
}

Bytes counting(std::size_t n) {
    Bytes b;
    for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(0xA0 + i));
    return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A well-formed record, checksum included, without its line end.
std::string record_text(std::uint8_t type, std::uint16_t address, const Bytes& data) {
    const std::string line =
        images::record(static_cast<unsigned>(data.size()), address, type, data);
    return line.substr(0, line.size() - 1);
}

std::string record(std::uint16_t address, const Bytes& data) {
    return record_text(0x00, address, data) + "\n";
}

const std::string END = ":00000001FF\n";

// One data record as the commands see it: its block number and the whole of block_buffer.
struct Record {
    std::uint16_t block;
    Bytes data;
    bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Record& r) {
    out << "block " << r.block << ':';
    for (std::uint8_t b : r.data)
        out << ' ' << std::hex << std::setw(2) << std::setfill('0') << int(b);
    return out << std::dec;
}

struct Result {
    std::vector<Record> records;
    std::uint8_t code;
    Bytes buffer_at_end;  // block_buffer once the input has ended
};

std::string quoted(const std::string& bytes) {
    std::ostringstream out;
    for (unsigned char ch : bytes) {
        if (ch >= 0x20 && ch < 0x7F)
            out << ch;
        else
            out << "\\x" << std::hex << std::setw(2) << std::setfill('0') << int(ch);
    }
    return out.str();
}

// Every call until the input ends, from zeroed buffers and no error. A call that returns true
// has taken at least one character, so more calls than bytes mean the reader is stuck.
Result read_all(std::size_t bound) {
    Result result;
    std::uint16_t block = 0xBEEF;
    while (read_data_record(&block)) {
        result.records.push_back({block, Bytes(block_buffer, block_buffer + BLOCK_SIZE)});
        if (result.records.size() > bound) {
            ADD_FAILURE() << "the reader does not come to an end";
            break;
        }
    }
    result.code = error_code;
    result.buffer_at_end.assign(block_buffer, block_buffer + BLOCK_SIZE);
    return result;
}

void start_clean() {
    std::memset(line_buffer, 0, sizeof line_buffer);
    std::memset(block_buffer, 0, sizeof block_buffer);
    error_code = 0;
}

class HexFile : public ::testing::Test {
  protected:
    void TearDown() override {
        if (hex_file != nullptr) std::fclose(hex_file);
        hex_file = nullptr;
    }

    // Reads the file made of these bytes into the copy and the copy to its end, and then once
    // more the way the program command does after its checking pass; both passes must give
    // the same.
    Result read_file(const std::string& bytes) {
        const std::string path = folder.put("image.hex", bytes);
        start_clean();
        hex_file = std::fopen(path.c_str(), "r");
        if (hex_file == nullptr) {
            ADD_FAILURE() << "cannot open " << path;
            return {};
        }
        read_hex_file();
        Result first = read_all(bytes.size());

        hex_text_at = 0;
        start_clean();
        Result again = read_all(bytes.size());
        EXPECT_EQ(again.records, first.records) << "the second pass differs";
        EXPECT_EQ(int(again.code), int(first.code)) << "the second pass differs";

        std::fclose(hex_file);
        hex_file = nullptr;
        return first;
    }

    folder::Folder folder{"hex_test"};
    const std::string folder_ = folder.path();
};

const Bytes ZEROS = run(64, 0x00);
const Bytes FULL = counting(64);  // A0 A1 ... DF
const Bytes E64 = run(64, 0xEE);

struct Case {
    const char* name;
    std::string file;
    std::vector<Record> records;
    std::uint8_t code;
};

void check(const Case& c, const Result& r) {
    EXPECT_EQ(r.records, c.records) << "file: " << quoted(c.file);
    EXPECT_EQ(int(r.code), int(c.code)) << "file: " << quoted(c.file);
}

TEST_F(HexFile, RecordsTurnIntoBlocks) {
    const std::string long_head = record_text(0x00, 0x0000, FULL);  // 139 characters
    const Case CASES[] = {
        {"an end record ends the input",
         record(0x0000, run(16, 0x11)) + END + record(0x0040, run(16, 0x22)),
         {{0, run(16, 0x11) + run(48, 0x00)}},
         0},
        {"an end record of bad digits still ends it, leaving the code",
         record(0x0000, run(16, 0x11)) + ":0G000001FF\n" + record(0x0040, run(16, 0x22)),
         {{0, run(16, 0x11) + run(48, 0x00)}},
         3},
        {"no end record: read to the end of the file",
         record(0x0000, FULL) + record(0x0040, E64),
         {{0, FULL}, {1, E64}},
         0},
        {"count 16 at 0x0040 is block 1 and keeps bytes 16 to 63",
         record(0x0000, E64) + record(0x0040, run(16, 0x11)) + END,
         {{0, E64}, {1, run(16, 0x11) + run(48, 0xEE)}},
         0},
        // A record off a block boundary is refused, and nothing of it reaches the block.
        {"a record at 0x0010 ends the input with code 3",
         record(0x0000, E64) + record(0x0010, {0xAB, 0xCD}) + record(0x0040, {0x11}),
         {{0, E64}},
         3},
        {"a record at 0x0041", record(0x0041, {0xAB}), {}, 3},
        {"a record of count 0 at 0x0010 is passed over",
         record(0x0010, {}) + record(0x0040, {0x11}),
         {{1, Bytes{0x11} + run(63, 0)}},
         0},
        {"a record of count 65 at 0x0010 is over a block", record(0x0010, run(65, 0x11)), {}, 3},
        {"a bad digit in an address off a boundary: taken as it reads",
         ":01001G00AB00\n",
         {{0, Bytes{0xAB} + run(63, 0)}},
         3},
        {"a bad data digit in a record at a boundary: taken as it reads",
         ":01004000AG00\n",
         {{1, Bytes{0xA0} + run(63, 0)}},
         3},
        {"addresses from 0x4000 up wrap, off a boundary refused all the same",
         record(0x4000, E64) + record(0x7FC0, {0x11}) + record(0x4010, {0x22}),
         {{256, E64}, {511, Bytes{0x11} + run(63, 0xEE)}},
         3},
        {"address 0xFFC0 is block 1023",
         record(0xFFC0, {0x5A}),
         {{1023, Bytes{0x5A} + run(63, 0)}},
         0},
        {"address 0x3FC0 with count 64 is block 255", record(0x3FC0, FULL), {{255, FULL}}, 0},
        {"lower-case digits", ":02ffc000abcd00\n", {{1023, Bytes{0xAB, 0xCD} + run(62, 0)}}, 0},
        {"G5 reads as 05 and 5G as 50, with code 3, and the record is still returned",
         ":02004000G55G00\n" + record(0x0080, {0x77}),
         {{1, Bytes{0x05, 0x50} + run(62, 0)}, {2, Bytes{0x77, 0x50} + run(62, 0)}},
         3},
        {"a record of count 0 is passed over",
         record(0x0000, E64) + record(0x0100, {}) + record(0x0140, {0x11}),
         {{0, E64}, {5, Bytes{0x11} + run(63, 0xEE)}},
         0},
        {"count 0 with a bad digit in its address is taken as it reads",
         record(0x0000, E64) + ":0001G000FF\n",
         {{0, E64}, {4, E64}},
         3},
        {"a count beyond the data takes the checksum, then the line feed with code 3",
         ":03000000AABBCC\n:04004000AABBCC\n",
         {{0, Bytes{0xAA, 0xBB, 0xCC} + run(61, 0)},
          {1, Bytes{0xAA, 0xBB, 0xCC, 0x00} + run(60, 0)}},
         3},
        {"CR LF reads as LF",
         ":0200000012340A\r\n:02004000567812\r\n" + END,
         {{0, Bytes{0x12, 0x34} + run(62, 0)}, {1, Bytes{0x56, 0x78} + run(62, 0)}},
         0},
        {"a carriage return is dropped wherever it stands",
         ":02\r0000\r\r00123\r40A\n\r",
         {{0, Bytes{0x12, 0x34} + run(62, 0)}},
         0},
        {"Ctrl-Z ends the input as the end of the file does",
         record(0x0000, run(16, 0x11)) + "\x1A" + record(0x0040, run(16, 0x22)),
         {{0, run(16, 0x11) + run(48, 0)}},
         0},
        {"Ctrl-Z inside a line ends the line and the file",
         std::string(":0200000012\x1A") + "34\n" + record(0x0040, {}),
         {{0, Bytes{0x12, 0x00} + run(62, 0)}},
         3},
        {"a file of Ctrl-Z alone", "\x1A", {}, 0},
        {"an empty file", "", {}, 0},
        {"carriage returns alone are no line", "\r\r\r", {}, 0},
        {"a file without a line feed",
         record_text(0x00, 0x0040, {0x01, 0x02}),
         {{1, Bytes{0x01, 0x02} + run(62, 0)}},
         0},
        {"a short first line reads as a data record of zero digits",
         ":0000\n" + record(0x0040, {0x11}),
         {{0, ZEROS}, {1, Bytes{0x11} + run(63, 0)}},
         3},
        {"an empty first line reads as a data record of zero digits", "\n", {{0, ZEROS}}, 3},
        {"an empty line after a record reads what that record left",
         record(0x0040, {0x11}) + "\n",
         {{1, Bytes{0x11} + run(63, 0)}, {1, Bytes{0x11} + run(63, 0)}},
         3},
        // The line read keeps 249 characters, the line feed included; a line that goes on
        // behind them does not fit, and nothing of it is taken.
        {"a line longer than 249 characters ends the input with code 3",
         record(0x0040, {0x11}) + long_head + std::string(249 - long_head.size(), 'Z') +
             record(0x0080, {0xAB}) + record(0x00C0, {0xCD}),
         {{1, Bytes{0x11} + run(63, 0)}},
         3},
        {"248 characters and the line feed are one line",
         ":01000000AB" + std::string(237, '0') + "\n",
         {{0, Bytes{0xAB} + run(63, 0)}},
         0},
        {"249 characters and the line feed do not fit",
         ":01000000AB" + std::string(238, '0') + "\n" + record(0x0040, {0x11}),
         {},
         3},
        {"249 characters with carriage returns before the line feed do not fit",
         ":01000000AB" + std::string(238, '0') + "\r\r\n",
         {},
         3},
        {"250 characters and the line feed do not fit",
         ":01000000AB" + std::string(239, '0') + "\n",
         {},
         3},
        {"248 characters without a line feed, last in the file",
         ":01000000AB" + std::string(237, '0'),
         {{0, Bytes{0xAB} + run(63, 0)}},
         0},
        {"249 characters without a line feed, last in the file",
         ":01000000AB" + std::string(238, '0'),
         {{0, Bytes{0xAB} + run(63, 0)}},
         0},
        {"249 characters, then carriage returns and the end of the file",
         ":01000000AB" + std::string(238, '0') + "\r\r",
         {{0, Bytes{0xAB} + run(63, 0)}},
         0},
        {"249 characters, then a Ctrl-Z",
         ":01000000AB" + std::string(238, '0') + "\r\x1A" + "00\n",
         {{0, Bytes{0xAB} + run(63, 0)}},
         0},
        // A second record mark is a second record run into the line: refused before any
        // field is read, whatever the first record is.
        {"a second record mark ends the input with code 3",
         record(0x0000, E64) + ":0200400012:34\n" + record(0x0080, {0x11}),
         {{0, E64}},
         3},
        {"lines joined by lone carriage returns hold a second record mark",
         record_text(0x00, 0x0000, run(16, 0x11)) + "\r" + record_text(0x00, 0x0040, {0x22}) +
             "\r" + END,
         {},
         3},
        {"a second record mark in an end record",
         record(0x0000, E64) + ":00000001:FF\n",
         {{0, E64}},
         3},
        {"a second record mark in a line too long for the line read",
         ":01000000AB:" + std::string(300, '0') + "\n",
         {},
         3},
        {"10,000 zeros do not fit", std::string(10000, '0') + "\n", {}, 3},
        {"10,000 Fs do not fit", std::string(10000, 'F') + "\n", {}, 3},
        {"a zero byte as the record mark does not end the line",
         std::string("\0"
                     "01000000AB54\n",
                     14),
         {{0, Bytes{0xAB} + run(63, 0)}},
         0},
        {"bytes from 0x80 up are no digits",
         ":0200000012\x80\xFF"
         "00\n",
         {{0, Bytes{0x12, 0x00} + run(62, 0)}},
         3},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        check(c, read_file(c.file));
    }
}

// Address and start records are common ahead of the data; only those that leave a 16 KiB
// image where it is may be passed over, anything else must stop the run before it programs.
TEST_F(HexFile, RecordsOtherThanDataEitherPassOrEndTheInputWithCode3) {
    const std::string DATA = record(0x0080, FULL);
    const std::vector<Record> READ = {{2, FULL}};
    const Case CASES[] = {
        {"linear base 0 passes", ":020000040000FA\n" + DATA + END, READ, 0},
        {"linear base 1 is beyond the device", ":020000040001F9\n" + DATA + END, {}, 3},
        {"linear base 0x0100 is beyond the device", ":020000040100F9\n" + DATA, {}, 3},
        {"linear base with count 4", ":0400000400000000F8\n" + DATA, {}, 3},
        {"linear base with count 0", ":00000004FC\n" + DATA, {}, 3},
        {"segment base 0 passes", ":020000020000FC\n" + DATA + END, READ, 0},
        {"segment base 0x1000 is beyond the device", ":020000021000EC\n" + DATA, {}, 3},
        {"linear start passes", ":0400000500000100F6\n" + DATA + END, READ, 0},
        {"segment start passes", ":0400000300000100F8\n" + DATA + END, READ, 0},
        {"start data are not read", ":04000005zz00G000F7\n" + DATA, READ, 0},
        {"a bad digit in a start record's address", ":04G00005000000F7\n" + DATA, {}, 3},
        {"a bad digit in a start record's count", ":0x000005000000F7\n" + DATA, {}, 3},
        {"a bad digit in a zero base", ":020000040G00FA\n" + DATA, {}, 3},
        {"a bad digit in a type that still reads as 04", ":020000G40000FA\n" + DATA, {}, 3},
        {"type 06", DATA + ":00000006FA\n" + DATA, READ, 3},
        {"type FF", ":000000FF01\n" + DATA, {}, 3},
        {"a code left by an earlier data record does not stop the pass",
         ":01000000G0FF\n:0400000500000100F6\n" + DATA,
         {{0, ZEROS}, {2, FULL}},
         3},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        check(c, read_file(c.file));
    }
}

// Every count the field can hold: a record of no bytes is passed over, up to a block the record
// is taken as written, beyond it the record is refused whole and the block keeps what the
// previous record left.
TEST_F(HexFile, EveryByteCountEitherFitsTheBlockOrIsRefusedWhole) {
    for (unsigned count = 0; count <= 255; ++count) {
        SCOPED_TRACE(count);
        const Result r = read_file(record(0x0000, E64) + record(0x0040, run(count, 0x11)) + END);
        if (count == 0) {
            EXPECT_EQ(r.records, (std::vector<Record>{{0, E64}}));
            EXPECT_EQ(int(r.code), 0);
        } else if (count <= BLOCK_SIZE) {
            const Bytes data = run(count, 0x11) + run(BLOCK_SIZE - count, 0xEE);
            EXPECT_EQ(r.records, (std::vector<Record>{{0, E64}, {1, data}}));
            EXPECT_EQ(int(r.code), 0);
        } else {
            EXPECT_EQ(r.records, (std::vector<Record>{{0, E64}}));
            EXPECT_EQ(int(r.code), 3);
            EXPECT_EQ(r.buffer_at_end, E64);
        }
    }
}

// Every place in a block: only its start takes a record, which keeps the rest of the block
// from the record before; anywhere else the record is refused whole.
TEST_F(HexFile, EveryAddressOffABlockBoundaryIsRefusedWhole) {
    const Bytes sixteen(FULL.begin(), FULL.begin() + 16);
    for (unsigned base : {0x0040u, 0x4040u, 0xFFC0u}) {
        for (unsigned offset = 0; offset < BLOCK_SIZE; ++offset) {
            const auto address = static_cast<std::uint16_t>(base + offset);
            SCOPED_TRACE(address);
            const Result r = read_file(record(0x0000, E64) + record(address, sixteen) + END);
            if (offset == 0) {
                EXPECT_EQ(r.records, (std::vector<Record>{{0, E64},
                                                          {static_cast<std::uint16_t>(base >> 6),
                                                           sixteen + run(48, 0xEE)}}));
                EXPECT_EQ(int(r.code), 0);
            } else {
                EXPECT_EQ(r.records, (std::vector<Record>{{0, E64}}));
                EXPECT_EQ(int(r.code), 3);
                EXPECT_EQ(r.buffer_at_end, E64);
            }
        }
    }
}

// ---- the copy of the file ----------------------------------------------------------------

// The reader's copy as it stands: every byte it would read.
std::string copy_now() {
    return std::string(reinterpret_cast<const char*>(hex_text), hex_text_length);
}

// Feeds a pipe or a FIFO from a thread of its own, so that a file larger than the pipe can be
// read; bytes that the reader no longer wants are dropped when it closes its end.
class Feeder {
  public:
    Feeder(int fd, std::string text)
        : thread_([fd, text = std::move(text)] {
              std::size_t done = 0;
              while (done < text.size()) {
                  const ssize_t n = write(fd, text.data() + done, text.size() - done);
                  if (n <= 0) break;
                  done += static_cast<std::size_t>(n);
              }
              close(fd);
          }) {}
    ~Feeder() { thread_.join(); }

  private:
    std::thread thread_;
};

// The copy of one file's text, the file being a regular file, a pipe or a FIFO.
struct Copied {
    std::string text;
    std::uint8_t code;
};

Copied copy_of(const std::string& kind, const std::string& text, const std::string& folder) {
    start_clean();
    std::optional<Feeder> feeder;
    if (kind == "regular file") {
        const std::string path = folder + "/image.hex";
        std::ofstream(path, std::ios::binary) << text;
        hex_file = std::fopen(path.c_str(), "r");
    } else if (kind == "pipe") {
        int ends[2];
        if (pipe(ends) != 0) return {"no pipe", 0xFF};
        hex_file = fdopen(ends[0], "r");
        feeder.emplace(ends[1], text);
    } else {
        const std::string path = folder + "/fifo.hex";
        unlink(path.c_str());
        if (mkfifo(path.c_str(), 0600) != 0) return {"no FIFO", 0xFF};
        // Opened for reading first, without waiting for a writer, as a reader that is there
        // before the writer starts.
        const int in = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        feeder.emplace(open(path.c_str(), O_WRONLY), text);
        fcntl(in, F_SETFL, 0);
        hex_file = fdopen(in, "r");
    }
    if (hex_file == nullptr) return {"cannot open", 0xFF};
    read_hex_file();
    Copied copied{copy_now(), error_code};
    std::fclose(hex_file);
    hex_file = nullptr;
    return copied;
}

constexpr std::size_t LIMIT = 16 * 1024 * 1024;

// The file whole, up to its first Ctrl-Z and at most 16 MiB, whatever kind of file it is.
TEST_F(HexFile, IsCopiedWholeUpToItsFirstCtrlZAndAtMost16MiB) {
    std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early closes its end of the pipe
    const std::string full = record(0x0000, FULL) + record(0x0040, E64) + END;
    // A file of 16 MiB whose last byte is a line feed.
    const std::string at_limit = std::string(LIMIT - 1, '0') + "\n";
    struct CopyCase {
        const char* name;
        std::string text;
        std::string copy;
        std::uint8_t code;
    };
    const CopyCase CASES[] = {
        {"a whole file", full, full, 0},
        {"an empty file", "", "", 0},
        {"up to the first Ctrl-Z", full + "\x1A" + record(0x0080, E64) + "\x1A", full, 0},
        {"a Ctrl-Z first", "\x1A" + full, "", 0},
        {"16 MiB", at_limit, at_limit, 0},
        {"16 MiB and a Ctrl-Z, then more", at_limit + "\x1A" + full, at_limit, 0},
        {"16 MiB and one byte more", at_limit + "0", "", 3},
        {"16 MiB and much more", at_limit + at_limit, "", 3},
        {"a file after a larger one", full, full, 0},
    };
    for (const char* kind : {"regular file", "pipe", "FIFO"}) {
        for (const CopyCase& c : CASES) {
            SCOPED_TRACE(std::string(kind) + ": " + c.name);
            const Copied copied = copy_of(kind, c.text, folder_);
            EXPECT_EQ(int(copied.code), int(c.code));
            EXPECT_TRUE(copied.text == c.copy)
                << copied.text.size() << " bytes copied, " << c.copy.size() << " expected";
        }
    }
}

// A writer that keeps its end open after the Ctrl-Z must not hold the read.
TEST_F(HexFile, ACtrlZEndsTheCopyWithoutWaitingForTheWriter) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string text = record(0x0000, FULL) + END;
    const std::string sent = text + "\x1A" + "more to come";
    ASSERT_EQ(write(ends[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    start_clean();
    hex_file = fdopen(ends[0], "r");
    read_hex_file();
    EXPECT_EQ(int(error_code), 0);
    EXPECT_EQ(copy_now(), text);
    close(ends[1]);
}

TEST_F(HexFile, AReadThatFailsIsCode2AndLeavesNothingToRead) {
    const std::string records = record(0x0000, FULL) + END;
    // Filled first, so that a failed read shows when it leaves the copy of the file before.
    read_file(records);
    struct FailCase {
        const char* name;
        std::string path;
    };
    // The kernel answers a read of the process's own memory at address 0 with EIO.
    const FailCase CASES[] = {
        {"a directory", folder_},
        {"a read of the device that fails", "/proc/self/mem"},
    };
    for (const FailCase& c : CASES) {
        SCOPED_TRACE(c.name);
        start_clean();
        hex_file = std::fopen(c.path.c_str(), "r");
        ASSERT_NE(hex_file, nullptr) << std::strerror(errno);
        read_hex_file();
        const Result r = read_all(0);
        std::fclose(hex_file);
        hex_file = nullptr;
        EXPECT_EQ(r.records, std::vector<Record>{});
        EXPECT_EQ(int(r.code), 2);
        EXPECT_EQ(hex_text_length, 0u);
    }
}

TEST(HexDigit, SixteenDigitsInEitherCaseAndEveryOtherByteIsCode3AndZero) {
    const std::string UPPER = "0123456789ABCDEF";
    const std::string LOWER = "0123456789abcdef";
    std::vector<int> expected_values(256, 0), expected_codes(256, 3);
    for (int d = 0; d < 16; ++d) {
        for (unsigned char ch : {UPPER[d], LOWER[d]}) {
            expected_values[ch] = d;
            expected_codes[ch] = 0;
        }
    }
    std::vector<int> values, codes;
    for (unsigned ch = 0; ch <= 255; ++ch) {
        error_code = 0;
        values.push_back(hex_digit(static_cast<std::uint8_t>(ch)));
        codes.push_back(error_code);
    }
    EXPECT_EQ(values, expected_values);
    EXPECT_EQ(codes, expected_codes);

    // A good digit never clears an earlier code.
    error_code = 3;
    EXPECT_EQ(hex_digit('7'), 7);
    EXPECT_EQ(int(error_code), 3);
}

}  // namespace
