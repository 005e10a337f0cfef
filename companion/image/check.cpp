/*
 * Judges whether a firmware file can go to the device unchanged, and words the answer as a report.
 * check_file chooses the path by the form asked for. For Intel HEX, the same bytes are read under
 * the tool's rules and under the format's, both readings add to one shared list of findings, and
 * verdict then compares the two resulting device images. Other forms are imported just to learn
 * what is wrong with them. The list is sorted by line before printing, and the status needs both
 * an error-free list and equal images.
 */
#include "companion/image/check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "companion/image/firmware.h"
#include "companion/image/tool_reading.h"
#include "hex/record.h"

namespace image {

namespace {

struct Finding {
    unsigned line;  // 0: the file as a whole
    // An error alone makes the status 1. A note does not, though the image comparison may still do
    // so.
    bool error;
    std::string text;
};

std::string plural(std::size_t n, const char* one, const char* many) {
    return format("%zu %s", n, n == 1 ? one : many);
}

// The upper bound is inclusive, hence the minus one: a base of 0x8000 gives 0x8000 to 0xBFFF.
std::string window(std::uint64_t base) {
    return format("the device's 16 KiB at 0x%04llX to 0x%04llX",
                  static_cast<unsigned long long>(base),
                  static_cast<unsigned long long>(base + DEVICE_SIZE - 1));
}

// What the reader passed over on a line, from its fields.
std::string passed_over(const Line& line) {
    using namespace hex_record;
    // Reads two hex digits as a byte, so "10" gives 16. A line too short or a character that is no
    // digit gives -1, which matches no record type and so leads to the general wording at the end.
    auto field = [&](unsigned at) {
        if (line.length < at + 2) return -1;
        const std::uint8_t high = digit_value(line[at]), low = digit_value(line[at + 1]);
        return high == NOT_A_DIGIT || low == NOT_A_DIGIT ? -1 : high * 16 + low;
    };
    const int count = field(COUNT_AT), type = field(TYPE_AT);
    if (type == DATA && count == 0) return "a data record of no bytes, which lptprog passes over";
    if (type == SEGMENT_BASE || type == LINEAR_BASE) {
        return "an extended address record of 0000, which lptprog passes over: the addresses "
               "stay as they are";
    }
    if (type == SEGMENT_START || type == LINEAR_START) {
        return "a start address record, which lptprog passes over";
    }
    return "lptprog passes over this line";
}

// The findings of the tool's reading: its refusal, what it passes over, and what the device
// gets that the file did not put there.
void tool_findings(const Input& input, const ToolReading& reading, std::uint64_t base,
                   std::vector<Finding>* findings) {
    // Numbered as the tool reads them: only a line feed ends a line.
    std::vector<Line> lines(1);
    // The vector already holds one empty entry, so lines[n] is line n counted from 1, and 0 stays
    // free to mean no line.
    Lines split(input.view(), Lines::LINE_FEED_ONLY);
    for (Line line; split.next(&line);) lines.push_back(line);

    // There is no return after a refusal: whatever passed-over lines and records the reading holds
    // still give their findings below.
    if (reading.code != 0) {
        findings->push_back(
            {reading.refused_line, true, "lptprog refuses the file: " + reading.why});
    }
    for (unsigned number : reading.passed_over) {
        findings->push_back({number, false, passed_over(lines[number])});
    }
    // The line that last wrote each byte of the reader's buffer; 0 for the zeros it starts with.
    std::array<unsigned, BLOCK_SIZE> written_by{};
    // Holds line numbers by block; 0 means that no record has gone to the block yet.
    std::array<unsigned, BLOCK_COUNT> programmed_by{};
    for (const ToolRecord& r : reading.records) {
        // The remainder keeps the index inside programmed_by. With 256 blocks of 64 bytes, block
        // 260 is counted as block 4.
        const unsigned block = r.block % BLOCK_COUNT;
        // A note is enough here, because verdict counts the file's bytes outside the window itself
        // and then withholds exact.
        if (r.address < base || r.address - base >= DEVICE_SIZE) {
            findings->push_back(
                {r.line, false,
                 format("data at 0x%04X is outside %s: lptprog programs it into block %03u",
                        r.address, window(base).c_str(), block)});
        }
        // Program erases once, before its first block, so a second pass over a block can just
        // clear more bits: F0 followed by 3C leaves 30.
        if (programmed_by[block] != 0) {
            findings->push_back({r.line, true,
                                 format("block %03u is programmed again, first by line %u: the "
                                        "device holds the AND of both",
                                        block, programmed_by[block])});
        }
        programmed_by[block] = r.line;
        // A short record leaves the rest of the reader's buffer as it was, and the whole block is
        // still sent. The count being below BLOCK_SIZE also means that tail points at a real
        // element, so *tail may be read.
        if (r.count < BLOCK_SIZE) {
            const auto tail = written_by.begin() + r.count;
            const bool one =
                std::all_of(tail, written_by.end(), [&](unsigned l) { return l == *tail; });
            std::string from = !one         ? "from the records before"
                               : *tail == 0 ? "as zero bytes"
                                            : format("from the record on line %u", *tail);
            findings->push_back({r.line, true,
                                 format("a record of %u bytes: lptprog programs bytes %u to 63 "
                                        "of block %03u %s",
                                        r.count, r.count, block, from.c_str())});
        }
        // Entries past the count keep their older line, just as the buffer keeps its older data,
        // so the next short record is traced correctly. The minimum keeps the fill inside the
        // array for a count above 64.
        std::fill_n(written_by.begin(), std::min<unsigned>(r.count, BLOCK_SIZE), r.line);
    }
}

// What the device will hold against what the file says, for the summary.
std::string verdict(const ToolReading& reading, const Firmware& firmware, std::uint64_t base,
                    bool* exact) {
    *exact = false;
    // Program checks the file through before it starts the device, so a refusal comes ahead of the
    // erase.
    if (reading.code != 0) return "lptprog refuses the file, and the device stays as it was";
    std::array<std::uint8_t, DEVICE_SIZE> device, file;
    program_image(reading, device);
    // Addresses that the file does not mention are expected to read as erased, so padding that the
    // tool programs there with another value counts as a difference.
    file.fill(ERASED);
    std::size_t outside = 0;
    for (const Run& run : firmware.runs) {
        const Bytes bytes = firmware.bytes(run);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::uint64_t address = run.address + i;
            if (address < base || address - base >= DEVICE_SIZE) {
                ++outside;
            } else {
                // The index is an offset from base, below DEVICE_SIZE by the test above. Where
                // runs overlap, the later one in the list stands.
                file[address - base] = bytes[i];
            }
        }
    }
    std::size_t differ = 0, first = 0;
    // Walks downwards so that first ends at the lowest difference without a further test: with
    // differences at 0x0100 and 0x0040, it is set to 0x0100 and then to 0x0040. It is an offset in
    // the device, not an address in the file.
    for (std::size_t a = DEVICE_SIZE; a-- > 0;) {
        if (device[a] != file[a]) {
            ++differ;
            first = a;
        }
    }
    std::vector<std::string> parts;
    if (differ != 0) {
        parts.push_back(
            format("%s, the first at 0x%04zX (the file says %02X, the device will "
                   "hold %02X)",
                   plural(differ, "byte differs", "bytes differ").c_str(), first, file[first],
                   device[first]));
    }
    if (outside != 0) {
        parts.push_back(
            format("%s outside %s",
                   plural(outside, "byte of the file lies", "bytes of the file lie").c_str(),
                   window(base).c_str()));
    }
    // Both tests must have found nothing. The return here also guarantees that parts[0] exists
    // below.
    if (parts.empty()) {
        *exact = true;
        return "the device will hold exactly what the file says";
    }
    std::string text = "the device will not hold what the file says: " + parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) text += "; " + parts[i];
    return text;
}

