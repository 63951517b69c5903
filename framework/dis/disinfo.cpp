#include "disinfo.h"

void disInfo::printInfo(void *)
{
    // The report lists the module's entities, which come with the objects.
}
