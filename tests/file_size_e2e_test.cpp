// Files past 2 GiB, where 32-bit targets need 64-bit file offsets: a named
// source of 3 GiB, and a file of more than 2 GiB written by encoding and by
// decoding. The named sources are sparse, so they take no room on disk.
#include "e2e_support.hpp"

#include <gtest/gtest.h>

namespace {

using e2e::run_shell;
using e2e::TempDir;

// 3 GiB of zero bytes are 71582788 full lines and 12 bytes more. The text
// goes through a pipe into tail, so no 4 GiB of it land on disk.
TEST(FileSize, NamedSourceOfThreeGibibytesEncodes) {
    TempDir dir;
    const auto r = run_shell(
        dir, "set -o pipefail; truncate -s 3221225472 sparse.bin && $T sparse.bin A | tail -n 4");
    EXPECT_EQ(r.out, ",`````````````````\n"
                     "``\n"
                     "end\n"
                     "size 3221225472\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// 1.5 GiB encode to 2.1 GB of text: 35791394 full lines and 6 bytes more.
TEST(FileSize, EncodesToAFilePastTwoGibibytes) {
    TempDir dir;
    const auto r = run_shell(dir, "truncate -s 1610612736 src.bin && $T src.bin A TO src.uu && "
                                  "stat -c %s src.uu && tail -n 4 src.uu");
    EXPECT_EQ(r.out, "2254857875\n"
                     "&`````````\n"
                     "``\n"
                     "end\n"
                     "size 1610612736\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The text comes through a pipe, so that only the decoder's output is a
// file past 2 GiB.
TEST(FileSize, DecodesToAFilePastTwoGibibytes) {
    TempDir dir;
    const auto r = run_shell(dir, "set -o pipefail; head -c 2147484672 /dev/zero | $T /dev/stdin A "
                                  "| $T TO out.bin && stat -c %s out.bin && "
                                  "cmp -n 2147484672 out.bin /dev/zero");
    e2e::expect_outcome(r, "2147484672\n", "", 0);
}

} // namespace
