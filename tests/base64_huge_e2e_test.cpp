// Base64 sections of a gibibyte on one line, made by a pipe: decoded in
// bounded memory. A test binary of their own, since a run's resident size
// counts the test process's own pages until the binary starts.
#include "e2e_support.hpp"

#include <gtest/gtest.h>

namespace {

using e2e::rss_bound_kib;
using e2e::run_shell;
using e2e::TempDir;
using test::invalid;
using test::PrintTo;

// A gibibyte on one line, made by a pipe: decoded in bounded memory.
struct HugeCase {
    const char* label;
    std::string script; // writes the input to standard output
    std::string out;    // what `wc -c` counts of the decoded bytes
    std::string err;
    int status;
};

class Base64Huge : public testing::TestWithParam<HugeCase> {};

TEST_P(Base64Huge, StaysBoundedAndSaysWhatHappened) {
    const auto& c = GetParam();
    TempDir dir;
    const auto r = run_shell(dir, "set -o pipefail; (" + c.script +
                                      ") | timeout -s KILL 300 $T TO /dev/stdout | wc -c");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_LT(r.max_rss_kib, rss_bound_kib);
}

const std::string gib_of_a = "head -c 1G /dev/zero | tr '\\0' A";

INSTANTIATE_TEST_SUITE_P(
    OneLine, Base64Huge,
    testing::Values(
        HugeCase{"one_line_of_1GiB",
                 "printf 'begin-base64 644 z\\n'; " + gib_of_a + "; printf '\\n====\\n'",
                 "805306368\n", "", 0},
        HugeCase{"one_line_of_1GiB_then_invalid",
                 "printf 'begin-base64 644 z\\n'; " + gib_of_a + "; printf '*\\n====\\n'",
                 "805306368\n",
                 invalid("/dev/stdout", 1) + test::not_whole(1, {"/dev/stdout (bad data)"}), 20},
        HugeCase{"trailer_of_1GiB",
                 "printf 'begin-base64 644 z\\nQUJD'; head -c 1G /dev/zero | tr '\\0' "
                 "' '; printf '\\n====\\n'",
                 "3\n", "", 0}),
    test::by_label);

} // namespace
