// lptprog-image on ELF files, the compiler's first output: each allocated section with contents
// at its load address, in 32 and 64 bits and either byte order, written by the test byte by
// byte; compared, where objcopy is installed, with the HEX file that it writes of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/companion/elf_writer.h"
#include "tests/companion/image_support.h"

namespace {

using namespace image_test;
namespace elf = elf_writer;

std::vector<std::uint8_t> part(const Image& image, std::size_t from, std::size_t n) {
    return {image.begin() + static_cast<std::ptrdiff_t>(from),
            image.begin() + static_cast<std::ptrdiff_t>(from + n)};
}

// The records that hex writes for the blocks that the bytes from `at` on touch, of the device
// that holds them, erased elsewhere.
struct Placed {
    Image device = erased();
    std::vector<bool> touched = std::vector<bool>(BLOCKS);
    void put(std::size_t at, const std::vector<std::uint8_t>& bytes) {
        std::copy(bytes.begin(), bytes.end(), device.begin() + static_cast<std::ptrdiff_t>(at));
        for (std::size_t b = at / 64; b <= (at + bytes.size() - 1) / 64; ++b) touched[b] = true;
    }
    std::string hex() const {
        std::string out;
        for (unsigned b = 0; b < BLOCKS; ++b) {
            if (touched[b]) out += record(64, b * 64, 0, block_of(device, b));
        }
        return out + END_RECORD;
    }
};

const Image FIRMWARE = random_firmware();
const std::vector<std::uint8_t> TEXT = part(FIRMWARE, 0, 1000), DATA = part(FIRMWARE, 5000, 200);

// Code at 0, initialised data that runs in RAM at 0x20000000 and is loaded behind the code at
// 0x1000, zeroed data beside it, and a section that is not loaded at all.
elf::Layout firmware_elf(bool is64, bool big_endian) {
    elf::Layout l;
    l.is64 = is64;
    l.big_endian = big_endian;
    l.sections = {
        {".text", elf::PROGBITS, elf::ALLOC | elf::EXEC, 0x0000, TEXT},
        {".data", elf::PROGBITS, elf::ALLOC | elf::WRITE, 0x20000000, DATA},
        {".bss", elf::NOBITS, elf::ALLOC | elf::WRITE, 0x200000C8, {}, 0x400},
        {".comment", elf::PROGBITS, 0, 0, {'c', 'c', ' ', '1', '2', 0}},
    };
    l.segments = {{{0}, 0x0000}, {{1, 2}, 0x1000}};
    return l;
}

class ImageElf : public ImageTool {
  protected:
    // The HEX file that objcopy writes of the ELF file, through hex; empty without objcopy.
    std::string through_objcopy(const std::string& elf_path) const {
        if (std::string(OBJCOPY).empty()) return "";
        const std::string ihex = path("objcopy.hex");
        run::Result r = run::run(OBJCOPY, {"objcopy", "-O", "ihex", elf_path, ihex});
        EXPECT_EQ(r.status, 0) << r.err;
        return image_tool({"hex", ihex}).out;
    }
};

TEST_F(ImageElf, EachAllocatedSectionWithContentsGoesToItsLoadAddress) {
    Placed placed;
    placed.put(0x0000, TEXT);
    placed.put(0x1000, DATA);

    // Linked to run at 0x8000, the first segment holding the ELF header as a native linker's
    // does: the header must not reach the device.
    elf::Layout at_8000 = firmware_elf(false, false);
    at_8000.sections[0].address = 0x8000;
    at_8000.segments = {{{0}, 0x8000, true}, {{1, 2}, 0x9000}};
    struct Case {
        const char* name;
        elf::Layout layout;
        std::vector<std::string> options;
    };
    const Case CASES[] = {
        {"ELF32, little-endian", firmware_elf(false, false), {}},
        {"ELF32, big-endian", firmware_elf(false, true), {}},
        {"ELF64, little-endian", firmware_elf(true, false), {}},
        {"ELF64, big-endian", firmware_elf(true, true), {}},
        {"linked at 0x8000, its header in the first segment", at_8000, {"--base", "0x8000"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string in = put("firmware.elf", elf::file(c.layout));
        std::vector<std::string> args = {"hex", in, "-o", path("device.hex")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        run::Result r = image_tool(args);
#if LPT_HAVE_LIBELF
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(contents(path("device.hex")), placed.hex());
        if (c.options.empty()) {
            const std::string objcopy = through_objcopy(in);
            if (!objcopy.empty()) {
                EXPECT_EQ(objcopy, placed.hex()) << "objcopy places it otherwise";
            }
        }
        put("device.bin", filled(0x00));
        EXPECT_EQ(sim(path("device.bin"), {path("device.hex")}).status, 0);
        EXPECT_TRUE(image_at(path("device.bin")) == placed.device);
#else
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "lptprog-image: " + in +
                             ": an ELF file, and lptprog-image was built without libelf: install "
                             "the package libelf-dev and build it again\n");
#endif
    }
}

#if LPT_HAVE_LIBELF

// Where .data, moved to 0x0100, first gives a byte another value than .text does there.
std::string format_overlap() {
    std::size_t i = 0;
    while (DATA[i] == TEXT[0x100 + i]) ++i;
    char text[80];
    std::snprintf(text, sizeof text, "0x%04zX given %02X by .data and %02X by .text", 0x100 + i,
                  DATA[i], TEXT[0x100 + i]);
    return text;
}

TEST_F(ImageElf, SectionsOutsideTheDeviceAreRefusedByNameAndSectionPicksThem) {
    elf::Layout with_eeprom = firmware_elf(false, false);
    const std::vector<std::uint8_t> eeprom = {1, 2, 3, 4};
    // In no segment: loaded at its own address, as a relocatable object's sections are.
    with_eeprom.sections.push_back({".eeprom", elf::PROGBITS, elf::ALLOC, 0x810000, eeprom});
    // Allocated, yet with no contents: what `.section .empty,"a"` makes.
    with_eeprom.sections.push_back({".empty", elf::PROGBITS, elf::ALLOC, 0x2000, {}});
    elf::Layout nothing = firmware_elf(true, true);
    nothing.sections = {nothing.sections[2], nothing.sections[3]};  // .bss and .comment
    nothing.segments = {{{0}, 0x0000}};
    Placed text;
    text.put(0x0000, TEXT);
    Placed eeprom_at_0;
    eeprom_at_0.put(0x0000, eeprom);
    struct Case {
        const char* name;
        elf::Layout layout;
        std::vector<std::string> options;
        std::string hex;      // when taken
        std::string problem;  // else, behind "lptprog-image: DIR/firmware.elf: "; FILE and OUT
    };
    const Case CASES[] = {
        {"a section outside the device, with the sections that fit",
         with_eeprom,
         {},
         "",
         ".eeprom at 0x810000 to 0x810003, outside the device's 16 KiB at 0x0000 to 0x3FFF; "
         "without .eeprom it fits: lptprog-image hex FILE --section .text --section .data -o OUT"},
        {"a section partly outside the device, named from its first address to its last",
         [] {
             elf::Layout l = firmware_elf(false, false);
             l.sections[0].data = std::vector<std::uint8_t>(0x11000, 0x5A);
             return l;
         }(),
         {},
         "",
         ".text at 0x0000 to 0x10FFF, outside the device's 16 KiB at 0x0000 to 0x3FFF; without "
         ".text it fits: lptprog-image hex FILE --section .data -o OUT"},
        {"a section partly below the base",
         firmware_elf(false, false),
         {"--section", ".text", "--base", "0x0100"},
         "",
         ".text at 0x0000 to 0x03E7, outside the device's 16 KiB at 0x0100 to 0x40FF"},
        {"--section takes only the sections named",
         with_eeprom,
         {"--section", ".text"},
         text.hex(),
         ""},
        {"--section with --base",
         with_eeprom,
         {"--section", ".eeprom", "--base", "0x810000"},
         eeprom_at_0.hex(),
         ""},
        {"--section twice, one outside",
         with_eeprom,
         {"--section", ".text", "--section", ".eeprom"},
         "",
         ".eeprom at 0x810000 to 0x810003, outside the device's 16 KiB at 0x0000 to 0x3FFF"},
        {"--section naming no section with contents",
         with_eeprom,
         {"--section", ".bss"},
         "",
         "--section .bss: no allocated section of that name with contents"},
        {"--section naming an allocated section without contents",
         with_eeprom,
         {"--section", ".empty"},
         "",
         "--section .empty: no allocated section of that name with contents"},
        {"no section with contents",
         nothing,
         {},
         "",
         "an ELF file with no allocated section that has contents: nothing for the device"},
        {"two sections on one byte",
         [] {
             elf::Layout l = firmware_elf(false, true);
             l.sections[1].address = 0x0100;  // .data over .text, in no segment
             l.segments = {{{0}, 0x0000}};
             return l;
         }(),
         {},
         "",
         format_overlap()},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string in = put("firmware.elf", elf::file(c.layout));
        put("out", "old");
        std::vector<std::string> args = {"hex", in, "-o", path("out")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        run::Result r = image_tool(args);
        if (c.problem.empty()) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(contents(path("out")), c.hex);
        } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err,
                      "lptprog-image: " + in + ": " + named(c.problem, in, path("out")) + "\n");
            EXPECT_EQ(contents(path("out")), "old");
        }
    }
}

// Firmware linked at a flash base, and firmware with sections that belong elsewhere on the
// target: hex refuses each with the command that places it, check gives the same command, and
// that command, pasted as it stands, writes what programs the firmware.
TEST_F(ImageElf, HexAndCheckGiveTheCommandThatPlacesTheFirmware) {
    const std::vector<std::uint8_t> vectors = part(FIRMWARE, 8000, 0x1C8);
    // A Cortex-M's: vectors and code in flash at 0x08000000, data loaded behind the code and run
    // in RAM at 0x20000000.
    elf::Layout arm;
    arm.sections = {
        {".isr_vector", elf::PROGBITS, elf::ALLOC, 0x08000000, vectors},
        {".text", elf::PROGBITS, elf::ALLOC | elf::EXEC, 0x080001C8, TEXT},
        {".data", elf::PROGBITS, elf::ALLOC | elf::WRITE, 0x20000000, DATA},
        {".bss", elf::NOBITS, elf::ALLOC | elf::WRITE, 0x200000C8, {}, 0x400},
    };
    arm.segments = {{{0, 1}, 0x08000000}, {{2, 3}, 0x080005B0}};
    Placed in_flash;
    in_flash.put(0x000, vectors);
    in_flash.put(0x1C8, TEXT);
    in_flash.put(0x5B0, DATA);
    // The same with a section run from core-coupled memory, in no segment.
    elf::Layout arm_ccm = arm;
    arm_ccm.sections.push_back(
        {".ccmram", elf::PROGBITS, elf::ALLOC | elf::WRITE, 0x10000000, part(FIRMWARE, 9000, 32)});
    // An AVR's: code at 0, data behind it, EEPROM and fuses in address spaces of their own.
    elf::Layout avr;
    avr.sections = {
        {".text", elf::PROGBITS, elf::ALLOC | elf::EXEC, 0x0000, TEXT},
        {".data", elf::PROGBITS, elf::ALLOC | elf::WRITE, 0x800100, DATA},
        {".bss", elf::NOBITS, elf::ALLOC | elf::WRITE, 0x8001C8, {}, 0x40},
        {".eeprom", elf::PROGBITS, elf::ALLOC, 0x810000, part(FIRMWARE, 9100, 16)},
        {".fuse", elf::PROGBITS, elf::ALLOC, 0x820000, {0xE2, 0xD9, 0xFF}},
    };
    avr.segments = {{{0}, 0x0000}, {{1, 2}, 0x03E8}, {{3}, 0x810000}, {{4}, 0x820000}};
    Placed avr_flash;
    avr_flash.put(0x000, TEXT);
    avr_flash.put(0x3E8, DATA);

    const std::string OUTSIDE = ", outside the device's 16 KiB at 0x0000 to 0x3FFF; ";
    struct Case {
        const char* name;
        std::string file;
        std::string problem;  // behind "lptprog-image: FILE: "
        std::string step;     // what fits, behind "; "
        std::string options;  // of the command, between FILE and -o
        Image device;         // what the command's file programs
    };
    const Case CASES[] = {
        {"ELF linked at a flash base", elf::file(arm),
         ".isr_vector at 0x8000000 to 0x80001C7" + OUTSIDE, "it fits the device from 0x8000000",
         " --base 0x8000000", in_flash.device},
        {"ELF with a section outside the flash", elf::file(arm_ccm),
         ".isr_vector at 0x8000000 to 0x80001C7" + OUTSIDE,
         "without .ccmram it fits the device from 0x8000000",
         " --section .isr_vector --section .text --section .data --base 0x8000000",
         in_flash.device},
        {"AVR ELF with EEPROM and fuses", elf::file(avr),
         ".eeprom at 0x810000 to 0x81000F" + OUTSIDE, "without .eeprom and .fuse it fits",
         " --section .text --section .data", avr_flash.device},
        {"HEX of 16-byte records at a flash base", intel_hex(in_flash.device, 0x08000000, 16),
         "line 2: data at 0x8000000" + OUTSIDE, "it fits the device from 0x8000000",
         " --base 0x8000000", in_flash.device},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string in = put("firmware", c.file);
        const std::string arguments = " hex " + in + c.options + " -o ";
        const std::string command = "lptprog-image" + arguments;
        run::Result hex = image_tool({"hex", in, "-o", path("device.hex")});
        EXPECT_EQ(hex.status, 2);
        EXPECT_EQ(hex.err, "lptprog-image: " + in + ": " + c.problem + c.step + ": " + command +
                               path("device.hex") + "\n");

        run::Result check = image_tool({"check", in});
        EXPECT_EQ(check.status, 1);
        const std::string summary =
            "; lptprog-image hex turns it into a file that lptprog takes: " + command +
            "device.hex\n";
        EXPECT_TRUE(check.out.ends_with(summary)) << check.out;

        // Run as it is printed, by the shell, with the tool's own path.
        run::Result shell =
            run::run("/bin/sh", {"sh", "-c", LPTPROG_IMAGE + arguments + path("device.hex")});
        ASSERT_EQ(shell.status, 0) << shell.err;
        put("device.bin", filled(0x00));
        EXPECT_EQ(sim(path("device.bin"), {path("device.hex")}).status, 0);
        EXPECT_TRUE(image_at(path("device.bin")) == c.device);
    }
}

// A field of the ELF file's header, in the file's byte order.
std::uint64_t field(const std::string& file, std::size_t at, unsigned size, bool big_endian) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
        const unsigned char byte =
            static_cast<unsigned char>(file[at + (big_endian ? i : size - 1 - i)]);
        value = value << 8 | byte;
    }
    return value;
}

