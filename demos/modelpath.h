// The folder of a model file first on the toolkit's search path, before
// what the program was started with, so that the model's external files
// and textures are found wherever the program runs and without PFPATH.
// The programs that load a model named on their command line call it
// before the framework starts.
//
// - The minimal system (_ksInitMinSys, programs that only load models)
//   registers the "system" and "application" paragraphs too, since it reads
//   the same ADFs; only the notify level and fperror act there.
// - Programs that load a model named on their command line put its folder
//   first on the search path with searchModelFolderFirst.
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
