// The judge's report, and lptprog-sim --judge: the trace read, the model's contents and the
// waveform's file set up, the report printed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "sim/front_end.h"
#include "sim/judge.h"
#include "util/duration.h"

namespace sim {

namespace {

std::string duration(std::uint64_t ns) {
    char text[32];
    return duration_text(ns, text);
}

// Only 1 takes the singular, so 0 reads as "0 accesses".
std::string count(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// One pass over the steps gathers what the run did, and that text serves both the clean verdict
// and the run line. The lines then go out in a fixed order, the verdict first, so that a reader of
// the first line alone learns the outcome. Nothing in the judge changes here; judge_trace calls it
// only when reading ended without an error.
std::string Judge::report() const {
    const bool timed = this->timed();
    // Gives "access 12 @3400" in a timed trace and "access 12" in one without times.
    auto at = [&](std::uint64_t access, std::uint64_t time) {
        std::string text = "access " + std::to_string(access);
        if (timed) text += " @" + std::to_string(time);
        return text;
    };

    // What the run did, as its steps show it.
    std::uint64_t programmed = 0, read_back = 0, other = 0;
    bool start_up = false, set_up = false, identifier = false, erase = false;
    for (const Step& s : steps_) {
        switch (s.kind) {
            case START_UP:
                // Not when the run ended at the prompt.
                start_up = s.phase > 0;
                break;
            case SET_UP:
                set_up = true;
                break;
            case IDENTIFIER:
                identifier = true;
                break;
            case ERASE:
                erase = true;
                break;
            // A block counts once its device work is all there.
            case PROGRAM:
                if (complete(s)) ++programmed;
                break;
            case READ_BACK:
                if (complete(s)) ++read_back;
                break;
            // A block number alone neither programs nor reads anything back, so it adds nothing to
            // the run.
            case BLOCK:
                break;
            // COMMAND, HANDSHAKE and READ steps end here.
            default:
                ++other;
                break;
        }
    }
    std::string run;
    // The comma goes in only once run holds something, so whichever part comes first has none
    // before it.
    auto part = [&](const std::string& text) { run += (run.empty() ? "" : ", ") + text; };
    if (start_up) part("start-up");
    if (set_up) part("set-up");
    if (identifier) {
        char id[8];
        std::snprintf(id, sizeof id, "%04x", this->identifier());
        // Both bytes must have been read before the value is shown; with one of them absent the
        // step is still named, without a number.
        part(identifier_read() ? std::string("identifier ") + id : "identifier");
    }
    if (erase) part("erase");
    if (programmed > 0) part(count(programmed, "block programmed", "blocks programmed"));
    if (read_back > 0) part(count(read_back, "block read back", "blocks read back"));
    if (other > 0) part(count(other, "other step", "other steps"));
    // Reached also when steps exist but none counts, such as a lone BLOCK or a PROGRAM that is not
    // complete.
    if (run.empty()) run = "no device command";

    // The step of the last access is where a cut happened; the cut verdict and the cut line name
    // it.
    const Step& last = *step_of(accesses_);
    std::string out;
    // The verdict: the step and the reason first.
    if (findings_total_ > 0) {
        // The first KEPT findings are stored, so front() exists whenever the total is not 0.
        const Finding& f = findings_.front();
        out += step_name(*step_of(f.access)) + ", " + at(f.access, f.time) + ": " + f.text;
        // The total counts the findings that were not kept too: with 3 in all this adds "; 2 more
        // findings".
        if (findings_total_ > 1)
            out += "; " + count(findings_total_ - 1, "more finding", "more findings");
        // The reason for the cut is left to the cut line below, since the finding is the verdict
        // here.
        if (cut_) out += "; the trace is cut short";
    } else if (cut_) {
        out += step_name(last) + ": the trace is cut short after access " +
               std::to_string(accesses_) + ": " + cut_reason_;
    } else {
        out += "clean: " + run;
    }
    out += "\n";

    out += "trace: " + count(accesses_, "access", "accesses");
    out += timed ? " in " + duration(duration_ns()) : ", without times";
    if (!driver_.empty()) out += "; driver " + driver_;
    if (!port_.empty()) out += "; port " + port_;
    if (has_floor_) out += "; floor " + std::to_string(floor_ns_) + " ns";
    out += "\nrun: " + run + "\n";
    if (cut_)
        out += "cut: after access " + std::to_string(accesses_) + ", in the " + step_name(last) +
               ": " + cut_reason_ + "\n";

    // The finding of the verdict is listed again here, so that these lines are the whole kept
    // list.
    for (const Finding& f : findings_)
        out += "finding: " + step_name(*step_of(f.access)) + ": " + at(f.access, f.time) + ": " +
               f.text + "\n";
    // With 1005 findings, of which 1000 are kept, the line says 5 more.
    if (findings_total_ > findings_.size())
        out +=
            "finding: " + std::to_string(findings_total_ - findings_.size()) + " more not shown\n";

    for (const Step& s : steps_) {
        out += "step: " + step_name(s) + ": accesses " + std::to_string(s.first) + " to " +
               std::to_string(s.last);
        if (timed)
            out += ", @" + std::to_string(s.began) + " to @" + std::to_string(s.ended) + ", " +
                   duration(s.ended - s.began);
        for (std::size_t i = 0; i < s.waits.size(); ++i) {
            const Wait& w = s.waits[i];
            // Only the first wait brings the heading; the others follow it on the same line, as in
            // "; waits: 3 polls, 5 polls without ready".
            out += i == 0 ? "; waits: " : ", ";
            out += count(w.polls, "poll", "polls");
            if (timed) out += " in " + duration(w.ended - w.began);
            if (!w.ready) out += " without ready";
        }
        out += "\n";
    }

    // Periods, phases and gaps are all measured from times, so an untimed report ends here.
    if (!timed) {
        out += "timing: the trace has no times\n";
        return out;
    }
    // The caller passes where because an access period lies before its access, while a clock phase
    // ends at one. An empty spread has no shortest or median to show.
    auto spread = [&](const Spread& s, const char* where) {
        if (s.count() == 0) return std::string("none");
        return "shortest " + std::to_string(s.shortest()) + " ns " + where + " access " +
               std::to_string(s.shortest_at()) + ", median " + std::to_string(s.median()) + " ns";
    };
    out += "timing: access periods: " + spread(periods_, "before");
    out += has_floor_ ? "; floor " + std::to_string(floor_ns_) + " ns\n" : "; no floor named\n";
    out += "timing: clock high: " + spread(clock_high_, "ending at") +
           "; clock low: " + spread(clock_low_, "ending at");
    // The bound shown for a phase is twice the floor: a floor of 1000 ns gives "at least 2000 ns".
    out += has_floor_ ? "; each phase at least " + std::to_string(2 * floor_ns_) + " ns\n" : "\n";
    if (gaps_total_ > 0) {
        // The 1 ms in this text repeats GAP_NS, so the two must be changed together.
        out += "timing: " + count(gaps_total_, "gap", "gaps") +
               " longer than 1 ms with the lines in use, " + duration(gaps_length_) + " in all\n";
        for (const Gap& g : gaps_)
            out += "gap: " + duration(g.length) + " before access " + std::to_string(g.access) +
                   ", in the " + step_name(*step_of(g.access)) + "\n";
        if (gaps_total_ > gaps_.size())
            out += "gap: " + std::to_string(gaps_total_ - gaps_.size()) + " more not shown\n";
    }
    return out;
}

// ---- lptprog-sim --judge ---------------------------------------------------------------------

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
}

// The device's contents for the model: exactly 16,384 bytes, only read.
bool read_contents(const char* path, std::array<std::uint8_t, MEMORY_SIZE>* contents,
                   struct stat* st, std::string* reason) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    // The comma expression stores the reason and yields false, the function's result.
    if (fd < 0) return *reason = std::strerror(errno), false;
    std::size_t got = 0;
    bool ok = fstat(fd, st) == 0;
    // A directory, pipe or device is refused before any read. The status stays in *st, which the
    // caller needs to compare the image with the waveform's target.
    if (ok && !S_ISREG(st->st_mode)) {
        *reason = "is not a regular file";
        ok = false;
    }
    // The loop goes on at exactly MEMORY_SIZE bytes to try for one more. That last read tells a
    // file of the right size, which gives 0, from a longer one, which brings got to 16,385 and
    // ends the loop.
    while (ok && got <= MEMORY_SIZE) {
        std::uint8_t extra;
        // The byte past the end goes into extra, so the array is never overrun.
        std::uint8_t* into = got < MEMORY_SIZE ? contents->data() + got : &extra;
        const ssize_t n = read(fd, into, got < MEMORY_SIZE ? MEMORY_SIZE - got : 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *reason = std::strerror(errno);
            ok = false;
        }
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    // A file of 100 bytes gives "is 100 bytes, expected 16384". A failed read keeps its own
    // reason, since ok is already false.
    if (ok && got != MEMORY_SIZE) {
        *reason = got > MEMORY_SIZE ? "is longer than " + std::to_string(MEMORY_SIZE) + " bytes"
                                    : "is " + std::to_string(got) + " bytes, expected " +
                                          std::to_string(MEMORY_SIZE);
        ok = false;
    }
    return ok;
}

// A regular file, the one named or the one a descriptor's name has open (/dev/stdout >>run).
bool same_file(const struct stat& a, const paths::Target& b) {
    struct stat open_there;
    const struct stat* st = &b.status();
    // A target that names a descriptor is judged by the file that descriptor has open now, not by
    // the status stored for the name.
    if (b.descriptor() >= 0) {
        if (fstat(b.descriptor(), &open_there) != 0) return false;
        st = &open_there;
    } else if (!b.exists()) {
        return false;
    }
    // Device and inode together identify a file, so another spelling of the path or a hard link is
    // recognised too.
    return S_ISREG(a.st_mode) && S_ISREG(st->st_mode) && a.st_dev == st->st_dev &&
           a.st_ino == st->st_ino;
}

}  // namespace

// Everything that can be refused beforehand, the trace, the image and the waveform's target, is
// checked before the first byte is judged. Each failure prints one line and returns 2.
int judge_trace(const Options& o, VcdWriter* vcd) {
    const std::string trace_what = std::string("--judge ") + o.judge;
    std::string reason;
    const int fd = open(o.judge, O_RDONLY | O_CLOEXEC);
    struct stat trace_st = {};
    if (fd < 0 || fstat(fd, &trace_st) != 0) {
        say("lptprog-sim: " + trace_what + ": " + std::strerror(errno));
        return 2;
    }
    // Closed on every way out, the process's end included.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    // A directory can be opened for reading and would fail only at the first read. Other kinds of
    // file, a pipe for instance, are accepted as a trace.
    if (S_ISDIR(trace_st.st_mode)) {
        say("lptprog-sim: " + trace_what + ": " + std::strerror(EISDIR));
        return 2;
    }

    JudgeSettings settings;
    settings.id = o.id;
    // The settings hold only a pointer to this array. It is declared before the judge and so is
    // destroyed after it.
    auto contents = std::make_unique<std::array<std::uint8_t, MEMORY_SIZE>>();
    struct stat image_st = {};
    if (o.image != nullptr) {
        if (!read_contents(o.image, contents.get(), &image_st, &reason)) {
            say(std::string("lptprog-sim: --image ") + o.image + ": " + reason);
            return 2;
        }
        // Without --image the pointer stays null, and each byte is taken as the trace first reads
        // it.
        settings.contents = contents.get();
    }
    const std::string vcd_what = o.vcd != nullptr ? std::string("--vcd ") + o.vcd : "";
    if (vcd != nullptr) {
        // The target has to be resolved first, because same_file compares its status.
        if (!vcd->file().resolve(o.vcd, &reason)) {
            say("lptprog-sim: " + vcd_what + ": " + reason);
            return 2;
        }
        // The waveform would take the place of the trace or the image it is made from.
        std::string same;
        if (same_file(trace_st, vcd->file().target())) {
            same = trace_what;
        } else if (o.image != nullptr && same_file(image_st, vcd->file().target())) {
            same = std::string("--image ") + o.image;
        }
        if (!same.empty()) {
            say("lptprog-sim: " + vcd_what + ": is the same file as " + same);
            return 2;
        }
        settings.vcd = vcd;
    }

    Judge judge(settings);
    // Pieces of 1 MiB may end in the middle of a line; feed carries the rest over to the next
    // piece.
    constexpr std::size_t CHUNK = std::size_t{1} << 20;
    auto buffer = std::make_unique<char[]>(CHUNK);
    for (;;) {
        const ssize_t n = read(fd, buffer.get(), CHUNK);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            say("lptprog-sim: " + trace_what + ": " + std::strerror(errno));
            // A waveform made from part of a trace is dropped, not left behind as if it were
            // whole.
            if (vcd != nullptr) vcd->file().discard();
            return 2;
        }
        if (n == 0) break;
        // A refusal only ends the loop; the message is printed below, in the same place as one
        // from finish().
        if (!judge.feed(buffer.get(), static_cast<std::size_t>(n))) break;
    }
    if (judge.error().empty()) judge.finish();  // what fails says so in error()
    if (!judge.error().empty()) {
        // A waveform that could not be made is reported under its own option, not blamed on the
        // trace.
        say("lptprog-sim: " + (judge.vcd_failed() ? vcd_what : trace_what) + ": " + judge.error());
        if (vcd != nullptr) vcd->file().discard();
        return 2;
    }
    int status = judge.status();
    // The waveform is in place before the report goes out, whoever reads it.
    if (vcd != nullptr && !vcd->close(&reason)) {
        say("lptprog-sim: " + vcd_what + ": " + reason);
        // The report is still printed, but 2 replaces the judge's own 0 or 1.
        status = 2;
    }
    const std::string text = judge.report();
    // The flush is part of the check because output held in the buffer may fail only when it is
    // written out, on a full disk for instance.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        say(std::string("lptprog-sim: standard output: ") + std::strerror(errno));
        return 2;
    }
    return status;
}

}  // namespace sim
