// MAIL through the built binary, on mail that mail software wrote: every
// file of it back exact under its name, its listing, a broken part, and an
// mbox through a pipe.
#include "e2e_support.hpp"
#include "mail_fixtures.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace {

using e2e::expect_outcome;
using e2e::Files;
using e2e::run_shell;
using e2e::run_tool;
using e2e::TempDir;
using test::PrintTo;

using test::expected;
using test::fixture;

struct MailCase {
    const char* label;
    std::string mail;                                         // the fixture
    std::vector<std::pair<std::string, std::string>> written; // name, expected file
};

class MailFiles : public testing::TestWithParam<MailCase> {};

TEST_P(MailFiles, ComeBackExactUnderTheirNames) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("in.eml", fixture(c.mail));
    const auto r = run_tool(dir, {"in.eml", "MAIL"});
    expect_outcome(r, "", "", 0);
    Files files{{"in.eml", fixture(c.mail)}};
    for (const auto& [name, source] : c.written)
        files[name] = expected(source);
    EXPECT_EQ(dir.files(), files);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, MailFiles,
    testing::Values(MailCase{"mpack_single", "mpack_single.eml", {{"report.bin", "report.bin"}}},
                    MailCase{"mailer_mixed",
                             "mailer_mixed.eml",
                             {{"logo.png", "logo.png"}, {"invoice.pdf", "invoice.pdf"}}},
                    // A uuencoded section inside a quoted-printable text part.
                    MailCase{"qp_uuencode", "qp_uuencode.eml", {{"tool.bin", "tool.bin"}}},
                    MailCase{"rfc2231_names",
                             "rfc2231_names.eml",
                             {{"\xE2\x82\xAC rates 2024 \xE2\x80\x93 Q2.xlsx", "sheet.bin"},
                              {"\xC3\x9C"
                               "bersicht.pdf",
                               "over.bin"},
                              {"\xC3\xA9t\xC3\xA9.txt", "ete.txt"},
                              {"r\xC3\xA9sum\xC3\xA9.doc", "resume.bin"}}},
                    // The attachment of a forwarded mail, and the same file as a section
                    // in the text: the second of the name goes to NAME.1.
                    MailCase{"forwarded",
                             "forwarded.eml",
                             {{"tool.bin", "tool.bin"}, {"tool.bin.1", "tool.bin"}}},
                    // Messages of CPython's email tests, the files as its email
                    // package decodes them.
                    MailCase{"python_two_of_one_name",
                             "python_email/msg_04.txt",
                             {{"msg.txt", "python_email/msg_04_msg.txt"},
                              {"msg.txt.1", "python_email/msg_04_msg.txt.1"}}},
                    MailCase{"python_image",
                             "python_email/msg_07.txt",
                             {{"dingusfish.gif", "python_email/msg_07_dingusfish.gif"}}},
                    MailCase{"python_image_in_alternative",
                             "python_email/msg_13.txt",
                             {{"dingusfish.gif", "python_email/msg_13_dingusfish.gif"}}},
                    MailCase{"python_two_images",
                             "python_email/msg_22.txt",
                             {{"wibble.JPG", "python_email/msg_22_wibble.JPG"},
                              {"wibble2.JPG", "python_email/msg_22_wibble2.JPG"}}},
                    MailCase{"python_bitmap",
                             "python_email/msg_26.txt",
                             {{"clock.bmp", "python_email/msg_26_clock.bmp"}}},
                    MailCase{"python_rfc2231_name",
                             "python_email/msg_44.txt",
                             {{"msg.txt", "python_email/msg_44_msg.txt"},
                              {"msg.txt.1", "python_email/msg_44_msg.txt.1"}}},
                    MailCase{"python_signed",
                             "python_email/msg_45.txt",
                             {{"signature.asc", "python_email/msg_45_signature.asc"}}}),
    test::by_label);

