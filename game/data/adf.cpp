#include "zarvodata.h"

std::string zdAdfText(const zdAdfOptions &)
{
    return "system {\n    exitkey 0;\n}\n";
}
