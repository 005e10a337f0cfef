// The operator texts as a test expects them: written here in UTF-8 and turned into Shift-JIS
// by the C library's converter, so that they do not come from the tool's own tables.
#pragma once

#include <iconv.h>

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

inline const std::string PROMPT = to_shift_jis(PROMPT_UTF8);
inline const std::string NO_DEVICE = to_shift_jis(NO_DEVICE_UTF8);
inline const std::string NO_FILE = to_shift_jis(NO_FILE_UTF8);
inline const std::string NOT_HEX = to_shift_jis(NOT_HEX_UTF8);
inline const std::string MISMATCH = to_shift_jis(MISMATCH_UTF8);
inline const std::string ERASE = to_shift_jis(ERASE_UTF8);

}  // namespace texts
