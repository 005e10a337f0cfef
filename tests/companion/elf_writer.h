// ELF files written byte by byte for the tests, as a linker lays them out: the header, the
// program headers, each section's contents, the section names and the section headers, in 32 or
// 64 bits and either byte order. Written here from the format's layout, independently of any
// ELF library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace elf_writer {

constexpr std::uint32_t PROGBITS = 1;
constexpr std::uint32_t NOBITS = 8;
constexpr std::uint64_t ALLOC = 0x2;
constexpr std::uint64_t EXEC = 0x4;
constexpr std::uint64_t WRITE = 0x1;

struct Section {
    std::string name;
    std::uint32_t type;
    std::uint64_t flags;
    std::uint64_t address;           // where it runs
    std::vector<std::uint8_t> data;  // the contents; for NOBITS only its size counts
    std::uint64_t nobits_size = 0;
};

// A loadable segment over consecutive sections, loaded at `load` (its physical address). With
// headers, it begins at the start of the file, as a native linker's first segment does.
struct Segment {
    std::vector<unsigned> sections;  // indices into the sections
    std::uint64_t load;              // the load address of its first section
    bool with_headers = false;
};

struct Layout {
    bool is64 = false;
    bool big_endian = false;
    std::vector<Section> sections;
    std::vector<Segment> segments;
};

class Bytes {
  public:
    explicit Bytes(bool big) : big_(big) {}
    void put(std::uint64_t value, unsigned size) {
        for (unsigned i = 0; i < size; ++i) {
            const unsigned shift = 8 * (big_ ? size - 1 - i : i);
            out.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    }
    std::string out;

  private:
    bool big_;
};

inline std::string file(const Layout& l) {
    const unsigned word = l.is64 ? 8 : 4;
    const std::uint64_t header_size = l.is64 ? 64 : 52;
    const std::uint64_t phentsize = l.is64 ? 56 : 32;
    const std::uint64_t shentsize = l.is64 ? 64 : 40;
    const std::uint64_t phoff = header_size;

    // The contents, one section after the other behind the program headers.
    std::vector<std::uint64_t> offsets;
    std::uint64_t at = phoff + phentsize * l.segments.size();
    std::string contents;
    for (const Section& s : l.sections) {
        offsets.push_back(at);
        if (s.type == NOBITS) continue;
        contents.append(s.data.begin(), s.data.end());
        at += s.data.size();
    }
    std::string names(1, '\0');
    std::vector<std::uint64_t> name_at;
    for (const Section& s : l.sections) {
        name_at.push_back(names.size());
        names += s.name + '\0';
    }
    const std::uint64_t shstrtab_name = names.size();
    names += std::string(".shstrtab") + '\0';
    const std::uint64_t names_offset = at;
    const std::uint64_t shoff = names_offset + names.size();
    const std::uint64_t shnum = l.sections.size() + 2;  // the null section and the names

    Bytes b(l.big_endian);
    b.out = std::string(
        "\x7F"
        "ELF",
        4);
    b.put(l.is64 ? 2 : 1, 1);
    b.put(l.big_endian ? 2 : 1, 1);
    b.put(1, 1);
    b.out.resize(16, '\0');
    b.put(2, 2);  // an executable
    b.put(0, 2);  // no particular machine
    b.put(1, 4);
    b.put(0, word);  // entry
    b.put(l.segments.empty() ? 0 : phoff, word);
    b.put(shoff, word);
    b.put(0, 4);
    b.put(header_size, 2);
    b.put(phentsize, 2);
    b.put(l.segments.size(), 2);
    b.put(shentsize, 2);
    b.put(shnum, 2);
    b.put(shnum - 1, 2);

    auto size_of = [&](const Section& s) {
        return s.type == NOBITS ? s.nobits_size : std::uint64_t{s.data.size()};
    };
    for (const Segment& seg : l.segments) {
        const unsigned first = seg.sections.front();
        const std::uint64_t start = seg.with_headers ? 0 : offsets[first];
        const std::uint64_t lead = offsets[first] - start;
        const std::uint64_t vaddr = l.sections[first].address - lead;
        std::uint64_t file_end = start, memory_end = vaddr;
        for (unsigned i : seg.sections) {
            const Section& s = l.sections[i];
            if (s.type != NOBITS) file_end = std::max(file_end, offsets[i] + s.data.size());
            memory_end = std::max(memory_end, s.address + size_of(s));
        }
        b.put(1, 4);  // PT_LOAD
        if (l.is64) b.put(5, 4);
        b.put(start, word);
        b.put(vaddr, word);
        b.put(seg.load - lead, word);
        b.put(file_end - start, word);
        b.put(memory_end - vaddr, word);
        if (!l.is64) b.put(5, 4);
        b.put(1, word);
    }
    b.out += contents;
    b.out += names;

    auto section_header = [&](std::uint64_t name, std::uint32_t type, std::uint64_t flags,
                              std::uint64_t address, std::uint64_t offset, std::uint64_t size) {
        b.put(name, 4);
        b.put(type, 4);
        b.put(flags, word);
        b.put(address, word);
        b.put(offset, word);
        b.put(size, word);
        b.put(0, 4);
        b.put(0, 4);
        b.put(1, word);
        b.put(0, word);
    };
    section_header(0, 0, 0, 0, 0, 0);
    for (std::size_t i = 0; i < l.sections.size(); ++i) {
        const Section& s = l.sections[i];
        section_header(name_at[i], s.type, s.flags, s.address, offsets[i], size_of(s));
    }
    section_header(shstrtab_name, 3, 0, 0, names_offset, names.size());  // SHT_STRTAB
    return b.out;
}

}  // namespace elf_writer
