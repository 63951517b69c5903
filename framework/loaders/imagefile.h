// RGB image files (three channels, verbatim, one byte a sample) read into
// and written from planar image records, colour maps and 16-bit
// colour-index images, and drawing them at the current raster position.
// Every function reports trouble on standard output (printf, or perror for
// a failed system call) and answers a failure value; none ends the
// program.
#ifndef KS_IMAGEFILE_H
#define KS_IMAGEFILE_H

#include <cstdint>

// Modes of an image record.
enum { IMG_PLANAR = 1, IMG_PACKED = 2 };

// An image in memory (malloc'ed, as are its blocks). A planar record made
// by img_load holds one block of width * height * 3 bytes: the red plane,
// then the green, then the blue, each with its rows bottom row first.
struct img_record {
    int width;
    int height;
    int mode;
    unsigned char *channels;
    uint32_t *packed; // one RGBA word a pixel (packed mode only)
    unsigned char *red;
    unsigned char *green;
    unsigned char *blue;
    unsigned int min;
    unsigned int max;
};

// A new planar record from a verbatim RGB file of at least three channels
// (the first three are read), or null after a message.
img_record *img_load(const char *name);
// Writes a planar record as a verbatim three-channel file, replacing any
// older file of that name whole, mode 0644. 1 written, 0 not.
int img_save(const char *name, const img_record *img);
// Draws the record centred on (x, y), pixel by pixel. 1, or 0 for a null
// record.
int img_put(const img_record *img, float x, float y);
// Frees the record and its blocks. 1, or 0 for a null record.
int img_free(img_record *img);
// The record's mode, 0 for a null record.
int img_getmode(const img_record *img);

// Colour maps: a big-endian count, then that many 6-byte entries. The map
// is malloc'ed. 1 loaded or written, 0 not.
int cmap_load(const char *name, void **map, int *count);
int cmap_put(void);
int cmap_save(const char *name, const void *map, int count);

// Colour-index images: big-endian width and height (4 bytes each), then
// width * height big-endian 16-bit indices, row after row. The indices are
// malloc'ed and in host order in memory. 1 loaded or written, 0 not.
int cimg_load(const char *name, int *width, int *height, unsigned short **data);
int cimg_save(const char *name, int width, int height, const unsigned short *data);
// Draws (x1 - x0) x (y1 - y0) indices at the current raster position.
int cimg_put(int x0, int y0, int x1, int y1, const unsigned short *data);

#endif
