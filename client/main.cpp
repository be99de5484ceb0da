#include "client/adapter.h"

int main(int argc, char** argv)
{
    client::runAdapter(argc, argv);
}
