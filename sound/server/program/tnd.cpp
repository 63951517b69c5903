/*
 * Hands the command-line arguments to tndMain and exits with its result.
 */
#include "tnd.h"

int main(int argc, char **argv)
{
    return tndMain(argc, argv);
}
