/*
 * Checks how a folder of OpenSSL provider modules is read from text, chosen and written into an
 * environment, and how environments are looked up and rewritten for a hook. Each suite joins a
 * struct of inputs and expected results, a parameterized fixture, one test body and a table, so a
 * new case is a new row. The types link the steps: the folder read from version output is an
 * optional string, as the choice takes, and the choice is what the environment rewrite takes.
 * Environments are passed as vectors of NAME=value strings, so the bodies leave the process's own
 * environment alone.
 */
#include "client/core/client_environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using client::ModulesChoice;
using client::ModulesFolderState;

// Serves as input and as expected value, so a row that expects this folder back can't drift from
// what it passed in. Being a std::string, it can also be appended to "OPENSSL_MODULES=" in the
// rows further down.
const std::string systemFolder = "/usr/lib/x86_64-linux-gnu/ossl-modules";

// The name becomes the suffix of the generated test's name, so it must be unique within its table
// and hold just letters, digits and underscores; GoogleTest rejects anything else when the tests
// are registered.
struct ChoiceCase {
    const char* name;
    ModulesFolderState launcherFolder;
    // Hides the constant of the same name inside this struct; in the table rows, systemFolder
    // means the constant again. No value stands for a system without a known folder.
    std::optional<std::string> systemFolder;
    ModulesChoice::Action action;
    // Compared for every action, so a choice to keep or remove must come back with an empty
    // folder, not with a leftover path.
    std::string folder;
};

class ChooseModulesFolderTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseModulesFolderTest, AlwaysLeavesTheClientWithProviders)
{
    const ModulesChoice choice = client::chooseModulesFolder(GetParam().launcherFolder, GetParam().systemFolder);
    EXPECT_EQ(choice.action, GetParam().action);
    EXPECT_EQ(choice.folder, GetParam().folder);
}

// The rows pair three launcher states with and without a system folder. A folder that holds
// providers is kept either way, so the system folder matters just for the other two states, which
// are treated alike: with a system folder the result is Set and that path, without one it is
// Remove.
INSTANTIATE_TEST_SUITE_P(Folders, ChooseModulesFolderTest,
                         testing::Values(ChoiceCase{"LaunchersFolderHoldsThem", ModulesFolderState::HoldsProviders,
                                                    systemFolder, ModulesChoice::Action::Keep, ""},
                                         ChoiceCase{"LaunchersFolderHoldsThemNoSystemFolder",
                                                    ModulesFolderState::HoldsProviders, std::nullopt,
                                                    ModulesChoice::Action::Keep, ""},
                                         ChoiceCase{"LaunchersFolderLacksThem", ModulesFolderState::LacksProviders,
                                                    systemFolder, ModulesChoice::Action::Set, systemFolder},
                                         ChoiceCase{"Unset", ModulesFolderState::Unset, systemFolder,
                                                    ModulesChoice::Action::Set, systemFolder},
                                         // OpenSSL's built-in folder is the best guess left.
                                         ChoiceCase{"LacksThemAndNoSystemFolder", ModulesFolderState::LacksProviders,
                                                    std::nullopt, ModulesChoice::Action::Remove, ""},
                                         ChoiceCase{"UnsetAndNoSystemFolder", ModulesFolderState::Unset, std::nullopt,
                                                    ModulesChoice::Action::Remove, ""}),
                         [](const testing::TestParamInfo<ChoiceCase>& row) { return std::string(row.param.name); });

struct VersionOutputCase {
    const char* name;
    // A view is enough because the rows fill it from string literals, which live as long as the
    // program. A row built from a temporary string would leave it dangling before the test runs.
    std::string_view output;
    // No value means that the output gave no usable folder. A quoted but empty path counts as that
    // too, so an empty string isn't an expected result in the table.
    std::optional<std::string> folder;
};

class ModulesFolderFromVersionOutputTest : public testing::TestWithParam<VersionOutputCase> {};

TEST_P(ModulesFolderFromVersionOutputTest, ReadsTheQuotedFolder)
{
    EXPECT_EQ(client::modulesFolderFromVersionOutput(GetParam().output), GetParam().folder);
}

