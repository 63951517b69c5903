#include "zarvodata.h"

bool zdGenMedia(zdSink &out, const zdOptions &)
{
    return out.failed().empty();
}
