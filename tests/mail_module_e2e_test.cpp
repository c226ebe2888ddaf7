// The mail reader's module: only a MAIL run loads it (and GMime with it),
// and a program whose module is missing, broken or of another build refuses
// MAIL, saying why, and runs everything else as before.
#include "e2e_support.hpp"
#include "mail_module.hpp"
#include "test_support.hpp"

#include <tarnwick/version.hpp>

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using e2e::expect_outcome;
using e2e::run_shell;
using e2e::TempDir;
using test::PrintTo;

// A mail with one attachment, abc.bin holding "abc".
const std::string mail = "MIME-Version: 1.0\n"
                         "Content-Type: application/octet-stream; name=\"abc.bin\"\n"
                         "Content-Transfer-Encoding: base64\n"
                         "\n"
                         "YWJj\n";

// The lines that the dynamic loader writes under LD_DEBUG=files for each
// library it loads, of a run with `items` that ends with `status`.
std::string loaded_files(const std::string& items, int status = 0) {
    TempDir dir;
    dir.write("in.eml", mail);
    const auto r = run_shell(dir, "LD_DEBUG=files \"$T\" " + items + " >/dev/null");
    EXPECT_EQ(r.status, status) << r.err;
    return r.err;
}

TEST(MailModule, OnlyAMailRunLoadsItAndGMime) {
    const std::string encoding = loaded_files("in.eml A");
    EXPECT_EQ(encoding.find("tarnwick-mail.so"), std::string::npos) << encoding;
    EXPECT_EQ(encoding.find("libgmime"), std::string::npos) << encoding;
    EXPECT_EQ(encoding.find("libglib"), std::string::npos) << encoding;
    // Decoding it without MAIL finds no section.
    const std::string decoding = loaded_files("in.eml TO /dev/null", 20);
    EXPECT_EQ(decoding.find("tarnwick-mail.so"), std::string::npos) << decoding;
    const std::string mail_run = loaded_files("in.eml MAIL TO /dev/null");
    EXPECT_NE(mail_run.find("tarnwick-mail.so"), std::string::npos) << mail_run;
    EXPECT_NE(mail_run.find("libgmime"), std::string::npos) << mail_run;
}

// A copy of the program in bin/ of a fresh directory, and where it looks
// for its module there: at the path from the program to the module that
// the build tree has.
struct CopiedProgram {
    TempDir dir;
    fs::path module;

    CopiedProgram() {
        const fs::path built_program(TARNWICK_PROGRAM_FILE);
        const fs::path built_module(TARNWICK_MAIL_MODULE_FILE);
        // The program sees its directory with every link resolved.
        const fs::path bin = fs::canonical(dir.path()) / "bin";
        fs::create_directory(bin);
        fs::copy_file(built_program, bin / "tarnwick");
        module = (bin / fs::relative(built_module, built_program.parent_path())).lexically_normal();
        fs::create_directories(module.parent_path());
        dir.write("in.eml", mail);
    }
};

struct RefusalCase {
    const char* label;
    const char* module; // copied into the module's place; nullptr: none, "": a text file
    std::string why;    // after the module's path
};

class MailModuleRefused : public testing::TestWithParam<RefusalCase> {};

TEST_P(MailModuleRefused, SaysWhyAndDoesNothing) {
    const auto& c = GetParam();
    CopiedProgram program;
    if (c.module == nullptr) {
    } else if (*c.module == '\0') {
        program.dir.write(fs::relative(program.module, program.dir.path()), "not a module\n");
    } else {
        fs::copy_file(c.module, program.module);
    }
    for (const char* items : {"in.eml MAIL", "in.eml LIST MAIL"}) {
        SCOPED_TRACE(items);
        const auto r = run_shell(program.dir, std::string("bin/tarnwick ") + items);
        expect_outcome(r, "MAIL cannot be loaded!\n",
                       "tarnwick: MAIL: " + program.module.string() + c.why + "\n", 10);
        EXPECT_FALSE(fs::exists(program.dir / "abc.bin"));
    }
}

const std::string this_build = "), not of this one (interface " +
                               std::to_string(tarnwick::mail::module_interface) + ", tarnwick " +
                               TARNWICK_VERSION_STRING + ")";

INSTANTIATE_TEST_SUITE_P(
    Modules, MailModuleRefused,
    testing::Values(RefusalCase{"missing", nullptr,
                                ": cannot open shared object file: No such file or directory"},
                    RefusalCase{"not_a_module", "", ": file too short"},
                    RefusalCase{"without_entry", TARNWICK_NO_ENTRY_MODULE_FILE,
                                ": undefined symbol: tarnwick_mail_module"},
                    RefusalCase{"other_interface", TARNWICK_OTHER_INTERFACE_MODULE_FILE,
                                ": the mail reader of another build (interface " +
                                    std::to_string(tarnwick::mail::module_interface + 1) +
                                    ", tarnwick " + TARNWICK_VERSION_STRING + this_build},
                    RefusalCase{"other_version", TARNWICK_OTHER_VERSION_MODULE_FILE,
                                ": the mail reader of another build (interface " +
                                    std::to_string(tarnwick::mail::module_interface) +
                                    ", tarnwick 0.9" + this_build}),
    test::by_label);

TEST(MailModule, RunsWithoutMailNeedNone) {
    CopiedProgram program;
    const auto encoded = run_shell(program.dir, "bin/tarnwick in.eml A TO in.txt");
    expect_outcome(encoded, "", "", 0);
    const auto decoded = run_shell(program.dir, "bin/tarnwick in.txt TO out.eml");
    expect_outcome(decoded, "", "", 0);
    EXPECT_EQ(program.dir.read("out.eml"), mail);
}

TEST(MailModule, FoundBesideTheCopiedProgram) {
    CopiedProgram program;
    fs::copy_file(TARNWICK_MAIL_MODULE_FILE, program.module);
    const auto r = run_shell(program.dir, "bin/tarnwick in.eml MAIL");
    expect_outcome(r, "", "", 0);
    EXPECT_EQ(program.dir.read("abc.bin"), "abc");
}

} // namespace
