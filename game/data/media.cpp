/*
 * Writes three-channel images through the project's RGB image library and runs the texture, page
 * and sound generators in that order, stopping at the first that returns false.
 */
#include "media.h"

#include "rgbimage.h"

#include <sys/stat.h>

bool zdWriteRGB(zdSink &out, const std::string &rel, int w, int h, const std::vector<unsigned char> &rgb)
{
    const std::string path = out.path(rel);
    // An empty path from the sink ends the write with false, without calling fail.
    if (path.empty())
        return false;
    // The product is taken in size_t so large sizes cannot overflow int; for example, a 1024 x 768
    // page needs 2359296 bytes.
    if (rgb.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 3)
        return out.fail(rel);
    plImage *img = plImageCreate(path.c_str(), PL_IMAGE_VERBATIM, 1, 3, w, h, 3);
    if (!img)
        return out.fail(rel);
    plImageSetName(img, rel.c_str());
    std::vector<uint16_t> row(static_cast<size_t>(w));
    bool ok = true;
    // The file keeps its rows bottom first.
    for (int y = 0; y < h && ok; y++) {
        // Output row y takes source row h-1-y; with h = 768, output row 0 reads source row 767.
        const unsigned char *src = &rgb[static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) * 3];
        for (int z = 0; z < 3 && ok; z++) {
            for (int x = 0; x < w; x++)
                row[static_cast<size_t>(x)] = src[3 * x + z];
            // Each channel of a row is written separately as 16-bit samples, and the loops stop at
            // the first nonzero result.
            ok = plImagePutRow(img, row.data(), y, z) == 0;
        }
    }
    // The image is closed even after a failed row, and both failures lead to the same fail call.
    if (plImageClose(img) != 0 || !ok)
        return out.fail(rel);
    struct stat st;
    // Only a successful stat adds the written file's size to the sink's count.
    if (stat(path.c_str(), &st) == 0)
        out.counted(static_cast<uint64_t>(st.st_size));
    return true;
}

bool zdGenMedia(zdSink &out, const zdOptions &)
{
    return zdGenTextures(out) && zdGenPages(out) && zdGenSounds(out);
}
