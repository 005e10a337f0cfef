#include <algorithm>
#include <cstring>

#include "companion/image/firmware.h"

#if LPT_HAVE_LIBELF
#include <gelf.h>
#include <libelf.h>
#endif

namespace image {

namespace {

Fault elf_fault(std::string text) {
    return {0, NO_OFFSET, std::move(text)};
}

}  // namespace

#if LPT_HAVE_LIBELF

namespace {

// A section's load address: where its segment is loaded plus the section's place in that
// segment, as the converters that write HEX files from ELF take it. A section that no segment
// holds (a relocatable object's) is loaded at its own address.
std::uint64_t load_address(const GElf_Shdr& section, const std::vector<GElf_Phdr>& segments) {
    for (const GElf_Phdr& segment : segments) {
        const bool in_file =
            section.sh_offset >= segment.p_offset &&
            section.sh_offset + section.sh_size <= segment.p_offset + segment.p_filesz;
        const bool in_memory =
            section.sh_addr >= segment.p_vaddr &&
            section.sh_addr + section.sh_size <= segment.p_vaddr + segment.p_memsz;
        if (in_file && in_memory) return segment.p_paddr + (section.sh_offset - segment.p_offset);
    }
    return section.sh_addr;
}

std::string libelf_reason() {
    const char* reason = elf_errmsg(-1);
    return reason != nullptr ? reason : "unknown";
}

// What a loader puts into memory from the file; .bss and its kind are only room.
bool loaded(const GElf_Shdr& section) {
    return (section.sh_flags & SHF_ALLOC) != 0 && section.sh_type != SHT_NOBITS &&
           section.sh_size != 0;
}

// One section header: the header, its name, and whether it is taken.
struct Header {
    GElf_Shdr shdr;
    std::string name;  // for messages: the section's own, or its number when it has none
    bool taken;
};

class Sections {
  public:
    Sections(Elf* elf, std::size_t names, const std::vector<std::string>& wanted)
        : elf_(elf), names_(names), wanted_(wanted), found_(wanted.size()) {}

    // Header i, false (with libelf's reason) when it cannot be read.
    bool read(std::size_t i, Header* header) {
        Elf_Scn* scn = elf_getscn(elf_, i);
        if (scn == nullptr || gelf_getshdr(scn, &header->shdr) == nullptr) return false;
        const char* raw = elf_strptr(elf_, names_, header->shdr.sh_name);
        const std::string name = raw != nullptr ? raw : "";
        header->name = name.empty() ? format("section %zu", i) : name;
        header->taken = loaded(header->shdr);
        if (header->taken && !wanted_.empty()) {
            header->taken = false;
            for (std::size_t w = 0; w < wanted_.size(); ++w) {
                if (wanted_[w] != name) continue;
                header->taken = true;
                found_[w] = true;
            }
        }
        return true;
    }
    bool found(std::size_t i) const { return found_[i]; }

