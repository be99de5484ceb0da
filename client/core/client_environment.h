#pragma once
// The client's environment: the adapter's own, with OPENSSL_MODULES naming a folder that really holds the
// provider modules (without legacy.so FreeRDP 2's NLA crashes).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace client {

enum class ModulesFolderState { Unset, HoldsProviders, LacksProviders };

struct ModulesChoice {
    enum class Action { Keep, Set, Remove };
    Action action = Action::Keep;
    std::string folder;  // for Set
};

// Keeps a folder that holds the providers; otherwise the system's folder, or none so OpenSSL uses its own default.
ModulesChoice chooseModulesFolder(ModulesFolderState launcherFolder, const std::optional<std::string>& systemFolder);

// The folder named by the output of `openssl version -m` (MODULESDIR: "..."); none when it names none.
std::optional<std::string> modulesFolderFromVersionOutput(std::string_view output);

// The value of variable name in an environment of "NAME=value" entries; the first entry wins, as getenv does.
std::optional<std::string_view> environmentValue(const std::vector<std::string>& environment, std::string_view name);

// The environment with OPENSSL_MODULES changed as chosen and every other entry unchanged, in order.
std::vector<std::string> clientEnvironment(const std::vector<std::string>& environment, const ModulesChoice& modules);

}  // namespace client
