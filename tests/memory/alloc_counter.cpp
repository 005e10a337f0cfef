// An LD_PRELOAD library that counts the heap calls of a process and, at its exit, writes them
// to the file that LPT_ALLOC_REPORT names:
//
//     before-key malloc N calloc N realloc N aligned N free N
//     after-key malloc N calloc N realloc N aligned N free N
//     after-key-call malloc SIZE OBJECT (one line per allocating call after the key, in order)
//
// The key is the first read of standard input: the operator's key ends the prompt, and from
// there on the tool runs its device commands, its record loop and the line driver. OBJECT is
// the file name of the object that called: libc.so.6 for the C library's own buffers,
// libstdc++.so.6 for operator new, which comes here through malloc, the executable's for the
// tool and the simulator. Only plain storage is used, so that counting allocates nothing.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

// The C library's own entry points, which these wrappers pass every call on to. The wrappers
// carry the C library's noexcept, so that they match its declarations.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
ssize_t __read(int fd, void* buffer, std::size_t size);
}

namespace {

enum Call { MALLOC, CALLOC, REALLOC, ALIGNED, FREE, CALLS };
constexpr const char* NAMES[CALLS] = {"malloc", "calloc", "realloc", "aligned", "free"};

enum Phase { BEFORE_KEY, AFTER_KEY, PHASES };
constexpr const char* PHASE_NAMES[PHASES] = {"before-key", "after-key"};

Phase phase = BEFORE_KEY;
unsigned long counts[PHASES][CALLS];

struct Logged {
    Call call;
    std::size_t size;
    void* caller;
};
constexpr unsigned LOGGED = 256;  // after the key; any beyond are counted only
Logged after_key[LOGGED];
unsigned logged = 0;

void count(Call call, std::size_t size, void* caller) {
    ++counts[phase][call];
    if (phase == AFTER_KEY && call != FREE && logged < LOGGED)
        after_key[logged++] = {call, size, caller};
}

const char* object_of(void* address) {
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "?";
    const char* name = info.dli_fname;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '/') name = p + 1;
    }
    return *name != '\0' ? name : "?";
}

// A report line built without the heap or stdio.
struct Line {
    char text[256];
    std::size_t size = 0;
    Line& add(const char* s) {
        while (*s != '\0' && size < sizeof text) text[size++] = *s++;
        return *this;
    }
    Line& number(unsigned long value) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0 && size < sizeof text) text[size++] = digits[--n];
        return *this;
    }
    void write_to(int fd) const {
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = write(fd, text + done, size - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
};

// What the report itself might allocate is left out of it.
__attribute__((destructor)) void write_report() {
    unsigned long seen[PHASES][CALLS];
    for (int p = 0; p < PHASES; ++p) {
        for (int c = 0; c < CALLS; ++c) seen[p][c] = counts[p][c];
    }
    unsigned calls = logged;
    logged = LOGGED;

    const char* path = std::getenv("LPT_ALLOC_REPORT");
    if (path == nullptr) return;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    for (int p = 0; p < PHASES; ++p) {
        Line line;
        line.add(PHASE_NAMES[p]);
        for (int c = 0; c < CALLS; ++c) line.add(" ").add(NAMES[c]).add(" ").number(seen[p][c]);
        line.add("\n").write_to(fd);
    }
    for (unsigned i = 0; i < calls; ++i) {
        Line line;
        line.add("after-key-call ").add(NAMES[after_key[i].call]).add(" ");
        line.number(after_key[i].size).add(" ").add(object_of(after_key[i].caller));
        line.add("\n").write_to(fd);
    }
    close(fd);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept {
    count(MALLOC, size, __builtin_return_address(0));
    return __libc_malloc(size);
}

void* calloc(std::size_t n, std::size_t size) noexcept {
    count(CALLOC, n * size, __builtin_return_address(0));
    return __libc_calloc(n, size);
}

void* realloc(void* block, std::size_t size) noexcept {
    count(REALLOC, size, __builtin_return_address(0));
    return __libc_realloc(block, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    count(ALIGNED, size, __builtin_return_address(0));
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    count(ALIGNED, size, __builtin_return_address(0));
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
    count(ALIGNED, size, __builtin_return_address(0));
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *block = p;
    return 0;
}

void free(void* block) noexcept {
    if (block != nullptr) count(FREE, 0, nullptr);
    __libc_free(block);
}

ssize_t read(int fd, void* buffer, std::size_t size) {
    if (fd == STDIN_FILENO) phase = AFTER_KEY;
    return __read(fd, buffer, size);
}

}  // extern "C"
