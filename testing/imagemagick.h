// ImageMagick as an independent reader and writer of image files in tests:
// `convert` run with arguments, and its name for the RGB image file format.
#ifndef PF_IMAGEMAGICK_H
#define PF_IMAGEMAGICK_H

#include "pftest.h"

#include <string>

namespace pftest {

// What `convert ARGS` prints, standard error included.
inline std::string convert(const std::string &args)
{
    return commandOutput("convert " + args + " 2>&1");
}

// ImageMagick's name for the RGB image file format, read from its own list
// of formats: the coder whose description is an RGB image (the raw
// "RGB" coder describes samples, not an image file).
inline std::string rgbCoder()
{
    std::string list = convert("-list format");
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find('\n', pos);
        std::string line = list.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? list.size() : end + 1;
        const std::string tail = " RGB image";
        if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
            size_t b = line.find_first_not_of(' ');
            size_t e = line.find_first_of(" *", b);
            if (b != std::string::npos && e != std::string::npos)
                return line.substr(b, e - b);
        }
    }
    return {};
}

inline bool haveImageMagick()
{
    return convert("-version").find("ImageMagick") != std::string::npos && !rgbCoder().empty();
}

} // namespace pftest

#endif
