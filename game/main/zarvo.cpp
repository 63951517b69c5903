// zarvo [-noinstruct] [-nonetwork] <ADF>: the game, from its run folder.
#include "zarvo.h"

int main(int argc, char **argv)
{
    return zarvoMain(argc, argv);
}
