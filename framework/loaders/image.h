// Images in memory: a JPEG file decoded by libjpeg from a copy of the
// whole file, or an RGB image file read as a planar record (imagefile.h),
// and drawn into the current OpenGL context.
//
// A JPEG image is one block of pixels: three bytes a pixel in the order
// red, green, blue (the toolkit's three-component texel order, which GL_RGB
// reads), rows from the bottom of the picture up, each row padded with
// zeros to a multiple of four bytes (`stride`). Greyscale files decode to
// grey pixels of the same layout.
//
// - image.h: ksImage and its flat functions; imagefile.h: the C functions
//   img_*, cmap_*, cimg_* and the planar record img_record (native types: it
//   never leaves memory); imageio.h (folder only): whole reads and writes of
//   a descriptor and ksImgUnpack, which pushes the client pixel-store state
//   and sets the alignment a draw needs (4 for JPEG rows, 1 for single RGB
//   pixels, 2 for colour indices).
// - The colour-map and colour-index loaders share one reader (loadSized): a
//   header, then a body whose size the header's counts give, checked against
//   the file's size before anything is allocated; each loader only reads its
//   header and names its body in the messages.
// - JPEG decoding uses libjpeg's own jpeg_mem_src over a copy of the whole
//   file; nothing here is called jpeg_stdio_src. A file (or buffer) over
//   KS_JPEG_LIMIT (8,960,000 bytes) prints "error : input file to big,
//   increase INPUT_BUF_SIZE" on standard error and answers -1; the file is
//   not read. The error manager formats libjpeg's message and returns to
//   fromJPEG through setjmp: every error, and the warning that the data ended
//   early (libjpeg would decode on to a made-up end of image, leaving the
//   rest grey), is a warning "\"<file>\": <libjpeg's text>" and -1. Other
//   libjpeg warnings (damaged but decodable data) are printed once and
//   decoding goes on, as libjpeg itself does. libjpeg's working memory obeys
//   JPEGMEM.
// - Results of readImage and fromJPEG: 0, -1 refused (missing, damaged, too
//   large, unknown format), -2 no pixel block (the allocate hook or ksMalloc
//   answered null, or stride x height is past the hook's int). readImage adds
//   "ERROR %d reading image file \"%s\"" to every failure. fromJPEG empties
//   the holder first, so a direct caller leaks nothing.
// - Output is always three components (out_color_space = JCS_RGB): grey files
//   give grey R,G,B pixels; files libjpeg cannot convert (CMYK, YCCK) are
//   refused with its "Unsupported color conversion request". Pixels are R,G,B
//   as libjpeg gives them and are never exchanged: that is the toolkit's
//   three-component texel order in both of its texel orders (only
//   four-component texels turn round under graphics bit 0x400), and GL_RGB
//   draws it. Rows are bottom-up with the stride rounded to 4 and the padding
//   bytes zeroed.
// - display(x, y) of a JPEG sets the raster position to (x, y) before
//   glDrawPixels, so both formats put their lower-left corner on (x, y); the
//   banner line is printed (and flushed) on standard output.
// - img_load reads the first 108 header bytes itself and refuses, with its
//   own texts and in this order: storage 1 (run-length), any other storage,
//   dimension not 3, colour-map kind not 0, bytes per channel not 1 ("unknown
//   image format"). The platform reader (plImageOpen) then checks magic,
//   sizes and the file's length; its reason is printed as "img_load :
//   <reason>". Fewer than three channels give "image has only %d bitplanes"
//   with the channel count. Rows come through plImageGetRow (sizes are
//   size_t; a row that cannot be read refuses the file). img_save writes
//   through plImageCreate (verbatim, 1 byte, dimension 3, name "no name", the
//   record's minimum and maximum), which replaces an older file whole, then
//   sets mode 0644; writer failures print "img_save : <reason>" and answer 0.
// - Colour maps and colour-index images check their big-endian counts against
//   the file's size (in 64 bits) before allocating, answer 0 on every failure
//   (a failed open included, after perror) and leave the out-arguments alone
//   then. Blocks are malloc'ed; indices are host order in memory and
//   big-endian in the file. Savers create or truncate with mode 0644.
#ifndef KS_IMAGE_H
#define KS_IMAGE_H

#include <cstddef>

// What an image holds, and what readImage is asked to read.
typedef int ksImgFormat;
enum { KS_IMG_NONE = 0, KS_IMG_JPEG = 1, KS_IMG_RGB = 2 };

// Largest JPEG file (bytes) the reader takes.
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
    // then empty.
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
