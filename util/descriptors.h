// The opening of closed standard descriptors, for the tool's start and the simulator's.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

// Descriptors 0 to 2 opened on /dev/null where closed: a closed one would be the next that
// open() hands out, and no file opened later (the HEX file, the image) may become standard
// input, output or error.
inline void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int opened = open("/dev/null", O_RDWR);
            if (opened != -1 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}
