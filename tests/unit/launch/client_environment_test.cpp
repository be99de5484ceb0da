/*
 * Checks how clientEnvironment makes the client's environment from the inherited one: certain
 * names are dropped, the rest stay in order, and six variables set by the launcher follow. A row
 * gives the inherited entries and those that must survive, and the test adds the fixed six before
 * comparing. Whole lists are compared, so a duplicate, a lost entry or a changed order fails.
 */
#include "launch/client_environment.h"

#include <gtest/gtest.h>

namespace {

// Given by position, in the same order as the entries of setByTheLauncher below, so the two lists
// have to be changed together.
const ClientVariables variables{"/home/u/.local/share/quenlark",
                                "/opt/quenlark/lib/quenlark/Frameworks/ossl-modules",
                                "/opt/quenlark/lib/quenlark/quenlark",
                                "1700000000",
                                "12.345",
                                "/home/u/.config"};

// XDG_CONFIG_HOME and QUENLARK_XDG_CONFIG_HOME both take their values from the variables above and
// not from the inherited list: an inherited /elsewhere affects neither.
const QByteArrayList setByTheLauncher{"XDG_CONFIG_HOME=/home/u/.local/share/quenlark",
                                      "OPENSSL_MODULES=/opt/quenlark/lib/quenlark/Frameworks/ossl-modules",
                                      "QUENLARK_EXIT_HOOK=/opt/quenlark/lib/quenlark/quenlark",
                                      "QUENLARK_START=1700000000",
                                      "QUENLARK_START_SUSPENDED=12.345",
                                      "QUENLARK_XDG_CONFIG_HOME=/home/u/.config"};

struct EnvironmentCase {
    const char* name;
    QByteArrayList inherited;
    QByteArrayList kept;  // what comes before the variables the launcher sets
};

class ClientEnvironmentTable : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(ClientEnvironmentTable, DropsProxiesReplacesTheSixAndKeepsTheRestInOrder)
{
    EXPECT_EQ(clientEnvironment(GetParam().inherited, variables), GetParam().kept + setByTheLauncher);
}

// The name is what stands before the first =, or the whole entry if there is none: X=http_proxy=1
// is a variable X and stays, a bare http_proxy goes. Case counts, so Http_Proxy stays.
// InheritedSixReplacedOnce matters because an inherited entry left in would stand before the
// launcher's, and a lookup that stops at the first match would find the old value.
INSTANTIATE_TEST_SUITE_P(
    Environments, ClientEnvironmentTable,
    testing::Values(EnvironmentCase{"Empty", {}, {}},
                    EnvironmentCase{"OthersKeptInOrder",
                                    {"PATH=/usr/bin", "HOME=/home/u", "LANG=zh_CN.UTF-8"},
                                    {"PATH=/usr/bin", "HOME=/home/u", "LANG=zh_CN.UTF-8"}},
                    EnvironmentCase{"SixProxiesRemoved",
                                    {"http_proxy=a", "PATH=/usr/bin", "https_proxy=b", "HTTP_PROXY=c", "HTTPS_PROXY=d",
                                     "all_proxy=e", "ALL_PROXY=f"},
                                    {"PATH=/usr/bin"}},
                    // Only exact names: no_proxy, ftp_proxy and names that merely begin alike stay.
                    EnvironmentCase{"OtherProxyLikeNamesKept",
                                    {"no_proxy=localhost", "ftp_proxy=g", "http_proxy_extra=h", "Http_Proxy=i"},
                                    {"no_proxy=localhost", "ftp_proxy=g", "http_proxy_extra=h", "Http_Proxy=i"}},
                    EnvironmentCase{"InheritedSixReplacedOnce",
                                    {"XDG_CONFIG_HOME=/elsewhere", "QUENLARK_START=12", "QUENLARK_XDG_CONFIG_HOME=/x",
                                     "QUENLARK_START_SUSPENDED=0.000", "OPENSSL_MODULES=", "QUENLARK_EXIT_HOOK=/tmp/x",
                                     "TERM=xterm"},
                                    {"TERM=xterm"}},
                    EnvironmentCase{"ValueHoldingEqualsAndProxyText",
                                    {"X=http_proxy=1", "Y==", "Z"},
                                    {"X=http_proxy=1", "Y==", "Z"}},
                    EnvironmentCase{"NameWithoutValueIsAName", {"http_proxy", "QUENLARK_START"}, {}}),
    [](const testing::TestParamInfo<EnvironmentCase>& row) { return std::string(row.param.name); });

}  // namespace
