#include "client/adapter.h"

#include <sys/prctl.h>

int main(int argc, char** argv)
{
    // The adapter holds the password for the whole session: no core file may keep it, and no other
    // process of the user's may read it from the adapter's memory.
    prctl(PR_SET_DUMPABLE, 0);
    client::runAdapter(argc, argv);
}
