/*
 * Works out what OPENSSL_MODULES should be for the client from the environment passed in. The
 * launcher's own folder is tried first; only when it is unset or lacks legacy.so is the system
 * searched, first in the folder fixed at build time, then in the one named by running openssl. The
 * verdict is left to chooseModulesFolder, which gets the state found here. A lookup that fails
 * counts as nothing found, not as an error.
 */
#include "client/openssl_modules.h"

#include "client/client_lookup.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace client {

namespace {

bool holdsProviders(std::string_view folder)
{
    if (folder.empty()) {
        return false;
    }
    struct stat status {};
    const std::string legacy = std::string(folder) + "/legacy.so";
    return stat(legacy.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Standard output of `openssl version -m`, run directly (no shell), its errors to the null device; empty when
// it cannot be run.
std::string opensslVersionOutput(const std::vector<std::string>& environment)
{
    const auto openssl = programOnPath(environment, "openssl");
    if (!openssl) {
        return {};
    }
    int ends[2];
    // Close-on-exec keeps both original ends out of openssl; dup2 clears the flag on its copy, so
    // standard output survives execv.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int nullDevice = open("/dev/null", O_RDWR);
        if (dup2(ends[1], STDOUT_FILENO) < 0 || nullDevice < 0 || dup2(nullDevice, STDERR_FILENO) < 0
            || dup2(nullDevice, STDIN_FILENO) < 0) {
            _exit(127);
        }
        char version[] = "version";
        char modules[] = "-m";
        char* const arguments[] = {const_cast<char*>(openssl->c_str()), version, modules, nullptr};
        execv(openssl->c_str(), arguments);
        _exit(127);
    }
    // The parent's copy of the write end must go first, or the read loop below would never see end
    // of file.
    close(ends[1]);
    std::string output;
    if (pid > 0) {
        char buffer[512];
        ssize_t count = 0;
        while ((count = read(ends[0], buffer, sizeof buffer)) != 0) {
            if (count < 0 && errno != EINTR) {
                break;
            }
            // Past 4096 bytes the output is still read but dropped, so openssl cannot block on a
            // full pipe. The size is tested before the append: at 4095 bytes a full 512-byte piece
            // still goes in, giving 4607.
            if (count > 0 && output.size() < 4096) {
                output.append(buffer, static_cast<std::size_t>(count));
            }
        }
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    }
    close(ends[0]);
    return output;
}

// The folder the build found with pkg-config first, then the one the machine's openssl names.
std::optional<std::string> systemModulesFolder(const std::vector<std::string>& environment)
{
    if (holdsProviders(QUENLARK_SYSTEM_OSSL_MODULES)) {
        return std::string(QUENLARK_SYSTEM_OSSL_MODULES);
    }
    auto named = modulesFolderFromVersionOutput(opensslVersionOutput(environment));
    if (named && holdsProviders(*named)) {
        return named;
    }
    return std::nullopt;
}

}  // namespace

ModulesChoice modulesChoiceFor(const std::vector<std::string>& environment)
{
    const auto launcherFolder = environmentValue(environment, "OPENSSL_MODULES");
    if (launcherFolder && holdsProviders(*launcherFolder)) {
        return chooseModulesFolder(ModulesFolderState::HoldsProviders, std::nullopt);
    }
    return chooseModulesFolder(launcherFolder ? ModulesFolderState::LacksProviders : ModulesFolderState::Unset,
                               systemModulesFolder(environment));
}

}  // namespace client
