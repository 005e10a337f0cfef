// The three commands the operator can give. Each returns 0 once it has run to its end, with the
// port lines at rest; every failure ends the process inside the command.
#pragma once

int read_command();
int program_command(const char* file_name);
int verify_command(const char* file_name);

// ---- shared by the commands -------------------------------------------------------------

// After each phase of a command: a failure recorded since ends the run with its message.
void check();

// What a command begins its use of the device for. Program and verify begin alike; read has
// always begun in its own way: its identifier line shows the low byte alone, and a set-up that
// fails shows only at the check of block 0, after that line.
enum DeviceUse : unsigned char { FOR_PROGRAMMING_OR_VERIFYING, FOR_READING };

// The operator prompt, then start-up and set-up with their checks, and the identifier line:
// how every command begins its use of the device.
void start_device(DeviceUse use);

// Opens the HEX file into hex_file and reads it whole into the reader's copy. A file that cannot
// be opened or read, a directory included, ends the run with code 2 before anything is printed,
// and one too large for a HEX file of the device with code 3.
void open_hex_file(const char* file_name);

// Reads the copy of the HEX file through once, so that a file the reader refuses ends the run
// with its code before the prompt, and then sets the reader back to its start as it was at the
// start of the run. Program would otherwise find a bad record only after the erase, with the
// blocks before it programmed; verify would compare blocks of a file that program refuses and
// report a difference where the file is at fault.
void check_hex_file();
