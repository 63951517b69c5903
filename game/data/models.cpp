#include "zarvodata.h"

bool zdGenModels(zdSink &out, const zdOptions &)
{
    return out.failed().empty();
}