// Damaged base64 parts of CPython's email tests: listed as bad data, each
// with the bytes its whole groups hold, status 20.
TEST(MailDamage, PythonsBrokenPartsAreListedAsBadData) {
    TempDir dir;
    dir.write("msg_15.txt", fixture("python_email/msg_15.txt"));
    dir.write("msg_39.txt", fixture("python_email/msg_39.txt"));
    expect_outcome(run_tool(dir, {"msg_15.txt", "MAIL", "LIST"}),
                   "bad-data    mime      0644          21  xx.gif\n"
                   "1 section, 21 bytes, 1 not ok\n",
                   "", 20);
    std::string rows;
    for (const char* name : {"part", "part.1", "part.2", "part.3", "part.4", "part.5"})
        rows += std::string("bad-data    mime      0644           2  ") + name + "\n";
    expect_outcome(run_tool(dir, {"msg_39.txt", "MAIL", "LIST"}),
                   rows + "6 sections, 12 bytes, 6 not ok\n", "", 20);
}

// Each FILE is a mail of its own, a message/partial joined across files in
// whatever order they are given.
struct SeveralFilesCase {
    const char* label;
    std::vector<std::string> mails; // fixtures, given as FILEs in this order
    Files written;                  // name, expected file
};

class MailSeveralFiles : public testing::TestWithParam<SeveralFilesCase> {};

TEST_P(MailSeveralFiles, AreEachAMessage) {
    const auto& c = GetParam();
    TempDir dir;
    std::vector<std::string> args{"MAIL"};
    Files files;
    for (const auto& mail : c.mails) {
        dir.write(mail, fixture(mail));
        files[mail] = fixture(mail);
        args.push_back(mail);
    }
    expect_outcome(run_tool(dir, args), "", "", 0);
    for (const auto& [name, source] : c.written)
        files[name] = expected(source);
    EXPECT_EQ(dir.files(), files);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, MailSeveralFiles,
    testing::Values(SeveralFilesCase{"PartialInOrder",
                                     {"mpack_partial.01", "mpack_partial.02", "mpack_partial.03"},
                                     {{"photo.jpg", "photo.jpg"}}},
                    SeveralFilesCase{"PartialOutOfOrder",
                                     {"mpack_partial.03", "mpack_partial.01", "mpack_partial.02"},
                                     {{"photo.jpg", "photo.jpg"}}},
                    // Neither starts with a "From " line: read as one text, the second
                    // would be text in the first's last part.
                    SeveralFilesCase{"TwoMessages",
                                     {"mpack_single.eml", "mailer_mixed.eml"},
                                     {{"report.bin", "report.bin"},
                                      {"logo.png", "logo.png"},
                                      {"invoice.pdf", "invoice.pdf"}}}),
    test::by_label);

TEST(Mail, APartialMissingAFileIsIncomplete) {
    TempDir dir;
    dir.write("first.eml", fixture("mpack_partial.01"));
    dir.write("third.eml", fixture("mpack_partial.03"));
    const auto r = run_tool(dir, {"first.eml", "third.eml", "MAIL"});
    expect_outcome(r, "",
                   "ERROR: message/partial 10138.1797853778@vm incomplete, in the mail at byte "
                   "0!\n" +
                       std::string(test::no_begin),
                   20);
}

TEST(Mail, AnMboxThroughAPipe) {
    TempDir dir;
    const auto r = run_tool(dir, {"mail"}, fixture("several_crlf.mbox"));
    expect_outcome(r, "", "", 0);
    EXPECT_EQ(dir.files(), (Files{{"tool.bin", expected("tool.bin")},
                                  {"report.bin", expected("report.bin")},
                                  {"tool.bin.1", expected("tool.bin")}}));
}

TEST(Mail, ListShowsMimePartsAndSectionsWritingNothing) {
    TempDir dir;
    dir.write("in.mbox", fixture("several_crlf.mbox"));
    const auto r = run_tool(dir, {"LIST", "MAIL", "in.mbox"});
    expect_outcome(r,
                   "ok          uu        0644         700  tool.bin\n"
                   "ok          mime      0644        5000  report.bin\n"
                   "ok          uu        0644         700  tool.bin.1\n"
                   "3 sections, 6400 bytes, 0 not ok\n",
                   "", 0);
    EXPECT_EQ(dir.files(), (Files{{"in.mbox", fixture("several_crlf.mbox")}}));
}