// An Intel HEX file: the findings of both readings, and the verdict.
std::string check_intel_hex(const Input& input, const CheckRequest& request,
                            std::vector<Finding>* findings, bool* exact) {
    const Bytes bytes = input.view();
    // An empty file holds no bad record for the tool to refuse, so program would go on to the
    // erase. It is therefore reported as an error here.
    if (bytes.empty()) {
        findings->push_back({0, true, "the file is empty"});
        *exact = false;
        return "lptprog erases the device and programs nothing";
    }
    const ToolReading reading = read_as_the_tool(bytes);
    const Firmware firmware = read_intel_hex(bytes);
    tool_findings(input, reading, request.base, findings);
    for (const Fault& f : firmware.faults) {
        // The same fault as the one the tool stops at is said once.
        if (reading.code != 0 && f.line == reading.refused_line && f.text == reading.why) continue;
        findings->push_back({f.line, true, f.text});
    }
    if (begins_with_byte_order_mark(bytes)) {
        findings->push_back({1, false,
                             "a UTF-8 byte order mark, which lptprog-image passes over and "
                             "lptprog reads as part of the first record"});
    }
    Lines split(bytes, Lines::LINE_FEED_ONLY);
    for (Line line; split.next(&line);) {
        const Bytes text(line.text, line.length);
        // Looks for a carriage return with something other than a carriage return behind it. A
        // line "A\r\r" before its line feed does not match, but "A\rB" does.
        const auto lone =
            std::adjacent_find(text.begin(), text.end(), [](std::uint8_t a, std::uint8_t b) {
                return a == CARRIAGE_RETURN && b != CARRIAGE_RETURN;
            });
        if (lone != text.end()) {
            findings->push_back({line.number, false,
                                 "lines that end in a carriage return alone: lptprog-image takes "
                                 "each as a line of its own"});
            // One such line is enough to describe the file, so the note is given once.
            break;
        }
    }
    if (firmware.end_line == 0) {
        findings->push_back(
            {std::max(firmware.last_line, 1u), false, "the file ends without an end record"});
    } else if (firmware.after_end != 0) {
        findings->push_back(
            {firmware.after_end, false,
             format("lptprog reads nothing after the end record on line %u", firmware.end_line)});
    }
    const std::string summary = verdict(reading, firmware, request.base, exact);
    const bool errors =
        std::any_of(findings->begin(), findings->end(), [](const Finding& f) { return f.error; });
    // Equal images do not outweigh an error in the list: check_file still returns status 1, and
    // this wording explains why.
    if (*exact && errors) {
        return "the device will hold what lptprog reads in the file, but its text may be damaged, "
               "as the errors say";
    }
    return summary;
}