// The label may stand on a later line and the final newline may be absent, but both quotes are
// needed: the path is what lies between them, spaces included. In "Unterminated" the line ends
// before a closing quote, so the result is no folder instead of the rest of the line.
INSTANTIATE_TEST_SUITE_P(
    Outputs, ModulesFolderFromVersionOutputTest,
    testing::Values(
        VersionOutputCase{"Debian", "MODULESDIR: \"/usr/lib/x86_64-linux-gnu/ossl-modules\"\n", systemFolder},
        VersionOutputCase{"AfterOtherLines", "OpenSSL 3.0.15 3 Sep 2024\nMODULESDIR: \"/usr/lib64/ossl-modules\"\n",
                          "/usr/lib64/ossl-modules"},
        VersionOutputCase{"NoNewlineAtEnd", "MODULESDIR: \"/usr/lib/ossl-modules\"", "/usr/lib/ossl-modules"},
        VersionOutputCase{"SpacesInFolder", "MODULESDIR: \"/opt/my ssl/modules\"\n", "/opt/my ssl/modules"},
        VersionOutputCase{"Empty", "", std::nullopt},
        VersionOutputCase{"ErrorText", "Invalid command 'version'\n", std::nullopt},
        VersionOutputCase{"EmptyFolder", "MODULESDIR: \"\"\n", std::nullopt},
        VersionOutputCase{"Unterminated", "MODULESDIR: \"/usr/lib/ossl-modules\n", std::nullopt},
        VersionOutputCase{"OtherLabel", "ENGINESDIR: \"/usr/lib/engines-3\"\n", std::nullopt}),
    [](const testing::TestParamInfo<VersionOutputCase>& row) { return std::string(row.param.name); });

struct EnvironmentCase {
    const char* name;
    std::vector<std::string> environment;
    ModulesChoice choice;
    // Compared as a vector, so the order of the entries is part of the expectation, not just their
    // presence.
    std::vector<std::string> clientEnvironment;
};

class ClientEnvironmentTest : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(ClientEnvironmentTest, ChangesOnlyTheModulesFolder)
{
    EXPECT_EQ(client::clientEnvironment(GetParam().environment, GetParam().choice), GetParam().clientEnvironment);
}

// The modules entry stands second, not last, so the "Replaced" row can tell an entry appended at
// the end from one changed in place. The hook table uses this list too, as an environment that has
// XDG_CONFIG_HOME but no hand-over variable; adding one here would break its "NoHandOver" row.
const std::vector<std::string> launcherEnvironment = {
    "HOME=/home/alice", "OPENSSL_MODULES=/opt/quenlark/lib/quenlark/Frameworks/ossl-modules",
    "QUENLARK_EXIT_HOOK=/opt/quenlark/lib/quenlark/quenlark", "QUENLARK_START=1766275200",
    "XDG_CONFIG_HOME=/home/alice/Library/Application Support/Quenlark"};

// Set drops each OPENSSL_MODULES entry and appends a single new one, while the others keep their
// order: in "DuplicatesReplaced", /a, PATH and /b become PATH and the system folder. Remove does
// the same without appending, and Keep returns the list as it was. The name must match in full up
// to the equals sign, which is why OPENSSL_MODULES_X and MY_OPENSSL_MODULES stay.
INSTANTIATE_TEST_SUITE_P(
    Environments, ClientEnvironmentTest,
    testing::Values(
        EnvironmentCase{"Kept", launcherEnvironment, {ModulesChoice::Action::Keep, ""}, launcherEnvironment},
        EnvironmentCase{
            "Replaced",
            launcherEnvironment,
            {ModulesChoice::Action::Set, systemFolder},
            {"HOME=/home/alice", "QUENLARK_EXIT_HOOK=/opt/quenlark/lib/quenlark/quenlark", "QUENLARK_START=1766275200",
             "XDG_CONFIG_HOME=/home/alice/Library/Application Support/Quenlark", "OPENSSL_MODULES=" + systemFolder}},
        EnvironmentCase{"Removed",
                        launcherEnvironment,
                        {ModulesChoice::Action::Remove, ""},
                        {"HOME=/home/alice", "QUENLARK_EXIT_HOOK=/opt/quenlark/lib/quenlark/quenlark",
                         "QUENLARK_START=1766275200",
                         "XDG_CONFIG_HOME=/home/alice/Library/Application Support/Quenlark"}},
        EnvironmentCase{"SetWhereUnset",
                        {"HOME=/home/alice"},
                        {ModulesChoice::Action::Set, systemFolder},
                        {"HOME=/home/alice", "OPENSSL_MODULES=" + systemFolder}},
        // A second entry would win for some readers; none may survive.
        EnvironmentCase{"DuplicatesReplaced",
                        {"OPENSSL_MODULES=/a", "PATH=/usr/bin", "OPENSSL_MODULES=/b"},
                        {ModulesChoice::Action::Set, systemFolder},
                        {"PATH=/usr/bin", "OPENSSL_MODULES=" + systemFolder}},
        EnvironmentCase{"EmptyValueReplaced",
                        {"OPENSSL_MODULES=", "PATH=/usr/bin"},
                        {ModulesChoice::Action::Set, systemFolder},
                        {"PATH=/usr/bin", "OPENSSL_MODULES=" + systemFolder}},
        EnvironmentCase{
            "SimilarNamesKept",
            {"OPENSSL_MODULES_X=/a", "OPENSSL_MODULE=/b", "MY_OPENSSL_MODULES=/c"},
            {ModulesChoice::Action::Set, systemFolder},
            {"OPENSSL_MODULES_X=/a", "OPENSSL_MODULE=/b", "MY_OPENSSL_MODULES=/c", "OPENSSL_MODULES=" + systemFolder}}),
    [](const testing::TestParamInfo<EnvironmentCase>& row) { return std::string(row.param.name); });