std::string with_field(std::string file, std::size_t at, unsigned size, bool big_endian,
                       std::uint64_t value) {
    for (unsigned i = 0; i < size; ++i) {
        const unsigned shift = 8 * (big_endian ? size - 1 - i : i);
        file[at + i] = static_cast<char>((value >> shift) & 0xFF);
    }
    return file;
}

// A file that libelf reads only in part says what is wrong with it, never that it has no
// sections.
TEST_F(ImageElf, AMalformedFileSaysWhatIsWrongWithIt) {
    // Where the header keeps the section headers' offset (e_shoff) and count (e_shnum), in 32
    // and 64 bits, and where a section header of 32 bits keeps its contents' offset.
    constexpr std::size_t SHOFF32 = 32, SHNUM32 = 48, SHOFF64 = 40, SH_OFFSET32 = 16;
    constexpr unsigned HEADER32 = 40;
    const std::string little32 = elf::file(firmware_elf(false, false));
    const std::string big64 = elf::file(firmware_elf(true, true));
    const std::uint64_t shoff32 = field(little32, SHOFF32, 4, false);
    const std::uint64_t shoff64 = field(big64, SHOFF64, 8, true);
    auto past_the_end = [](std::uint64_t count, unsigned size, std::uint64_t offset,
                           std::size_t file) {
        return "section headers past the end of the file: " + std::to_string(count) +
               (count == 1 ? " header of " : " headers of ") + std::to_string(size) +
               " bytes at offset " + std::to_string(offset) + ", in a file of " +
               std::to_string(file) + " bytes";
    };
    struct Case {
        const char* name;
        std::string file;
        std::string problem;  // behind "lptprog-image: DIR/firmware.elf: "
    };
    const Case CASES[] = {
        {"cut inside its section headers", little32.substr(0, little32.size() - 10),
         past_the_end(6, 40, shoff32, little32.size() - 10)},
        {"cut before them, 64 bits", big64.substr(0, shoff64),
         past_the_end(6, 64, shoff64, shoff64)},
        {"a huge count of section headers", with_field(little32, SHNUM32, 2, false, 0xFF00),
         past_the_end(0xFF00, 40, shoff32, little32.size())},
        {"their offset wrapped round", with_field(big64, SHOFF64, 8, true, ~std::uint64_t{15}),
         past_the_end(6, 64, ~std::uint64_t{15}, big64.size())},
        // No count, and an offset: the count is section 0's, which must be in the file too.
        {"no count of section headers, and an offset past the end",
         with_field(with_field(little32, SHNUM32, 2, false, 0), SHOFF32, 4, false, 1 << 20),
         past_the_end(1, 40, 1 << 20, little32.size())},
        {"a section's contents past the end of the file",
         with_field(little32, shoff32 + HEADER32 + SH_OFFSET32, 4, false, 1 << 20),
         ".text: its contents cannot be read: invalid section header"},
        {"cut inside the ELF header", little32.substr(0, 30),
         "an ELF file that libelf cannot read: invalid ELF file data"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string in = put("firmware.elf", c.file);
        for (const char* command : {"hex", "check", "diff"}) {
            SCOPED_TRACE(command);
            std::vector<std::string> args = {command, in};
            if (std::string(command) == "diff") args.push_back(put("device.bin", erased()));
            run::Result r = image_tool(args);
            if (std::string(command) == "check") {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, in + ": error: lptprog reads only Intel HEX, not ELF\n" + in +
                                     ": error: " + c.problem + "\n" + in +
                                     ": ELF, 2 errors, 0 notes; lptprog cannot take the file as "
                                     "it stands\n");
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, "lptprog-image: " + in + ": " + c.problem + "\n");
            }
        }
    }
}

