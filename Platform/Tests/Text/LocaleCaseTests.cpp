#include "Platform/Text/LocaleCase.h"

#include <gtest/gtest.h>

using corvanel::platform::LocaleCase;

TEST(LocaleCaseTest, ContainsIgnoresCaseOnlyInTheLocalesRules) {
    struct Case {
        const char* text;
        const char* part;
        const char* locale;
        bool contains;
    } cases[] = {
        {"Joanna", "AN", "en_US", true},
        {"ANNE", "an", "en_US", true},
        {"Carl", "an", "en_US", false},
        {"Anything", "", "en_US", true},
        {"", "a", "en_US", false},
        {"Straße", "STRASSE", "de_DE", true},     // full case folding
        {"Ånna", "an", "en_US", false},           // accents count
        {"José", "jose", "es_ES", false},
        {"Jose\u0301", "JOSÉ", "es_ES", true},    // however the accent was typed
        {"ＡＮＮＡ", "anna", "en_US", false},     // so does width
        {"ISIL", "ısıl", "tr_TR", true},          // Turkish: I pairs with dotless ı
        {"ISIL", "isil", "tr_TR", false},
        {"ISIL", "isil", "en_US", true},
        {"İzmir", "izmir", "tr_TR", true},        // and İ with i
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocaleCase::contains(c.text, c.part, c.locale), c.contains) << c.text << " / " << c.part << " in " << c.locale;
}
