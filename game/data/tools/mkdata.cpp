// zarvo_mkdata OUT: writes the game's data set under OUT/data and its ADF
// as OUT/run/zarvo.adf.
#include "zarvodata.h"

#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: zarvo_mkdata OUT\n");
        return 2;
    }
    return zdGenerate(argv[1], zdOptions(), stderr);
}
