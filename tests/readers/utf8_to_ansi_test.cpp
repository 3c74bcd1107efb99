/*
 * Checks that Utf8ToAnsi keeps well-formed UTF-8 byte for byte, puts '?' in place of malformed
 * sequences, drops a sequence cut off by the end of the input and stops at the first NUL.
 */
#include "readers/Utf8ToAnsi.h"

#include <gtest/gtest.h>

namespace {

struct Utf8Case {
    std::string in;
    std::string out;
};

TEST(Utf8ToAnsi, ValidTextPassesAndMalformedBytesBecomeQuestionMarks)
{
    // The two-byte overlong form gives one '?' per byte, while the three-byte overlong form and
    // the surrogate each give a single '?' for all three bytes; a change to how far a bad sequence
    // reaches must change these expected outputs.
    const Utf8Case cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"K\xC3\xBChe", "K\xC3\xBChe"},                                 // two-byte
        {"\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},                           // three-byte
        {"\xF0\x9F\x8E\xB5 note", "\xF0\x9F\x8E\xB5 note"},             // four-byte stays whole
        {"a\xFF" "b", "a?b"},                                           // never a lead byte
        {"\x80" "x", "?x"},                                             // stray continuation
        {"\xC0\xAF", "??"},                                             // overlong "/"
        {"\xE0\x80\xAF!", "?!"},                                        // overlong three-byte
        {"\xED\xA0\x80-", "?-"},                                        // surrogate
        {"\xC3(", "?("},                                                // continuation missing
        {"ok\xE2\x82", "ok"},                                           // cut short by the end
        {std::string("a\0b", 3), "a"},                                  // ends at NUL
        {"", ""},
    };
    for (const Utf8Case& c : cases) {
        auto got = Utf8ToAnsi(c.in);
        // Every input here, malformed ones included, must give a value; no case expects an empty
        // optional.
        ASSERT_TRUE(got.has_value()) << c.in;
        EXPECT_EQ(*got, c.out) << c.in;
    }
}

}  // namespace
