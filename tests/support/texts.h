// The operator texts as a test expects them: written here in UTF-8 and turned into Shift-JIS
// by the C library's converter, so that they do not come from the tool's own tables.
#pragma once

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace texts {

inline std::string to_shift_jis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();
    std::string in = utf8, out(utf8.size() * 2 + 8, '\0');
    char* src = in.data();
    char* dst = out.data();
    std::size_t src_left = in.size(), dst_left = out.size();
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) std::abort();
    iconv_close(cd);
    out.resize(out.size() - dst_left);
    return out;
}

inline const std::string PROMPT_UTF8 = "デバイスを入れてキーを押してください\n";
inline const std::string NO_DEVICE_UTF8 = "デバイスが入ってないような気がするんですけど・・\n";
inline const std::string NO_FILE_UTF8 = "ファイルが見つからないんですけど・・\n";
inline const std::string NOT_HEX_UTF8 = "ＨＥＸじゃないみたいですけど・・・\n";
inline const std::string MISMATCH_UTF8 = "データが一致しないみたいですけど・・\n";
inline const std::string ERASE_UTF8 = "ERASE！\n";

// The usage text's lines behind the program's name: sixteen characters between the name and
// the colon, so that the colons line up.
inline const std::string USAGE_READ_UTF8 = " -r             : リード\n";
inline const std::string USAGE_VERIFY_UTF8 = " -v [HEX file]  : ベリファイ\n";
inline const std::string USAGE_PROGRAM_UTF8 = "    [HEX file]  : プログラム（書込）\n";

inline std::string usage_utf8(const std::string& name) {
    return "Usage:-\n" + name + USAGE_READ_UTF8 + name + USAGE_VERIFY_UTF8 + name +
           USAGE_PROGRAM_UTF8;
}
// The name stays the bytes it is; only the texts are converted.
inline std::string usage(const std::string& name) {
    return "Usage:-\n" + name + to_shift_jis(USAGE_READ_UTF8) + name +
           to_shift_jis(USAGE_VERIFY_UTF8) + name + to_shift_jis(USAGE_PROGRAM_UTF8);
}

// The usage in English and the version on standard error, behind every usage text; the name
// as the English lines show one.
inline std::string usage_english(const std::string& name);

inline const std::string PROMPT = to_shift_jis(PROMPT_UTF8);
inline const std::string NO_DEVICE = to_shift_jis(NO_DEVICE_UTF8);
inline const std::string NO_FILE = to_shift_jis(NO_FILE_UTF8);
inline const std::string NOT_HEX = to_shift_jis(NOT_HEX_UTF8);
inline const std::string MISMATCH = to_shift_jis(MISMATCH_UTF8);
inline const std::string ERASE = to_shift_jis(ERASE_UTF8);

// The message of an error code, 1 to 4, in Shift-JIS and in UTF-8.
inline const std::string& message(int code) {
    static const std::string* const BY_CODE[] = {nullptr, &NO_DEVICE, &NO_FILE, &NOT_HEX,
                                                 &MISMATCH};
    return *BY_CODE[code];
}
inline const std::string& message_utf8(int code) {
    static const std::string* const BY_CODE[] = {nullptr, &NO_DEVICE_UTF8, &NO_FILE_UTF8,
                                                 &NOT_HEX_UTF8, &MISMATCH_UTF8};
    return *BY_CODE[code];
}

// ---- the English line on standard error behind a failure's message ----------------------

// Code 1 on the simulated adapter: the step whose wait ran out, and the fault setting.
// (Formatted rather than summed: g++ 12 at link time takes some string sums for overflows.)
inline std::string silent(const std::string& step, const std::string& cause) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "lptprog: %s: the device did not answer within 100000 polls on the simulated "
                  "adapter; %s\n",
                  step.c_str(), cause.c_str());
    return text;
}
inline const std::string ABSENT = "--absent: no device in the adapter";
inline std::string hang(unsigned period) {
    char text[96];
    std::snprintf(text, sizeof text, "--hang-at %u: busy for ever from that busy period on",
                  period);
    return text;
}

