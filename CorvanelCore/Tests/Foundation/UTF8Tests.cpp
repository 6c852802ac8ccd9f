/*
 * Checks a UTF-8 validator against byte strings it must accept, the empty one included, and others
 * it must refuse.
 */
#include "CorvanelCore/Foundation/UTF8.h"

#include <gtest/gtest.h>

using corvanel::UTF8;

TEST(UTF8Test, WellFormedOnly) {
    for (const char* good : {"", "plain", "café", "中文", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"}) {
        EXPECT_TRUE(UTF8::isValid(good)) << good;
    }
    // Overlong forms, a surrogate, a value above U+10FFFF, an impossible byte, a cut sequence and
    // a lone continuation byte.
    for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "caf\xC3",
                            "\x80"}) {
        EXPECT_FALSE(UTF8::isValid(bad)) << bad;
    }
}
