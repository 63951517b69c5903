#include "world.h"
#include "zarvodata.h"

bool zdGenWorld(zdSink &out, const zdOptions &)
{
    return out.failed().empty();
}
