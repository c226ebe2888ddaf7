// Files past 2 GiB, where 32-bit targets need 64-bit file offsets: a named
// source of 3 GiB, and a file of more than 2 GiB written by encoding and by
// decoding. The named sources are sparse, so they take no room on disk.
#include "e2e_support.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace {

using e2e::run_shell;
using e2e::TempDir;
using test::PrintTo;

// Each run prints what it checks (the last lines of a section, a file's
// size): the files themselves are gigabytes, not read back.
struct LargeFileCase {
    const char* label;
    std::string script;
    std::string out;
    std::string err;
    int status;
};

class FileSize : public testing::TestWithParam<LargeFileCase> {};

TEST_P(FileSize, PastTwoGibibytes) {
    const auto& c = GetParam();
    TempDir dir;
    const auto r = run_shell(dir, c.script);
    e2e::expect_outcome(r, c.out, c.err, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileSize,
    testing::Values(
        // 3 GiB of zero bytes are 71582788 full lines and 12 bytes more. The
        // text goes through a pipe into tail, so no 4 GiB of it land on disk.
        LargeFileCase{"named_source_of_three_gibibytes_encodes",
                      "set -o pipefail; truncate -s 3221225472 sparse.bin && $T sparse.bin A | "
                      "tail -n 4",
                      ",`````````````````\n"
                      "``\n"
                      "end\n"
                      "size 3221225472\n",
                      "", 0},
        // 1.5 GiB encode to 2.1 GB of text: 35791394 full lines and 6 bytes more.
        LargeFileCase{"encodes_to_a_file_past_two_gibibytes",
                      "truncate -s 1610612736 src.bin && $T src.bin A TO src.uu && "
                      "stat -c %s src.uu && tail -n 4 src.uu",
                      "2254857875\n"
                      "&`````````\n"
                      "``\n"
                      "end\n"
                      "size 1610612736\n",
                      "", 0},
        // The text comes through a pipe, so that only the decoder's output is
        // a file past 2 GiB.
        LargeFileCase{"decodes_to_a_file_past_two_gibibytes",
                      "set -o pipefail; head -c 2147484672 /dev/zero | $T /dev/stdin A "
                      "| $T TO out.bin && stat -c %s out.bin && "
                      "cmp -n 2147484672 out.bin /dev/zero",
                      "2147484672\n", "", 0}),
    test::by_label);

} // namespace
