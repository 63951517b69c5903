// The loader registry's handling of a scene file's name: the extension,
// its alias, the symbol and library names made from it and the borrowed
// file search path. Names come from data files and command lines.
#ifndef PF_LOADNAME_FUZZ_H
#define PF_LOADNAME_FUZZ_H

#include "filepath.h"
#include "pfdu.h"
#include "pfpipeline.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// 1 when the registry answered and left the file search path as it was.
inline int pfFuzzLoadFileName(const uint8_t *data, size_t size)
{
    std::string name(reinterpret_cast<const char *>(data), size);
    name = name.substr(0, name.find('\0'));
    pfFilePath("/nonexistent-before");
    pfNode *root = pfdLoadFile(name.c_str());
    const char *after = pfGetFilePath();
    const bool kept = after && strcmp(after, "/nonexistent-before") == 0;
    pfFilePath(nullptr);
    if (root)
        pfDelete(root);
    pfdFreeLoaders();
    return kept ? 1 : 0;
}

#endif