// A file of any other form: what lptprog-image hex finds wrong in it, if anything.
std::string check_other_form(const Input& input, const CheckRequest& request,
                             std::vector<Finding>* findings) {
    // This error keeps the status at 1 even when the import below succeeds.
    findings->push_back(
        {0, true, format("lptprog reads only Intel HEX, not %s", form_title(request.form))});
    // The imported image is dropped; the import is run for the fault it may return.
    Device device;
    if (auto fault =
            import_input(input.view(), request.form, request.base, request.sections, &device)) {
        findings->push_back({fault->line, true, fault->text});
    }
    return "lptprog cannot take the file as it stands";
}

}  // namespace

CheckReport check_file(const Input& input, const CheckRequest& request) {
    std::vector<Finding> findings;
    bool exact = false;
    std::string summary = request.form == Form::intel_hex
                              ? check_intel_hex(input, request, &findings, &exact)
                              : check_other_form(input, request, &findings);
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });

    CheckReport report{"", 1};
    std::size_t errors = 0;
    for (const Finding& f : findings) {
        report.text += input.name;
        if (f.line != 0) report.text += format(":%u", f.line);
        report.text += f.error ? ": error: " : ": note: ";
        report.text += f.text + "\n";
        if (f.error) ++errors;
    }
    report.status = errors == 0 && exact ? 0 : 1;
    if (report.status != 0) {
        // The command is suggested when fitting returns a placing for these bytes; otherwise the
        // summary stays as it is.
        if (const auto placing = fitting(input.view(), request)) {
            summary += "; lptprog-image hex turns it into a file that lptprog takes: " +
                       hex_command(input.name, *placing, "", "device.hex");
        }
    }
    report.text += input.name + ": " + form_title(request.form) + ", " +
                   plural(errors, "error", "errors") + ", " +
                   plural(findings.size() - errors, "note", "notes") + "; " + summary + "\n";
    return report;
}

}  // namespace image
