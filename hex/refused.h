// Where a refused HEX file went wrong and what it looks like, for the English line behind the
// message: its lines and columns as an editor shows them, and its form when it is no Intel HEX.
// Worked out only once a file has been refused, from the copy of the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/state.h"

// The line and column of the byte at offset at of text (length bytes; at may be length), from 1,
// as an editor shows them: every line end that the converters take (a line feed, a carriage
// return and a line feed, a carriage return alone) begins a line, and every byte of a line
// counts, the carriage returns that the tool drops included. The line feed of a carriage return
// and line feed stands where its carriage return does, at the line's end.
struct EditorPlace {
    unsigned line;
    unsigned column;
};
EditorPlace editor_place(const std::uint8_t* text, std::size_t length, std::size_t at);

// What a file looks like by its contents, in the order that lptprog-image tells its forms apart,
// but that a file whose first line that holds anything begins with a record mark is Intel HEX:
// damaged, it is still no binary to be programmed byte for byte.
FileForm file_form(const std::uint8_t* text, std::size_t length);
