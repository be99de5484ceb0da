/*
 * Rewrites lists of "NAME=value" entries for the client and the exit hook, returning new lists and
 * leaving the ones passed in untouched. A modules folder parsed from OpenSSL's version output can
 * serve as the system folder in the modules choice, and that choice then steers the client's list.
 * The hook's list does not depend on it and follows the hand-over variable alone. Every lookup and
 * filter shares one test for whether an entry belongs to a variable.
 */
#include "client/core/client_environment.h"

namespace client {

namespace {

constexpr std::string_view modulesVariable = "OPENSSL_MODULES";
constexpr std::string_view configurationVariable = "XDG_CONFIG_HOME";

bool entryNames(std::string_view entry, std::string_view name)
{
    // The size test comes first so that the index is in range; the "=" test keeps
    // "OPENSSL_MODULES_X=1" from passing as OPENSSL_MODULES.
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

}  // namespace

ModulesChoice chooseModulesFolder(ModulesFolderState launcherFolder, const std::optional<std::string>& systemFolder)
{
    if (launcherFolder == ModulesFolderState::HoldsProviders) {
        return {ModulesChoice::Action::Keep, {}};
    }
    if (systemFolder) {
        return {ModulesChoice::Action::Set, *systemFolder};
    }
    return {ModulesChoice::Action::Remove, {}};
}

std::optional<std::string> modulesFolderFromVersionOutput(std::string_view output)
{
    constexpr std::string_view label = "MODULESDIR: \"";
    const std::size_t start = output.find(label);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = output.substr(start + label.size());
    const std::size_t end = rest.find('"');
    // An empty name, or a quote that closes only on a later line, counts as no folder.
    if (end == std::string_view::npos || end == 0 || rest.substr(0, end).find('\n') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(rest.substr(0, end));
}

std::optional<std::string_view> environmentValue(const std::vector<std::string>& environment, std::string_view name)
{
    for (const std::string& entry : environment) {
        if (entryNames(entry, name)) {
            // The view points into the caller's entry, so the list must outlive it; "NAME=" gives
            // an empty value, not none.
            return std::string_view(entry).substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

std::vector<std::string> clientEnvironment(const std::vector<std::string>& environment, const ModulesChoice& modules)
{
    if (modules.action == ModulesChoice::Action::Keep) {
        return environment;
    }
    std::vector<std::string> result;
    // Drops duplicates of the variable too, so the entry added below is the only one left.
    for (const std::string& entry : environment) {
        if (!entryNames(entry, modulesVariable)) {
            result.push_back(entry);
        }
    }
    if (modules.action == ModulesChoice::Action::Set) {
        result.push_back(std::string(modulesVariable) + "=" + modules.folder);
    }
    return result;
}

std::vector<std::string> hookEnvironment(const std::vector<std::string>& environment)
{
    const std::optional<std::string_view> userValue = environmentValue(environment, userConfigurationVariable);
    if (!userValue) {
        return environment;
    }
    std::vector<std::string> result;
    for (const std::string& entry : environment) {
        if (!entryNames(entry, configurationVariable) && !entryNames(entry, userConfigurationVariable)) {
            result.push_back(entry);
        }
    }
    // An empty value is what XDG readers take for none.
    if (!userValue->empty()) {
        result.push_back(std::string(configurationVariable) + "=" + std::string(*userValue));
    }
    return result;
}

}  // namespace client
