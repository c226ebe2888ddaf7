// Runs the built binary in a fresh temporary directory and captures exactly
// what it printed, its exit status and the files it left.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;      // exit status, or 128 + signal
    long max_rss_kib = 0; // the largest resident size of the process or what it waited for
};

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    // Every regular file, link and directory below, by relative path, with
    // its content ("<dir>" for directories, "-> target" for links).
    std::map<std::string, std::string> files() const;

  private:
    std::filesystem::path path_;
};

// Runs tarnwick with the items as arguments, in `dir`, with `input` on
// standard input (a pipe closed after it).
Outcome run_tool(const TempDir& dir, const std::vector<std::string>& items,
                 const std::string& input = "");

// Runs `script` with /bin/bash -c in `dir`; $T names the binary.
Outcome run_shell(const TempDir& dir, const std::string& script, const std::string& input = "");

} // namespace e2e
