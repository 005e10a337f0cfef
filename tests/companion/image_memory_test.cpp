// lptprog-image in bounded memory: an ELF file whose section headers all name the same bytes
// costs what its headers cost, not what they add up to, and a run that finds no memory ends in
// one line with status 2, never in an abort. Measured as the peak of each run's resident memory
// (getrusage through wait4), against the same file with one header, and again under a low limit
// of the address space. The sanitizers' shadow memory cannot run under such a limit.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "tests/companion/elf_writer.h"
#include "tests/companion/image_support.h"

namespace {

using namespace image_test;
namespace elf = elf_writer;

// Where an ELF32 file's header keeps the section headers' offset, their count and the number of
// the section that holds their names; a section header's size.
constexpr std::size_t SHOFF = 32, SHNUM = 48, SHSTRNDX = 50, HEADER = 40;

unsigned read_le(const std::string& file, std::size_t at, unsigned size) {
    unsigned value = 0;
    for (unsigned i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(file[at + i]);
    return value;
}

void write_le(std::string* file, std::size_t at, unsigned size, unsigned value) {
    for (unsigned i = 0; i < size; ++i) (*file)[at + i] = static_cast<char>(value >> (8 * i));
}

// An ELF32 file of one section .text of `bytes` at address 0, whose header is there `headers`
// times: every copy names the same bytes of the file.
std::string same_bytes_again(const std::vector<std::uint8_t>& bytes, unsigned headers) {
    elf::Layout layout;
    layout.sections = {{".text", elf::PROGBITS, elf::ALLOC | elf::EXEC, 0x0000, bytes}};
    std::string file = elf::file(layout);
    const std::size_t text_header = read_le(file, SHOFF, 4) + HEADER;  // behind the null section
    const std::string header = file.substr(text_header, HEADER);
    std::string copies;
    for (unsigned i = 1; i < headers; ++i) copies += header;
    file.insert(text_header + HEADER, copies);
    write_le(&file, SHNUM, 2, read_le(file, SHNUM, 2) + headers - 1);
    write_le(&file, SHSTRNDX, 2, read_le(file, SHSTRNDX, 2) + headers - 1);
    return file;
}

// Well above what the executable and its libraries take, well below what the inputs below would
// take if each header's bytes were copied, or if a 10 MiB input were read whole.
constexpr rlim_t LOW_ADDRESS_SPACE = 24 << 20;
// What the runs of many headers may take beyond the same run of one.
constexpr long MORE_KB = 4096;

class ImageMemory : public ImageTool {
  protected:
    run::Result image_tool_within(const std::vector<std::string>& args, rlim_t limit) const {
        run::Options options;
        if (limit != 0) {
            options.before_exec = [limit] {
                const rlimit address_space = {limit, limit};
                setrlimit(RLIMIT_AS, &address_space);
            };
        }
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), "lptprog-image");
        return run::run(LPTPROG_IMAGE, argv, options);
    }
};

TEST_F(ImageMemory, SectionHeadersOverTheSameBytesCostOnlyTheirHeaders) {
    // Without libelf every ELF file is refused before its headers are read.
    if (!LPT_HAVE_LIBELF) GTEST_SKIP() << "lptprog-image is built without libelf";
    const std::vector<std::uint8_t> mebibyte(1 << 20, 0x22);
    const Image firmware = random_firmware();
    const std::vector<std::uint8_t> whole(firmware.begin(), firmware.end());
    const std::string LIMIT =
        ": its allocated sections add up to more than 16777216 bytes, the limit of any input";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        unsigned headers;
        std::string command;
        int status;
        std::string out;  // FILE stands for the file's name
        std::string err;
    };
    const Case CASES[] = {
        {"8,000 headers over 1 MiB: more than any input holds", mebibyte, 8000, "hex", 2, "",
         "lptprog-image: FILE" + LIMIT + "\n"},
        {"the same, checked", mebibyte, 8000, "check", 1,
         "FILE: error: lptprog reads only Intel HEX, not ELF\nFILE: error" + LIMIT +
             "\nFILE: ELF, 2 errors, 0 notes; lptprog cannot take the file as it stands\n",
         ""},
        {"1,000 headers over the same 16 KiB: placed once each", whole, 1000, "hex", 0,
         hex_of(firmware), ""},
        {"the same, checked", whole, 1000, "check", 1,
         "FILE: error: lptprog reads only Intel HEX, not ELF\nFILE: ELF, 1 error, 0 notes; "
         "lptprog cannot take the file as it stands; lptprog-image hex turns it into a file that "
         "lptprog takes: lptprog-image hex FILE -o device.hex\n",
         ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string one = put("one.elf", same_bytes_again(c.bytes, 1));
        const std::string many = put("many.elf", same_bytes_again(c.bytes, c.headers));
        auto named = [&](std::string text) {
            for (std::size_t at = text.find("FILE"); at != std::string::npos;
                 at = text.find("FILE", at + many.size()))
                text.replace(at, 4, many);
            return text;
        };
        const run::Result baseline = image_tool_within({c.command, one}, 0);
        for (rlim_t limit : {rlim_t{0}, LOW_ADDRESS_SPACE}) {
            SCOPED_TRACE(limit == 0 ? "no limit" : "a low limit of the address space");
            const run::Result r = image_tool_within({c.command, many}, limit);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.out, named(c.out));
            EXPECT_EQ(r.err, named(c.err));
            if (limit == 0) {
                EXPECT_LE(r.max_resident_kb, baseline.max_resident_kb + MORE_KB)
                    << "one header: " << baseline.max_resident_kb << " KB";
            }
        }
    }
}

// An input that needs more memory than the process may have is refused like any other, with the
// same status; it is no abort.
TEST_F(ImageMemory, RunningOutOfMemoryIsOneLineAndStatus2) {
    const std::string big = put("big.bin", std::string(10 << 20, '\0'));
    const std::string TOO_LONG = "a binary of 10485760 bytes; the device holds 16384";
    const std::string OUT_OF_MEMORY = "lptprog-image: out of memory\n";
    struct Case {
        const char* name;
        std::string command;
        rlim_t limit;
        int status;
        std::string out, err;
    };
    const Case CASES[] = {
        {"hex with the memory it needs", "hex", 0, 2, "",
         "lptprog-image: " + big + ": offset 16384: " + TOO_LONG + "\n"},
        {"check with the memory it needs", "check", 0, 1,
         big + ": error: lptprog reads only Intel HEX, not a binary\n" + big +
             ": error: " + TOO_LONG + "\n" + big +
             ": a binary, 2 errors, 0 notes; lptprog cannot take the file as it stands\n",
         ""},
        {"hex under a low limit of the address space", "hex", LOW_ADDRESS_SPACE, 2, "",
         OUT_OF_MEMORY},
        {"check under a low limit of the address space", "check", LOW_ADDRESS_SPACE, 2, "",
         OUT_OF_MEMORY},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const run::Result r = image_tool_within({c.command, big}, c.limit);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
