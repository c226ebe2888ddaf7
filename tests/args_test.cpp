// The argument template and the splitting of a typed line.
#include "front/args.hpp"

#include <gtest/gtest.h>

namespace {

using tarnwick::read_args;
using tarnwick::split_line;
using Words = std::vector<std::string>;

TEST(ReadArgs, FillsSlotsByKeywordAndPosition) {
    const auto args = read_args(Words{"to", "FILE", "src", "x"});
    ASSERT_TRUE(args);
    EXPECT_EQ(args->files, Words{"src"});
    // The keyword takes the next word as its value, whatever its case, so FILE never counts as a
    // file.
    EXPECT_EQ(args->to, "FILE");
    EXPECT_FALSE(args->encode);
    // The bare x turns decoding on instead of joining src as a second file.
    EXPECT_TRUE(args->decode);
}

TEST(ReadArgs, ValueIsEverythingAfterTheFirstEquals) {
    // Dest fills the same slot as TO.
    const auto args = read_args(Words{"Dest=a=b", "File==c"});
    ASSERT_TRUE(args);
    EXPECT_EQ(args->to, "a=b");
    EXPECT_EQ(args->files, Words{"=c"});
}

TEST(ReadArgs, ListIsASwitch) {
    const auto args = read_args(Words{"List", "f", "LIST"});
    ASSERT_TRUE(args);
    EXPECT_TRUE(args->list);
    EXPECT_EQ(args->files, Words{"f"});
    // A switch given a value fails the whole parse.
    EXPECT_FALSE(read_args(Words{"LIST=1"}));
    EXPECT_FALSE(read_args(Words{"f", "TO", "LIST"})->list); // a value, not the switch
}

TEST(SplitLine, QuotesGroupAndVanish) {
    EXPECT_EQ(split_line(""), Words{});
    EXPECT_EQ(split_line("  a\tb  "), (Words{"a", "b"}));
    // An empty pair of quotes still makes a word.
    EXPECT_EQ(split_line("\"\" x"), (Words{"", "x"}));
    // Quotes inside a word don't end it, so d joins on.
    EXPECT_EQ(split_line("a\"b c\"d e"), (Words{"ab cd", "e"}));
    // An unclosed quote runs to the line's end.
    EXPECT_EQ(split_line("TO \"open end"), (Words{"TO", "open end"}));
}

} // namespace
