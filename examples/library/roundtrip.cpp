// Encodes standard input as a section named data.bin, prints the text, and
// decodes it back: exits 0 when the bytes come back whole.
#include <tarnwick/tarnwick.hpp>

#include <cstdint>
#include <iostream>
#include <iterator>
#include <vector>

int main() {
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(std::cin), {});
    const std::string text = tarnwick::encode("data.bin", 0644, bytes);
    std::cout << text;

    const auto sections = tarnwick::decode(text);
    for (const tarnwick::DecodedSection& section : sections) {
        if (section.whole()) continue;
        // A section can end well and still hold lines that failed their
        // checksums: say those, else how it ended.
        if (!section.mismatches.empty())
            std::cerr << section.name << ": " << section.mismatches.size()
                      << " lines failed their checksums\n";
        else
            std::cerr << section.name << ": " << tarnwick::to_string(section.end) << "\n";
    }
    const bool same = sections.size() == 1 && sections[0].name == "data.bin" &&
                      sections[0].whole() && sections[0].bytes == bytes;
    return same ? 0 : 1;
}