// An mbox whose first mail was cut inside its attachment: what came of it
// is kept, each fault said, the next mail read whole, and the run ends with
// status 20.
TEST(Mail, ABrokenPartIsSaidAndTheRunGoesOn) {
    TempDir dir;
    const std::string mbox =
        "From a@example.com Mon Jun 10 10:00:00 2024\n" + fixture("cut_short.eml") +
        "\n\nFrom b@example.com Mon Jun 10 11:00:00 2024\n" + fixture("qp_uuencode.eml");
    dir.write("in.mbox", mbox);
    const auto r = run_tool(dir, {"in.mbox", "MAIL"});
    expect_outcome(r, "",
                   "ERROR: bad base64 in the MIME part decoding report.bin.\n"
                   "ERROR: a message cut short inside a multipart, in the mail at byte 44!\n",
                   20);
    const std::string kept = dir.read("report.bin");
    EXPECT_EQ(kept.size(), 2609u);
    EXPECT_TRUE(expected("report.bin").starts_with(kept));
    EXPECT_EQ(dir.read("tool.bin"), expected("tool.bin"));
}

// LIST tells a MIME part whose base64 is damaged as bad-data, cut inside a
// group or with a character outside the alphabet, and says nothing of it on
// standard error; the mail's own faults still go there.
struct DamagedCase {
    const char* label;
    std::string mail;
    std::string listed;
    std::string said;
};

class MailDamagedPart : public testing::TestWithParam<DamagedCase> {};

TEST_P(MailDamagedPart, IsListedAsBadData) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("in.eml", c.mail);
    expect_outcome(run_tool(dir, {"in.eml", "MAIL", "LIST"}), c.listed, c.said, 20);
    EXPECT_EQ(dir.files(), (Files{{"in.eml", c.mail}}));
}

std::string with_bad_character() {
    std::string mail = fixture("mpack_single.eml");
    const std::size_t body = mail.find("\n\n", mail.find("Content-Transfer-Encoding"));
    mail.insert(mail.begin() + static_cast<std::ptrdiff_t>(body + 10), '*');
    return mail;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, MailDamagedPart,
    testing::Values(
        DamagedCase{"CutInsideAGroup", fixture("cut_short.eml"),
                    "bad-data    mime      0644        2609  report.bin\n"
                    "1 section, 2609 bytes, 1 not ok\n",
                    "ERROR: a message cut short inside a multipart, in the mail at byte 0!\n"},
        DamagedCase{"OutsideTheAlphabet", with_bad_character(),
                    "bad-data    mime      0644        5000  report.bin\n"
                    "1 section, 5000 bytes, 1 not ok\n",
                    ""}),
    test::by_label);

TEST(Mail, ADamagedPartAndTheSectionAfterItAreListedInOrder) {
    TempDir dir;
    dir.write("in.mbox", "From a@example.com Mon Jun 10 10:00:00 2024\n" + with_bad_character() +
                             "\nFrom b@example.com Mon Jun 10 11:00:00 2024\n" +
                             fixture("qp_uuencode.eml"));
    expect_outcome(run_tool(dir, {"in.mbox", "MAIL", "LIST"}),
                   "bad-data    mime      0644        5000  report.bin\n"
                   "ok          uu        0644         700  tool.bin\n"
                   "2 sections, 5700 bytes, 1 not ok\n",
                   "", 20);
    expect_outcome(run_tool(dir, {"in.mbox", "MAIL"}), "",
                   "ERROR: bad base64 in the MIME part decoding report.bin.\n", 20);
    EXPECT_EQ(dir.read("tool.bin"), expected("tool.bin"));
}

TEST(Mail, WithoutMailNothingChanges) {
    TempDir dir;
    dir.write("in.eml", fixture("mpack_single.eml"));
    const auto r = run_tool(dir, {"in.eml"});
    expect_outcome(r, "", test::no_begin, 20);
}

TEST(Mail, IsNoWordForEncoding) {
    TempDir dir;
    dir.write("f", "abc");
    const auto r = run_tool(dir, {"f", "A", "MAIL"});
    expect_outcome(r, test::command_line,
                   "tarnwick: MAIL not taken: it does not go with A; see tarnwick --help\n", 10);
}

// A file named like the keyword is reached as FILE=mail or ./mail.
TEST(Mail, AFileNamedMail) {
    TempDir dir;
    dir.write("mail", "begin 644 abc\n#86)CF\n``\nend\nsize 3\n");
    expect_outcome(run_tool(dir, {"FILE=mail"}), "", "", 0);
    expect_outcome(run_tool(dir, {"./mail", "TO", "again"}), "", "", 0);
    EXPECT_EQ(dir.read("abc"), "abc");
    EXPECT_EQ(dir.read("again"), "abc");
}

} // namespace