// A name as the English lines show it: cut behind 80 characters (the names of the tests are
// printable ASCII, which is shown as it stands).
inline std::string shown(const std::string& name) {
    char text[96];
    std::snprintf(text, sizeof text, name.size() > 80 ? "%.80s..." : "%s", name.c_str());
    return text;
}

inline std::string usage_english(const std::string& name) {
    const std::string n = shown(name.empty() ? "lptprog" : name);
    char text[768];
    std::snprintf(text, sizeof text,
                  "usage: %s -r           read the whole device and print every byte in hex\n"
                  "       %s -v FILE.hex  compare the device with the file\n"
                  "       %s FILE.hex     erase the device, then program it from the file\n"
                  "Each asks for the device first and waits for one key.\n"
                  "lptprog " LPT_VERSION "\n",
                  n.c_str(), n.c_str(), n.c_str());
    return text;
}

// Code 3: the line and the rule, then the next step, the conversion for a file that the
// device cannot take as it is; from_ihex when lptprog-image must be told that the file is
// Intel HEX (it holds bytes that would make it a binary or a dump).
inline std::string next_step(const std::string& file, bool convert, bool from_ihex = false) {
    char text[256];
    std::snprintf(text, sizeof text,
                  convert
                      ? "; lptprog-image hex %s%s -o device.hex writes a file the device takes\n"
                      : "; lptprog-image check %s%s shows every finding\n",
                  shown(file).c_str(), from_ihex ? " --from ihex" : "");
    return text;
}
inline std::string refused(const std::string& file, unsigned line, const std::string& rule,
                           bool convert, bool from_ihex = false) {
    char text[640];
    std::snprintf(text, sizeof text, "lptprog: %s line %u: %s%s", shown(file).c_str(), line,
                  rule.c_str(), next_step(file, convert, from_ihex).c_str());
    return text;
}
// The note behind the rule of lines that the tool read as one, their lone carriage returns
// dropped.
inline std::string joined(unsigned first, unsigned last) {
    char text[128];
    std::snprintf(text, sizeof text,
                  " (lines %u %s %u are one line to lptprog, which drops carriage returns)", first,
                  last == first + 1 ? "and" : "to", last);
    return text;
}
// A file of another form: "S-records", "an ELF file", "a dump of lptprog -r", "a binary".
inline std::string looks_like(const std::string& file, const std::string& form) {
    const char* converted =
        form == "a dump of lptprog -r" ? "turns a whole dump into a file the device takes"
        : form == "a binary" ? "turns a binary of up to 16 KiB into a file the device takes"
                             : "writes a file the device takes";
    char text[512];
    std::snprintf(text, sizeof text,
                  "lptprog: %s looks like %s, not Intel HEX; lptprog-image hex %s -o device.hex "
                  "%s\n",
                  shown(file).c_str(), form.c_str(), shown(file).c_str(), converted);
    return text;
}
inline std::string too_large(const std::string& file, bool convert) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "lptprog: %s: more than 16 MiB, too long for a HEX file of the device%s",
                  shown(file).c_str(), next_step(file, convert).c_str());
    return text;
}

// Code 4: the block as printed, the byte, the file's value and the device's, then the next step.
inline std::string differs(const std::string& file, unsigned block, unsigned byte, unsigned ours,
                           unsigned theirs) {
    char device_block[40] = "";
    if (block >= 256)
        std::snprintf(device_block, sizeof device_block, " (the device's block %u)", block % 256);
    char text[512];
    // The next step: the file programmed again, or the device read to see it; a name that
    // begins with a dash goes behind "./", where it is no option.
    std::snprintf(text, sizeof text,
                  "lptprog: %s: block %u%s, byte %u: the file has %02X, the "
                  "device %02X; program it again (lptprog %s%s), or read the device to see it "
                  "(lptprog -r)\n",
                  shown(file).c_str(), block, device_block, byte, ours, theirs,
                  file.starts_with("-") ? "./" : "", shown(file).c_str());
    return text;
}

}  // namespace texts
