/*
 * Passes the arguments after the program's name to run().
 */
#include "run.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> items(argv + 1, argv + argc);
    return tarnwick::run(items);
}