// check and diff read an ELF file as hex does; --section belongs to ELF files alone.
TEST_F(ImageElf, CheckAndDiffReadItAsHexDoes) {
    const std::string in = put("firmware.elf", elf::file(firmware_elf(true, false)));
    Placed placed;
    placed.put(0x0000, TEXT);
    placed.put(0x1000, DATA);
    const std::string device = put("device.bin", placed.device);
    const std::string hex = put("firmware.hex", END_RECORD);
    Placed text;
    text.put(0x0000, TEXT);
    const std::string text_device = put("text.bin", text.device);
    // Linked at 0x8000, as the first test has it.
    elf::Layout linked = firmware_elf(false, true);
    linked.sections[0].address = 0x8000;
    linked.segments = {{{0}, 0x8000, true}, {{1, 2}, 0x9000}};
    const std::string at_8000 = put("firmware8000.elf", elf::file(linked));
    const std::string HINT =
        "; lptprog-image hex turns it into a file that lptprog takes: lptprog-image hex " + in;
    expect_each({
        {"check",
         {"check", in},
         1,
         in + ": error: lptprog reads only Intel HEX, not ELF\n" + in +
             ": ELF, 1 error, 0 notes; lptprog cannot take the file as it stands" + HINT +
             " -o device.hex\n",
         ""},
        {"check of one section",
         {"check", in, "--section", ".data"},
         1,
         in + ": error: lptprog reads only Intel HEX, not ELF\n" + in +
             ": ELF, 1 error, 0 notes; lptprog cannot take the file as it stands" + HINT +
             " --section .data -o device.hex\n",
         ""},
        {"diff with the image", {"diff", in, device}, 0, "0 bytes differ\n", ""},
        {"diff of one section",
         {"diff", text_device, in, "--section", ".text"},
         0,
         "0 bytes differ\n",
         ""},
        {"diff at a base",
         {"diff", at_8000, device, "--base", "0x8000"},
         0,
         "0 bytes differ\n",
         ""},
        {"diff at no base",
         {"diff", at_8000, device},
         2,
         "",
         "lptprog-image: " + at_8000 +
             ": .text at 0x8000 to 0x83E7, outside the device's 16 KiB at 0x0000 to 0x3FFF; it "
             "fits the device from 0x8000: lptprog-image diff " +
             at_8000 + " " + device + " --base 0x8000\n"},
        {"--section of a HEX file",
         {"hex", hex, "--section", ".text"},
         2,
         "",
         "lptprog-image: " + hex +
             ": --section .text: Intel HEX has no sections; --section takes those of an ELF "
             "file\n"},
    });
}

#endif

}  // namespace
