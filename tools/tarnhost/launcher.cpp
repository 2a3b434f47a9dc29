// tarnhost's front: the program proper (tarnhost-main) links the index
// library, so with that library missing the dynamic loader would stop it
// before main() with its own message and exit 127. This front links neither
// the library nor Qt: it finds the program and the plugin relative to its own
// file, reports a missing one with tarnhost's message and exit 1, opens the
// plugin's library once to see that what it needs loads (the host core
// libtarncore.so.1, Qt), found as the program will find it, and says why
// when it does not, with exit 1; otherwise it replaces itself with the
// program, arguments unchanged.
//
// Two layouts, told apart by where the program is:
//   build tree  <dir>/tarnhost-main beside this file, the plugin at
//               <dir>/TARNHOST_BUILD_TO_PLUGIN;
//   install     <dir>/TARNHOST_BIN_TO_PROGRAM_DIR/tarnhost-main, the plugin at
//               <dir>/TARNHOST_BIN_TO_PLUGIN.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int ExitRuntimeError = 1;

int fail(const std::string& message) {
    std::fprintf(stderr, "tarnhost: %s\n", message.c_str());
    return ExitRuntimeError;
}

} // namespace

int main(int, char* argv[]) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fail("cannot find its own file: " + ec.message());
    const fs::path dir = self.parent_path();

    fs::path program = dir / "tarnhost-main";
    fs::path plugin = dir / TARNHOST_BUILD_TO_PLUGIN;
    if (!fs::is_regular_file(program, ec)) {
        program = dir / TARNHOST_BIN_TO_PROGRAM_DIR / "tarnhost-main";
        plugin = dir / TARNHOST_BIN_TO_PLUGIN;
    }
    program = program.lexically_normal();
    plugin = plugin.lexically_normal();
    if (!fs::is_regular_file(program, ec))
        return fail("program not found; looked for " + program.string());
    // The program links the plugin's library: without it there is nothing to run,
    // whatever plugin file the command line names.
    if (!fs::is_regular_file(plugin, ec))
        return fail("no plugin found; looked for " + plugin.string());

    // The library's own run path finds its core, as the program's does.
    if (!dlopen(plugin.c_str(), RTLD_LAZY | RTLD_LOCAL))
        return fail("cannot load the plugin " + plugin.string() + ": " + dlerror());

    execv(program.c_str(), argv);
    return fail("cannot run " + program.string() + ": " + std::strerror(errno));
}
