// A thousand numbered command exchanges on a null-modem cable that drops or flips
// one byte in five hundred. Each damaged Packet costs the serial read timeouts,
// which never shrink, so this run takes about two minutes.
#include "test_connect_env.h"

namespace {

using namespace rig;

TEST(noisyserial, everyanswermatchesanddeliveryisexactlyonce)
{
    soakrun(soakcase{"serialnoisy", 0, {"--seed", "11", "--drop", "0.001", "--flip", "0.001"}, 0});
}

}  // namespace
