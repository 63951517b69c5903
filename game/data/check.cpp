#include "zarvodata.h"

int zdCheck(const std::string &, FILE *)
{
    return 0;
}
