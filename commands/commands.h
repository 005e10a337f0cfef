// The three commands the operator can give. Each returns 0 once it has run to its end, with the
// port lines at rest; every failure ends the process inside the command.
#pragma once

int read_command();
int program_command(const char* file_name);
int verify_command(const char* file_name);
