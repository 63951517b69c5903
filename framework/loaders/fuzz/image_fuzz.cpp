// libFuzzer harness: JPEG data, RGB image files, colour maps and
// colour-index images.
#include "image_fuzz.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The readers' refusals go to standard output; thousands a second
    // would only slow the search.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
    // libjpeg's own working memory (progressive files keep every
    // coefficient) within what a program would allow.
    setenv("JPEGMEM", "256M", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ksFuzzImage(data, size);
    return 0;
}
