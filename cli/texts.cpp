// The operator texts. The tool speaks Shift-JIS; a Linux terminal with a UTF-8 locale is given
// the same texts in UTF-8 so that it can show them. ASCII is the same in both.
#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "cli/state.h"

const OperatorTexts SHIFT_JIS_TEXTS = {
    // デバイスを入れてキーを押してください
    .prompt =
        "\x83\x66\x83\x6F\x83\x43\x83\x58\x82\xF0\x93\xFC\x82\xEA\x82\xC4\x83\x4C\x81\x5B"
        "\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\n",
    .message =
        {
            nullptr,
            // デバイスが入ってないような気がするんですけど・・
            "\x83\x66\x83\x6F\x83\x43\x83\x58\x82\xAA\x93\xFC\x82\xC1\x82\xC4\x82\xC8\x82\xA2"
            "\x82\xE6\x82\xA4\x82\xC8\x8B\x43\x82\xAA\x82\xB7\x82\xE9\x82\xF1\x82\xC5\x82\xB7"
            "\x82\xAF\x82\xC7\x81\x45\x81\x45\n",
            // ファイルが見つからないんですけど・・
            "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE7\x82\xC8"
            "\x82\xA2\x82\xF1\x82\xC5\x82\xB7\x82\xAF\x82\xC7\x81\x45\x81\x45\n",
            // ＨＥＸじゃないみたいですけど・・・
            "\x82\x67\x82\x64\x82\x77\x82\xB6\x82\xE1\x82\xC8\x82\xA2\x82\xDD\x82\xBD\x82\xA2"
            "\x82\xC5\x82\xB7\x82\xAF\x82\xC7\x81\x45\x81\x45\x81\x45\n",
            // データが一致しないみたいですけど・・
            "\x83\x66\x81\x5B\x83\x5E\x82\xAA\x88\xEA\x92\x76\x82\xB5\x82\xC8\x82\xA2\x82\xDD"
            "\x82\xBD\x82\xA2\x82\xC5\x82\xB7\x82\xAF\x82\xC7\x81\x45\x81\x45\n",
        },
    .usage_head = "Usage:-\n",
    // リード, ベリファイ, プログラム（書込）
    .usage_read = "%s -r             : \x83\x8A\x81\x5B\x83\x68\n",
    .usage_verify = "%s -v [HEX file]  : \x83\x78\x83\x8A\x83\x74\x83\x40\x83\x43\n",
    .usage_program =
        "%s    [HEX file]  : \x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x81\x69\x8F\x91"
        "\x8D\x9E\x81\x6A\n",
    // ERASE！ with the full-width exclamation mark
    .erase = "ERASE\x81\x49\n",
};

const OperatorTexts UTF8_TEXTS = {
    .prompt = "デバイスを入れてキーを押してください\n",
    .message =
        {
            nullptr,
            "デバイスが入ってないような気がするんですけど・・\n",
            "ファイルが見つからないんですけど・・\n",
            "ＨＥＸじゃないみたいですけど・・・\n",
            "データが一致しないみたいですけど・・\n",
        },
    .usage_head = "Usage:-\n",
    .usage_read = "%s -r             : リード\n",
    .usage_verify = "%s -v [HEX file]  : ベリファイ\n",
    .usage_program = "%s    [HEX file]  : プログラム（書込）\n",
    .erase = "ERASE！\n",
};

const OperatorTexts* operator_texts = &SHIFT_JIS_TEXTS;

namespace {

// Where setlocale looks for the character type's locale, in its order.
constexpr const char* LOCALE_VARIABLES[] = {"LC_ALL", "LC_CTYPE", "LANG"};

const char* named_locale() {
    for (const char* variable : LOCALE_VARIABLES) {
        const char* name = std::getenv(variable);
        if (name != nullptr && name[0] != '\0') return name;
    }
    return nullptr;
}

// A locale is named language_TERRITORY.charset@modifier; a dot inside the modifier starts no
// character set.
bool names_utf8(const char* name) {
    std::size_t dot = std::strcspn(name, ".@");
    if (name[dot] != '.') return false;
    const char* charset = name + dot + 1;
    std::size_t length = std::strcspn(charset, "@");
    return (length == 5 && strncasecmp(charset, "UTF-8", 5) == 0) ||
           (length == 4 && strncasecmp(charset, "UTF8", 4) == 0);
}

}  // namespace

void select_operator_texts() {
    bool utf8;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    } else {
        // Not installed here (a terminal that reached this machine from another one, say): the
        // name still says what the terminal shows.
        const char* name = named_locale();
        utf8 = name != nullptr && names_utf8(name);
    }
    operator_texts = utf8 ? &UTF8_TEXTS : &SHIFT_JIS_TEXTS;
}
