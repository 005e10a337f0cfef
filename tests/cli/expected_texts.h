// The operator texts as the operator must see them, written out here on their own rather than
// taken from the tool: the Shift-JIS bytes one by one, and the same texts in UTF-8.
#pragma once

#include <string>

namespace expected {

// デバイスを入れてキーを押してください
inline const std::string PROMPT_SHIFT_JIS =
    "\x83\x66\x83\x6F\x83\x43\x83\x58\x82\xF0\x93\xFC\x82\xEA\x82\xC4\x83\x4C\x81\x5B\x82\xF0"
    "\x89\x9F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\n";
inline const std::string PROMPT_UTF8 = "デバイスを入れてキーを押してください\n";

// By error code, 1 to 4.
inline const std::string MESSAGE_SHIFT_JIS[5] = {
    "",
    // デバイスが入ってないような気がするんですけど・・
    "\x83\x66\x83\x6F\x83\x43\x83\x58\x82\xAA\x93\xFC\x82\xC1\x82\xC4\x82\xC8\x82\xA2\x82\xE6"
    "\x82\xA4\x82\xC8\x8B\x43\x82\xAA\x82\xB7\x82\xE9\x82\xF1\x82\xC5\x82\xB7\x82\xAF\x82\xC7"
    "\x81\x45\x81\x45\n",
    // ファイルが見つからないんですけど・・
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE7\x82\xC8\x82\xA2"
    "\x82\xF1\x82\xC5\x82\xB7\x82\xAF\x82\xC7\x81\x45\x81\x45\n",
    // ＨＥＸじゃないみたいですけど・・・
    "\x82\x67\x82\x64\x82\x77\x82\xB6\x82\xE1\x82\xC8\x82\xA2\x82\xDD\x82\xBD\x82\xA2\x82\xC5"
    "\x82\xB7\x82\xAF\x82\xC7\x81\x45\x81\x45\x81\x45\n",
    // データが一致しないみたいですけど・・
    "\x83\x66\x81\x5B\x83\x5E\x82\xAA\x88\xEA\x92\x76\x82\xB5\x82\xC8\x82\xA2\x82\xDD\x82\xBD"
    "\x82\xA2\x82\xC5\x82\xB7\x82\xAF\x82\xC7\x81\x45\x81\x45\n",
};
inline const std::string MESSAGE_UTF8[5] = {
    "",
    "デバイスが入ってないような気がするんですけど・・\n",
    "ファイルが見つからないんですけど・・\n",
    "ＨＥＸじゃないみたいですけど・・・\n",
    "データが一致しないみたいですけど・・\n",
};

// Sixteen characters between the name and the colon, so that the colons line up.
inline std::string usage_shift_jis(const std::string& name) {
    return "Usage:-\n" +                                                            //
           name + " -r             : \x83\x8A\x81\x5B\x83\x68\n" +                  // リード
           name + " -v [HEX file]  : \x83\x78\x83\x8A\x83\x74\x83\x40\x83\x43\n" +  // ベリファイ
           name +
           "    [HEX file]  : \x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x81\x69\x8F\x91\x8D\x9E"
           "\x81\x6A\n";  // プログラム（書込）
}

inline std::string usage_utf8(const std::string& name) {
    return "Usage:-\n" +                          //
           name + " -r             : リード\n" +  //
           name + " -v [HEX file]  : ベリファイ\n" + name +
           "    [HEX file]  : プログラム（書込）\n";
}

}  // namespace expected
