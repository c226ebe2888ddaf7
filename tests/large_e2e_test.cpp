// A streamed round trip of more than 4 GiB: size line and bytes survive.
#include "e2e_support.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Large, FiveGibibytesRoundTrip) {
    e2e::TempDir dir;
    const auto r = e2e::run_shell(
        dir, "set -o pipefail; head -c 5368709120 /dev/urandom | tee >(sha256sum > in.sum) "
             "| $T /dev/stdin A | tee >(tail -n 1 > size.line) | $T TO out.bin && "
             "sha256sum < out.bin > out.sum; rm -f out.bin; sleep 1");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("size.line"), "size 5368709120\n");
    EXPECT_EQ(dir.read("in.sum"), dir.read("out.sum"));
    EXPECT_EQ(dir.read("in.sum").size(), 64u + 4u); // the digest and "  -\n"
}

} // namespace
