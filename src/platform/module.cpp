/*
 * Finds the directory of the running executable and loads a symbol from a shared module. On
 * failure both return an empty result and put the reason in `why`, which is untouched on success.
 */
#include "module.hpp"

#include "files.hpp"

#include <cerrno>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace tarnwick {
namespace {

// The loader's words for its last failure.
std::string loader_error(const std::string& path) {
    // dlerror clears the message it returns, so it is called once and its result kept.
    const char* error = dlerror();
    return error != nullptr ? error : path + ": cannot be loaded";
}

} // namespace

std::string program_directory(std::string& why) {
    constexpr const char* self = "/proc/self/exe";
    std::string path(PATH_MAX, '\0');
    const ssize_t n = readlink(self, path.data(), path.size());
    // readlink cuts a long target silently, so a completely filled buffer is treated as too long.
    if (n < 0 || static_cast<std::size_t>(n) == path.size()) {
        why = std::string(self) + ": " + error_text(n < 0 ? errno : ENAMETOOLONG);
        return {};
    }
    path.resize(static_cast<std::size_t>(n));
    // Keeps the last slash: "/opt/bin/prog" becomes "/opt/bin/".
    path.erase(path.rfind('/') + 1);
    return path;
}

void* module_symbol(const std::string& path, const char* name, std::string& why) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        why = loader_error(path);
        return nullptr;
    }
    void* symbol = dlsym(module, name);
    if (symbol == nullptr) why = loader_error(path);
    // The module stays open, since the address is valid only while it is loaded.
    return symbol;
}

} // namespace tarnwick