  private:
    Elf* elf_;
    std::size_t names_;
    const std::vector<std::string>& wanted_;
    std::vector<bool> found_;
};

void read_sections(Elf* elf, const std::vector<std::string>& wanted, std::size_t limit,
                   Firmware* f) {
    auto refuse = [&](std::string text) { f->faults.push_back(elf_fault(std::move(text))); };
    std::size_t names = 0, count = 0, segment_count = 0;
    GElf_Ehdr file_header;
    if (gelf_getehdr(elf, &file_header) == nullptr || elf_getshdrnum(elf, &count) != 0 ||
        elf_getshdrstrndx(elf, &names) != 0 || elf_getphdrnum(elf, &segment_count) != 0) {
        return refuse("an ELF file whose headers libelf cannot read: " + libelf_reason());
    }
    // libelf counts no sections at all where the file does not hold their table whole, which
    // would pass for a file without sections: the table that the header gives must be there.
    // (A count of 0 at a table's offset is the count that section 0 holds, for many sections.)
    const std::size_t header_size = gelf_fsize(elf, ELF_T_SHDR, 1, EV_CURRENT);
    const std::size_t file_size = f->data.size();
    const std::uint64_t listed = file_header.e_shnum != 0   ? file_header.e_shnum
                                 : file_header.e_shoff != 0 ? std::max<std::size_t>(count, 1)
                                                            : 0;
    if (listed != 0 && (file_header.e_shoff > file_size ||
                        (file_size - file_header.e_shoff) / header_size < listed)) {
        return refuse(
            format("section headers past the end of the file: %llu %s of %zu bytes at offset "
                   "%llu, in a file of %zu bytes",
                   static_cast<unsigned long long>(listed), listed == 1 ? "header" : "headers",
                   header_size, static_cast<unsigned long long>(file_header.e_shoff), file_size));
    }
    std::vector<GElf_Phdr> segments;
    for (std::size_t i = 0; i < segment_count; ++i) {
        GElf_Phdr segment;
        if (gelf_getphdr(elf, static_cast<int>(i), &segment) != nullptr &&
            segment.p_type == PT_LOAD) {
            segments.push_back(segment);
        }
    }

    // The headers alone first: what the sections taken hold in all, before a byte of them is
    // read. Headers may all name the same bytes of the file, so that their sum, not the file's
    // size, is what reading them would cost.
    Sections sections(elf, names, wanted);
    Header header;
    std::uint64_t total = 0;
    for (std::size_t i = 1; i < count; ++i) {
        if (!sections.read(i, &header)) {
            return refuse(
                format("section header %zu cannot be read: %s", i, libelf_reason().c_str()));
        }
        if (header.taken) total += std::min<std::uint64_t>(header.shdr.sh_size, limit + 1);
        if (total > limit) {
            return refuse(format(
                "its allocated sections add up to more than %zu bytes, the limit of any input",
                limit));
        }
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (!sections.found(i)) {
            refuse("--section " + wanted[i] + ": no allocated section of that name with contents");
        }
    }
    if (!f->faults.empty()) return;

    for (std::size_t i = 1; i < count; ++i) {
        sections.read(i, &header);
        if (!header.taken) continue;
        // The bytes as the file holds them, where they lie in it: the device gets them in the
        // target's byte order.
        Elf_Data* data = elf_rawdata(elf_getscn(elf, i), nullptr);
        const auto* begin =
            data != nullptr ? static_cast<const std::uint8_t*>(data->d_buf) : nullptr;
        const bool in_file = begin != nullptr && data->d_size == header.shdr.sh_size &&
                             begin >= f->data.data() &&
                             begin + data->d_size <= f->data.data() + f->data.size();
        if (!in_file) {
            return refuse(header.name + ": its contents cannot be read: " +
                          (data == nullptr ? libelf_reason() : "they are not in the file"));
        }
        f->runs.push_back({0, load_address(header.shdr, segments),
                           static_cast<std::size_t>(begin - f->data.data()), data->d_size,
                           header.name});
    }
    if (f->runs.empty()) {
        refuse("an ELF file with no allocated section that has contents: nothing for the device");
    }
}

}  // namespace

Firmware read_elf(Bytes input, const std::vector<std::string>& sections, std::size_t limit) {
    Firmware f;
    if (elf_version(EV_CURRENT) == EV_NONE) {
        f.faults.push_back(elf_fault("libelf cannot be used: " + libelf_reason()));
        return f;
    }
    // A copy: libelf may turn the headers of the other byte order round where they lie. The
    // sections' bytes are read in it, where they lie too.
    f.data.assign(input.begin(), input.end());
    Elf* elf = elf_memory(reinterpret_cast<char*>(f.data.data()), f.data.size());
    if (elf == nullptr) {
        f.faults.push_back(elf_fault("an ELF file that libelf cannot read: " + libelf_reason()));
    } else if (elf_kind(elf) != ELF_K_ELF) {
        f.faults.push_back(elf_fault("not an ELF file: it does not begin with the ELF header"));
    } else {
        read_sections(elf, sections, limit, &f);
    }
    if (elf != nullptr) elf_end(elf);
    return f;
}

#else

Firmware read_elf(Bytes, const std::vector<std::string>&, std::size_t) {
    Firmware f;
    f.faults.push_back(
        elf_fault("an ELF file, and lptprog-image was built without libelf: install the package "
                  "libelf-dev and build it again"));
    return f;
}

#endif

}  // namespace image
