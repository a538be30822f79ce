// A thousand numbered command exchanges with a real Target, on a clean null-modem
// cable and on a parallel cable that loses one Packet in twenty.
#include "test_connect_env.h"

namespace {

using namespace rig;

struct soak : ::testing::TestWithParam<soakcase> {};

TEST_P(soak, everyanswermatchesanddeliveryisexactlyonce)
{
    soakrun(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    links, soak,
    ::testing::Values(soakcase{"serialclean", 0, {}, 1},
                      soakcase{"parallellossy", 1, {"--seed", "5", "--drop", "0.05"}, 0}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
