// A stand-in for the RDP client, installed as sdl-freerdp in a test copy of the bundle. It records
// what the launcher handed it, then ends the way a real client does: it runs the exit hook with
// --exited <code>, waits for it, and exits with that code.
//
// It is configured by the file <its path>.config beside it, one "key=value" a line:
//   record=<folder>   where the records go (required)
//   exit=<code>       the exit status to report and end with (default 0)
// Records written into the folder:
//   descriptors   the open descriptors it started with, one number a line, ascending
//   argv          its command line, each argument followed by a NUL byte
//   args-from     the bytes read from the descriptor of /args-from:fd:N until end of file
//   args-error    present when that descriptor could not be read; holds the reason
//   environment   its environment, each entry followed by a NUL byte
//   hook-pid      the exit hook's process id, once it has started
//   hook-status   the exit hook's exit status (or "signal N"), once it has ended
//   done          written last, after the hook

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::vector<int> openDescriptors()
{
    std::vector<int> descriptors;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return descriptors;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const int descriptor = std::atoi(entry->d_name);
        if (descriptor != own)
            descriptors.push_back(descriptor);
    }
    ::closedir(folder);
    std::sort(descriptors.begin(), descriptors.end());
    return descriptors;
}

bool readAll(int descriptor, std::string& bytes)
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count == 0)
            return true;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(count));
    }
}

bool readFile(const std::string& path, std::string& bytes)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool complete = readAll(descriptor, bytes);
    ::close(descriptor);
    return complete;
}

// Written under a temporary name and renamed, so a test never reads half a record.
void writeRecord(const std::string& folder, const char* name, const std::string& bytes)
{
    const std::string path = folder + "/" + name;
    const std::string temporary = path + ".partial";
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count <= 0)
            break;
        written += static_cast<size_t>(count);
    }
    ::close(descriptor);
    ::rename(temporary.c_str(), path.c_str());
}

struct Configuration {
    std::string recordFolder;
    int exitCode = 0;
};

Configuration configurationFrom(const std::string& text)
{
    Configuration configuration;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "record")
            configuration.recordFolder = value;
        else if (key == "exit")
            configuration.exitCode = std::atoi(value.c_str());
    }
    return configuration;
}

std::string ownPath(const char* argumentZero)
{
    if (argumentZero != nullptr && std::strchr(argumentZero, '/') != nullptr)
        return argumentZero;
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// The descriptor named by an argument of the form /args-from:fd:N, or -1.
int argumentsDescriptor(int argc, char** argv)
{
    constexpr const char prefix[] = "/args-from:fd:";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, sizeof prefix - 1) != 0)
            continue;
        const char* digits = argv[i] + sizeof prefix - 1;
        char* end = nullptr;
        const long descriptor = std::strtol(digits, &end, 10);
        if (end != digits && *end == '\0' && descriptor >= 0 && descriptor < 1 << 20)
            return static_cast<int>(descriptor);
    }
    return -1;
}

std::string hookStatusText(int status)
{
    if (WIFEXITED(status))
        return std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "unknown";
}

}  // namespace

int main(int argc, char** argv)
{
    // First of all, before this program opens anything of its own.
    const std::vector<int> descriptors = openDescriptors();

    std::string configurationText;
    if (!readFile(ownPath(argv[0]) + ".config", configurationText))
        return 97;
    const Configuration configuration = configurationFrom(configurationText);
    if (configuration.recordFolder.empty())
        return 98;
    const std::string& folder = configuration.recordFolder;

    std::string descriptorList;
    for (const int descriptor : descriptors)
        descriptorList += std::to_string(descriptor) + "\n";
    writeRecord(folder, "descriptors", descriptorList);

    std::string commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine.append(argv[i]).push_back('\0');
    writeRecord(folder, "argv", commandLine);

    const int descriptor = argumentsDescriptor(argc, argv);
    std::string handedOver;
    if (descriptor < 0) {
        writeRecord(folder, "args-error", "no /args-from:fd:N argument\n");
    } else if (!readAll(descriptor, handedOver)) {
        writeRecord(folder, "args-error", std::string(std::strerror(errno)) + "\n");
    } else {
        writeRecord(folder, "args-from", handedOver);
        ::close(descriptor);
    }

    std::string environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.append(*entry).push_back('\0');
    writeRecord(folder, "environment", environment);

    if (const char* hook = std::getenv("QUENLARK_EXIT_HOOK"); hook != nullptr) {
        const std::string code = std::to_string(configuration.exitCode);
        const pid_t child = ::fork();
        if (child == 0) {
            const char* hookArguments[] = {hook, "--exited", code.c_str(), nullptr};
            ::execv(hook, const_cast<char* const*>(hookArguments));
            ::_exit(127);
        }
        if (child > 0) {
            writeRecord(folder, "hook-pid", std::to_string(child) + "\n");
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
            writeRecord(folder, "hook-status", hookStatusText(status) + "\n");
        }
    }
    writeRecord(folder, "done", "");
    return configuration.exitCode;
}
