// RGB image files: a 512-byte big-endian header, then the pixels verbatim
// or run-length encoded, one channel plane after another, row 0 at the
// bottom, 1 or 2 bytes per sample. One reader and writer for every user;
// the reader checks the header and row tables against the file's real size.
#ifndef PL_RGBIMAGE_H
#define PL_RGBIMAGE_H

#include <cstdint>

struct plImage;

enum { PL_IMAGE_VERBATIM = 0, PL_IMAGE_RLE = 1 };

// Opens a file for reading and checks its header and, for run-length files,
// its row tables against the file's real size. Null on failure; the reason
// is then in plImageError().
plImage *plImageOpen(const char *path);

// Creates a file for writing. dimension is 1 (one row: ysize and zsize 1),
// 2 (one channel: zsize 1) or 3; bytesPerChannel 1 or 2; every size 1 to
// 65535. Rows never written read back as zeros.
plImage *plImageCreate(const char *path, int storage, int bytesPerChannel, int dimension, int xsize, int ysize,
                       int zsize);

// The image's shape as the header gives it. A one-dimensional image has
// ysize and zsize 1, a two-dimensional one zsize 1, whatever the header's
// unused fields hold.
int plImageDimension(const plImage *img);
int plImageXSize(const plImage *img);
int plImageYSize(const plImage *img);
int plImageZSize(const plImage *img);
int plImageBytesPerChannel(const plImage *img);
int plImageStorage(const plImage *img);

// The header's smallest and largest sample value, its colour-map kind (0
// normal; 1 dithered, 2 screen, 3 colour map) and its name (up to 79
// characters). A written file records the range of the samples written
// unless plImageSetPixRange gave one, colour-map kind 0, and the name given
// by plImageSetName (empty by default).
uint32_t plImagePixMin(const plImage *img);
uint32_t plImagePixMax(const plImage *img);
int plImageColormap(const plImage *img);
const char *plImageName(const plImage *img);
int plImageSetPixRange(plImage *img, uint32_t pixmin, uint32_t pixmax);
// Longer names are cut to 79 characters.
int plImageSetName(plImage *img, const char *name);

// Reads row y (0 at the bottom) of channel z as xsize samples, widened to
// 16 bits. 0 on success, -1 (with plImageError()) when the row is out of
// range or its data is malformed.
int plImageGetRow(plImage *img, uint16_t *buf, int y, int z);
// Writes row y of channel z from xsize samples; a one-byte file keeps the
// low 8 bits of each. Rows may be written in any order. 0 or -1.
int plImagePutRow(plImage *img, const uint16_t *buf, int y, int z);

// Closes the file; for a written file, completes it (the header and the row
// tables of a run-length file). 0 on success, -1 when writing failed.
int plImageClose(plImage *img);

// Why the last call of this thread failed; the text names the file.
const char *plImageError(void);

#endif
