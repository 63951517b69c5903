// The folder of a model file first on the toolkit's search path, so that
// the model's external files and textures are found wherever the program
// runs and without PFPATH. Programs that load a model named on their
// command line call it before the framework starts.
#ifndef DEMOS_MODELPATH_H
#define DEMOS_MODELPATH_H

#include "filepath.h"

#include <string>

inline void searchModelFolderFirst(const std::string &file)
{
    const size_t slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const std::string path = pfGetFilePath() ? pfGetFilePath() : "";
    pfFilePath((dir + (path.empty() ? "" : ":" + path)).c_str());
}

#endif
