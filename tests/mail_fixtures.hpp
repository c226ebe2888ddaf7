// The committed mail fixtures (tests/fixtures/mail/) and the files that
// they must give (its expected/ folder), read whole.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace test {

inline std::string fixture(const std::string& name) {
    std::ifstream in(std::string(TARNWICK_MAIL_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string expected(const std::string& name) {
    return fixture("expected/" + name);
}

} // namespace test
