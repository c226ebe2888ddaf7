// The codec's pure functions: mapping, lines, reading rules.
#include "codec/decode.hpp"
#include "codec/encode.hpp"
#include "codec/format.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarnwick;

TEST(Mapping, EveryValueRoundTripsAndZeroIsTheGraveAccent) {
    EXPECT_EQ(enc_char(0), '`');
    EXPECT_EQ(enc_char(1), '!');
    EXPECT_EQ(enc_char(63), '_');
    for (unsigned v = 0; v < 64; ++v)
        EXPECT_EQ(dec_value(enc_char(v)), v);
    EXPECT_EQ(dec_value(' '), 0u);
    EXPECT_EQ(dec_value('\t'), 41u);
    EXPECT_EQ(dec_value(static_cast<unsigned char>(0xE0)), 0u);
}

} // namespace
