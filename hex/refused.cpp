#include "hex/refused.h"

#include <cstring>

#include "hex/record.h"

namespace {

constexpr std::uint8_t LINE_FEED = 0x0A;
constexpr std::uint8_t CARRIAGE_RETURN = 0x0D;

// A line ends at a line feed, and at a carriage return that no line feed follows.
bool ends_line(const std::uint8_t* text, std::size_t length, std::size_t at) {
    if (text[at] == LINE_FEED) return true;
    return text[at] == CARRIAGE_RETURN && (at + 1 == length || text[at + 1] != LINE_FEED);
}

// ---- the forms

constexpr std::uint8_t ELF_MAGIC[] = {0x7F, 'E', 'L', 'F'};
constexpr std::uint8_t BYTE_ORDER_MARK[] = {0xEF, 0xBB, 0xBF};

bool begins_with(const std::uint8_t* text, std::size_t length, const void* start, std::size_t n) {
    return length >= n && std::memcmp(text, start, n) == 0;
}

bool holds(const std::uint8_t* text, std::size_t length, const char* piece, std::size_t n) {
    return n > 0 && length >= n && memmem(text, length, piece, n) != nullptr;
}

// One line of text from at: its length without the line end, and where the next one begins.
struct TextLine {
    std::size_t at;
    std::size_t length;
    std::size_t next;
};
TextLine line_from(const std::uint8_t* text, std::size_t length, std::size_t at) {
    std::size_t end = at;
    while (end < length && !ends_line(text, length, end) &&
           !(text[end] == CARRIAGE_RETURN && text[end + 1] == LINE_FEED))
        ++end;
    std::size_t next = end;
    if (next < length) {
        const bool pair =
            text[next] == CARRIAGE_RETURN && next + 1 < length && text[next + 1] == LINE_FEED;
        next += pair ? 2 : 1;
    }
    return {at, end - at, next};
}

bool line_begins_with(const std::uint8_t* text, const TextLine& line, const char* start) {
    const std::size_t n = std::strlen(start);
    return line.length >= n && std::memcmp(text + line.at, start, n) == 0;
}

// What only the tool's own output holds: its prompt or a message, in either of its character
// sets; a line of its own in English; or a dump's identifier or first block in its first lines.
bool holds_tool_output(const std::uint8_t* text, std::size_t length) {
    const OperatorTexts* const BOTH[] = {&SHIFT_JIS_TEXTS, &UTF8_TEXTS};
    for (const OperatorTexts* texts : BOTH) {
        // Without their line end, which a console may have turned into a CR LF.
        if (holds(text, length, texts->prompt, std::strlen(texts->prompt) - 1)) return true;
        for (unsigned code = 1; code <= 4; ++code) {
            const char* message = texts->message[code];
            if (holds(text, length, message, std::strlen(message) - 1)) return true;
        }
    }
    unsigned number = 0;
    for (std::size_t at = 0; at < length; ++number) {
        const TextLine line = line_from(text, length, at);
        if (line_begins_with(text, line, "lptprog: ")) return true;
        if (number < 2 &&
            (line_begins_with(text, line, "ID=") || line_begins_with(text, line, "READ BLOCK #")))
            return true;
        at = line.next;
    }
    return false;
}

// Where the UTF-8 sequence that begins at text[at] ends; 0 when it is none.
std::size_t utf8_end(const std::uint8_t* text, std::size_t length, std::size_t at) {
    const std::uint8_t lead = text[at];
    std::size_t n;
    std::uint8_t low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 2;
        if (lead == 0xE0) low = 0xA0;   // no overlong form
        if (lead == 0xED) high = 0x9F;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (length - at <= n) return 0;
    if (text[at + 1] < low || text[at + 1] > high) return 0;
    for (std::size_t i = 2; i <= n; ++i) {
        if (text[at + i] < 0x80 || text[at + i] > 0xBF) return 0;
    }
    return at + n + 1;
}

// Text: no control byte but tab, line feed, form feed and carriage return, and UTF-8 throughout.
bool is_text(const std::uint8_t* text, std::size_t length) {
    for (std::size_t at = 0; at < length;) {
        const std::uint8_t ch = text[at];
        if (ch >= 0x80) {
            at = utf8_end(text, length, at);
            if (at == 0) return false;
            continue;
        }
        if (ch < 0x20 && ch != '\t' && ch != LINE_FEED && ch != '\f' && ch != CARRIAGE_RETURN)
            return false;
        ++at;
    }
    return true;
}

bool is_blank(const std::uint8_t* text, const TextLine& line) {
    for (std::size_t i = line.at; i < line.at + line.length; ++i) {
        if (text[i] != ' ' && text[i] != '\t' && text[i] != CARRIAGE_RETURN) return false;
    }
    return true;
}

}  // namespace

EditorPlace editor_place(const std::uint8_t* text, std::size_t length, std::size_t at) {
    unsigned line = 1;
    std::size_t begins = 0;
    for (std::size_t i = 0; i < at && i < length; ++i) {
        if (ends_line(text, length, i)) {
            ++line;
            begins = i + 1;
        }
    }
    std::size_t shown = at;
    if (at > begins && at < length && text[at] == LINE_FEED && text[at - 1] == CARRIAGE_RETURN)
        --shown;
    return {line, static_cast<unsigned>(shown - begins + 1)};
}

FileForm file_form(const std::uint8_t* text, std::size_t length) {
    if (begins_with(text, length, ELF_MAGIC, sizeof ELF_MAGIC)) return FORM_ELF;
    // The first line that holds anything, behind a byte order mark at the very start.
    std::size_t at = begins_with(text, length, BYTE_ORDER_MARK, sizeof BYTE_ORDER_MARK)
                         ? sizeof BYTE_ORDER_MARK
                         : 0;
    TextLine first = {at, 0, at};
    while (at < length) {
        first = line_from(text, length, at);
        if (!is_blank(text, first)) break;
        at = first.next;
    }
    std::size_t lead = first.at;
    while (lead < first.at + first.length && (text[lead] == ' ' || text[lead] == '\t')) ++lead;
    const bool marked = lead < first.at + first.length && text[lead] == hex_record::MARK;
    const bool tool_output = holds_tool_output(text, length);
    const bool text_only = is_text(text, length);
    // lptprog-image tells Intel HEX by a record mark that stands first on its line.
    const bool blanks_first = lead != first.at;
    if (marked)
        return tool_output || !text_only || blanks_first ? FORM_INTEL_HEX_UNSEEN : FORM_INTEL_HEX;
    if (tool_output) return FORM_DUMP;
    if (!text_only) return FORM_BINARY;
    if (first.length >= 2 && text[first.at] == 'S' && text[first.at + 1] >= '0' &&
        text[first.at + 1] <= '9')
        return FORM_S_RECORDS;
    return FORM_INTEL_HEX;
}
