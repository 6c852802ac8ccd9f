#include "Platform/Text/CanonicalText.h"

#include <gtest/gtest.h>

using corvanel::platform::CanonicalText;

TEST(CanonicalTextTest, EquivalentFormsAreEqual) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"caf\u00e9", "cafe\u0301", true},                 // precomposed and combining accent
        {"\u1e69", "s\u0323\u0307", true},                 // two marks, reordered by their classes
        {"s\u0307\u0323", "s\u0323\u0307", true},
        {"\u212b", "\u00c5", true},                        // the angstrom sign is a singleton decomposition
        {"\uac00", "\u1100\u1161", true},                  // Hangul syllable and its jamo
        {"cafe", "caf\u00e9", false},
        {"\ufb01", "fi", false},                           // compatibility forms stay apart
        {"ABC", "abc", false},
        {"", "", true},
        {"", "\u0301", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CanonicalText::equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(CanonicalText::equal(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
    EXPECT_EQ(CanonicalText::composed("cafe\u0301"), "caf\u00e9");
    EXPECT_EQ(CanonicalText::composed("a\xff"), "a\ufffd");
}
