// zarvo_datacheck ADF: proves every name the game looks up resolves.
#include "zarvodata.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: zarvo_datacheck ADF\n");
        return 2;
    }
    return zdCheck(argv[1], stderr);
}
