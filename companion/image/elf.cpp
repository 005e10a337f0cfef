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

void read_sections(Elf* elf, const std::vector<std::string>& wanted, Firmware* f) {
    std::size_t names = 0, count = 0;
    if (elf_getshdrstrndx(elf, &names) != 0 || elf_getphdrnum(elf, &count) != 0) {
        f->faults.push_back(
            elf_fault("an ELF file whose headers libelf cannot read: " + libelf_reason()));
        return;
    }
    std::vector<GElf_Phdr> segments;
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Phdr segment;
        if (gelf_getphdr(elf, static_cast<int>(i), &segment) != nullptr &&
            segment.p_type == PT_LOAD) {
            segments.push_back(segment);
        }
    }
    std::vector<bool> found(wanted.size());
    for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr section;
        if (gelf_getshdr(scn, &section) == nullptr) continue;
        const char* raw_name = elf_strptr(elf, names, section.sh_name);
        const std::string name = raw_name != nullptr ? raw_name : "";
        // What a loader puts into memory from the file; .bss and its kind are only room.
        const bool loaded = (section.sh_flags & SHF_ALLOC) != 0 && section.sh_type != SHT_NOBITS &&
                            section.sh_size != 0;
        if (!loaded) continue;
        if (!wanted.empty()) {
            const auto at = std::find(wanted.begin(), wanted.end(), name);
            if (at == wanted.end()) continue;
            found[static_cast<std::size_t>(at - wanted.begin())] = true;
        }
        // The bytes as the file holds them: the device gets them in the target's byte order.
        Elf_Data* data = elf_rawdata(scn, nullptr);
        if (data == nullptr || data->d_size != section.sh_size) {
            f->faults.push_back(
                elf_fault(name + ": its contents cannot be read: " + libelf_reason()));
            return;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(data->d_buf);
        f->runs.push_back(
            {0, load_address(section, segments), {bytes, bytes + data->d_size}, name});
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (!found[i]) {
            f->faults.push_back(elf_fault("--section " + wanted[i] +
                                          ": no allocated section of that name with contents"));
        }
    }
    if (f->faults.empty() && f->runs.empty()) {
        f->faults.push_back(
            elf_fault("an ELF file with no allocated section that has contents: "
                      "nothing for the device"));
    }
}

}  // namespace

Firmware read_elf(Bytes input, const std::vector<std::string>& sections) {
    Firmware f;
    if (elf_version(EV_CURRENT) == EV_NONE) {
        f.faults.push_back(elf_fault("libelf cannot be used: " + libelf_reason()));
        return f;
    }
    // A copy: libelf may turn the headers of the other byte order round where they lie.
    std::vector<char> copy(input.begin(), input.end());
    Elf* elf = elf_memory(copy.data(), copy.size());
    if (elf == nullptr) {
        f.faults.push_back(elf_fault("an ELF file that libelf cannot read: " + libelf_reason()));
    } else if (elf_kind(elf) != ELF_K_ELF) {
        f.faults.push_back(elf_fault("not an ELF file: it does not begin with the ELF header"));
    } else {
        read_sections(elf, sections, &f);
    }
    if (elf != nullptr) elf_end(elf);
    return f;
}

#else

Firmware read_elf(Bytes, const std::vector<std::string>&) {
    Firmware f;
    f.faults.push_back(
        elf_fault("an ELF file, and lptprog-image was built without libelf: install the package "
                  "libelf-dev and build it again"));
    return f;
}

#endif

}  // namespace image