struct ValueCase {
    const char* name;
    std::vector<std::string> environment;
    std::string_view variable;
    // Keeps two cases apart: no value for a variable that isn't there, and an empty view for one
    // that is set to nothing, as in "PATH=".
    std::optional<std::string_view> value;
};

class EnvironmentValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(EnvironmentValueTest, ReadsLikeGetenv)
{
    EXPECT_EQ(client::environmentValue(GetParam().environment, GetParam().variable), GetParam().value);
}

// The name ends at the first equals sign and the rest is the value, so "X=a=b" gives "a=b" for X.
// With two entries for a name the earlier one is returned, which the "Duplicates" row of the hook
// table relies on as well.
INSTANTIATE_TEST_SUITE_P(Values, EnvironmentValueTest,
                         testing::Values(ValueCase{"Present", {"A=1", "PATH=/usr/bin"}, "PATH", "/usr/bin"},
                                         ValueCase{"Missing", {"A=1"}, "PATH", std::nullopt},
                                         ValueCase{"Empty", {"PATH="}, "PATH", ""},
                                         ValueCase{"FirstWins", {"PATH=/a", "PATH=/b"}, "PATH", "/a"},
                                         ValueCase{"PrefixIsNotAMatch", {"PATHS=/a", "PAT=/b"}, "PATH", std::nullopt},
                                         ValueCase{"ValueWithEquals", {"X=a=b"}, "X", "a=b"}),
                         [](const testing::TestParamInfo<ValueCase>& row) { return std::string(row.param.name); });

struct HookEnvironmentCase {
    const char* name;
    std::vector<std::string> environment;
    std::vector<std::string> hookEnvironment;
};

class HookEnvironmentTest : public testing::TestWithParam<HookEnvironmentCase> {};

// While the client runs, XDG_CONFIG_HOME may point to a folder set for it, with the user's own
// value carried in QUENLARK_XDG_CONFIG_HOME. The hook's environment must have the user's value
// under the usual name and no trace of the carrying variable.
TEST_P(HookEnvironmentTest, GivesTheUsersConfigurationFolderBack)
{
    EXPECT_EQ(client::hookEnvironment(GetParam().environment), GetParam().hookEnvironment);
}

// The hand-over variable decides the outcome. With a value, both names are dropped and
// XDG_CONFIG_HOME is appended last: the four entries of "UsersFolder" become three. Present but
// empty, both are dropped and nothing is appended. Absent, the list passes through unchanged,
// including an XDG_CONFIG_HOME that is already there.
INSTANTIATE_TEST_SUITE_P(
    Environments, HookEnvironmentTest,
    testing::Values(HookEnvironmentCase{"UsersFolder",
                                        {"HOME=/home/alice", "XDG_CONFIG_HOME=/home/alice/.local/share/quenlark",
                                         "QUENLARK_XDG_CONFIG_HOME=/home/alice/my config", "QUENLARK_START=1766275200"},
                                        {"HOME=/home/alice", "QUENLARK_START=1766275200",
                                         "XDG_CONFIG_HOME=/home/alice/my config"}},
                    // The user had none: the hook finds none, and its readers take their default.
                    HookEnvironmentCase{"UserHadNone",
                                        {"XDG_CONFIG_HOME=/home/alice/.local/share/quenlark",
                                         "QUENLARK_XDG_CONFIG_HOME=", "PATH=/usr/bin"},
                                        {"PATH=/usr/bin"}},
                    // Not started by the launcher: nothing to give back.
                    HookEnvironmentCase{"NoHandOver", launcherEnvironment, launcherEnvironment},
                    HookEnvironmentCase{"HandOverWithoutTheClientsFolder",
                                        {"QUENLARK_XDG_CONFIG_HOME=/home/alice/.config"},
                                        {"XDG_CONFIG_HOME=/home/alice/.config"}},
                    // Every entry of the launcher's folder goes, and the first hand-over counts, as getenv reads it.
                    HookEnvironmentCase{"Duplicates",
                                        {"XDG_CONFIG_HOME=/a", "QUENLARK_XDG_CONFIG_HOME=/user", "XDG_CONFIG_HOME=/b",
                                         "QUENLARK_XDG_CONFIG_HOME=/other"},
                                        {"XDG_CONFIG_HOME=/user"}},
                    HookEnvironmentCase{"SimilarNamesKept",
                                        {"XDG_CONFIG_HOMES=/a", "MY_XDG_CONFIG_HOME=/b", "QUENLARK_XDG_CONFIG_HOME=/c"},
                                        {"XDG_CONFIG_HOMES=/a", "MY_XDG_CONFIG_HOME=/b", "XDG_CONFIG_HOME=/c"}}),
    [](const testing::TestParamInfo<HookEnvironmentCase>& row) { return std::string(row.param.name); });

}  // namespace
