#pragma once
// The client's environment: the adapter's own, with OPENSSL_MODULES naming a folder that really holds the
// provider modules (without legacy.so FreeRDP 2's NLA crashes).

#include "contract/contract.h"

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

// The client's XDG_CONFIG_HOME is the launcher's folder, which holds the client's settings; the launcher
// hands the user's own value over in this variable, empty when the user had none.
inline constexpr std::string_view userConfigurationVariable = contract::userConfigurationVariable;

// The exit hook's environment: the adapter's, with XDG_CONFIG_HOME as the hand-over names it (absent when
// it is empty) and the hand-over gone, every other entry unchanged, in order. Without a hand-over, the
// adapter's environment as it is.
std::vector<std::string> hookEnvironment(const std::vector<std::string>& environment);

}  // namespace client
