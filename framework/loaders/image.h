// Images in memory: a JPEG file decoded by libjpeg from a copy of the
// whole file, or an RGB image file read as a planar record (imagefile.h),
// and drawn into the current OpenGL context.
//
// A JPEG image is one block of pixels: three bytes a pixel in the order
// red, green, blue (the toolkit's three-component texel order in both its
// texel orders, which GL_RGB reads), rows from the bottom of the picture
// up, each row padded with zeros to a multiple of four bytes (`stride`).
// Greyscale files decode to grey pixels of the same layout; files libjpeg
// cannot convert to RGB (CMYK, YCCK) are refused. Every libjpeg error, and
// data that ends early, is a warning naming the file and -1; the decoder
// returns through setjmp, never exits.
#ifndef KS_IMAGE_H
#define KS_IMAGE_H

#include <cstddef>

// What an image holds, and what readImage is asked to read.
typedef int ksImgFormat;
enum { KS_IMG_NONE = 0, KS_IMG_JPEG = 1, KS_IMG_RGB = 2 };

// Largest JPEG file (bytes) the reader takes; a larger one is refused
// unread.
enum { KS_JPEG_LIMIT = 8960000 };

// Takes and gives back a JPEG pixel block; `arg` is the image's
// allocArg.
typedef void *(*ksImgAllocFunc)(int size, void *arg);
typedef void (*ksImgReleaseFunc)(void *block);

class ksImage {
public:
    ksImage();
    ~ksImage();
    ksImage(const ksImage &) = delete;
    ksImage &operator=(const ksImage &) = delete;

    // Gives the pixels back (img_free for an RGB record, release or ksFree
    // for a JPEG block) and empties the image.
    void freeImage();
    // Reads a file: KS_IMG_NONE decides by the text after the path's last
    // '.' ("jpg" or "jpeg" is JPEG, anything else RGB). 0, or -1 when the
    // file was refused, -2 when the pixels could not be had; the image is
    // then empty. A direct fromJPEG empties the holder first, so it leaks
    // nothing.
    int readImage(const char *path, ksImgFormat format);
    int readJPEG(const char *path);
    int readRGB(const char *path);
    // Decodes `length` bytes of JPEG data; `*components` gets the bytes a
    // pixel (3). Errors carry libjpeg's message; data that ends early is an
    // error, not a picture padded with grey.
    int fromJPEG(const unsigned char *data, int length, int *components);
    // Draws the image with its lower-left corner at (x, y).
    void display(int x, int y);

    ksImgFormat format;
    void *pixels; // the JPEG block or the img_record; null when empty
    ksImgAllocFunc allocate; // null: ksMalloc in the framework's shared arena
    ksImgReleaseFunc release; // null: ksFree
    void *allocArg;
    int width;
    int height;
    int stride; // JPEG only: bytes a row

private:
    // The file a decode reads, for its messages.
    const char *source_;
};

ksImage *ksNewImg(void);
void ksDelImg(ksImage *img);
int ksReadImg(ksImage *img, const char *path);
void ksDisplayImg(ksImage *img, int x, int y);
ksImgFormat ksGetImgFormat(const ksImage *img);
int ksGetImgWidth(const ksImage *img);
int ksGetImgHeight(const ksImage *img);

#endif
