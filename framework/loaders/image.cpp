// The image holder and its JPEG decoding. libjpeg reads the whole file
// from memory (its own memory source); its errors come back here through
// setjmp, so a bad file is refused with libjpeg's message instead of
// ending the program.
#include "image.h"

#include "imagefile.h"
#include "imageio.h"
#include "ksbase.h"

#include <GL/gl.h>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {
// The error manager: every error, and the warning that the data ended
// early, jumps back into fromJPEG with libjpeg's text.
struct JpegErrors {
    jpeg_error_mgr pub;
    jmp_buf jump;
    const char *source;
    char text[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegFail(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<JpegErrors *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->text);
    longjmp(err->jump, 1);
}

void jpegMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace output
    // libjpeg's memory source makes up an end of image when the data runs
    // out, which would give a picture whose missing part is grey.
    if (cinfo->err->msg_code == JWRN_JPEG_EOF)
        jpegFail(cinfo);
    // Other damage libjpeg decodes around; say so once, as libjpeg does.
    if (cinfo->err->num_warnings++ == 0) {
        auto *err = reinterpret_cast<JpegErrors *>(cinfo->err);
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        ksNotify(KS_NFY_WARN, 0, "\"%s\": %s", err->source, text);
    }
}

// Reports a failed decode and gives everything back; answers code.
int failJPEG(ksImage *img, jpeg_decompress_struct *cinfo, const JpegErrors &err, int code)
{
    ksNotify(KS_NFY_WARN, 0, "\"%s\": %s", err.source, err.text);
    jpeg_destroy_decompress(cinfo);
    img->freeImage();
    return code;
}

bool tooBig(long long length)
{
    if (length <= KS_JPEG_LIMIT)
        return false;
    fputs("error : input file to big, increase INPUT_BUF_SIZE\n", stderr);
    return true;
}

// The text after the last '.' of a path, "" without one.
const char *extension(const char *path)
{
    const char *dot = strrchr(path, '.');
    return dot ? dot + 1 : "";
}
} // namespace

ksImage::ksImage()
    : format(KS_IMG_NONE), pixels(nullptr), allocate(nullptr), release(nullptr), allocArg(nullptr), width(-1),
      height(-1), stride(0), source_(nullptr)
{
}

ksImage::~ksImage()
{
    freeImage();
}

void ksImage::freeImage()
{
    if (pixels) {
        if (format == KS_IMG_RGB)
            img_free(static_cast<img_record *>(pixels));
        else if (release)
            release(pixels);
        else
            ksFree(pixels);
        pixels = nullptr;
    }
    width = height = -1;
    stride = 0;
    format = KS_IMG_NONE;
}

int ksImage::readImage(const char *path, ksImgFormat fmt)
{
    freeImage();
    if (!path) {
        ksNotify(KS_NFY_WARN, 0, "ksImage: no file name");
        return -1;
    }
    if (fmt == KS_IMG_NONE) {
        const char *ext = extension(path);
        fmt = strcmp(ext, "jpg") == 0 || strcmp(ext, "jpeg") == 0 ? KS_IMG_JPEG : KS_IMG_RGB;
    }
    int r;
    switch (fmt) {
    case KS_IMG_JPEG: r = readJPEG(path); break;
    case KS_IMG_RGB: r = readRGB(path); break;
    default:
        ksNotify(KS_NFY_WARN, 0, "Unknown format %d", fmt);
        r = -1;
        break;
    }
    if (r != 0)
        ksNotify(KS_NFY_WARN, 0, "ERROR %d reading image file \"%s\"", r, path);
    return r;
}

int ksImage::readJPEG(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ksNotify(KS_NFY_WARN, 0, "Can't open \"%s\"", path);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ksNotify(KS_NFY_WARN, 0, "\"%s\" is not a file", path);
        close(fd);
        return -1;
    }
    if (tooBig(st.st_size)) {
        close(fd);
        return -1;
    }
    std::vector<unsigned char> data(static_cast<size_t>(st.st_size));
    bool whole = _ksImgReadAll(fd, data.data(), data.size());
    close(fd);
    if (!whole) {
        ksNotify(KS_NFY_WARN, 1, "Can't read \"%s\"", path);
        return -1;
    }
    int components = 0;
    source_ = path;
    int r = fromJPEG(data.data(), static_cast<int>(data.size()), &components);
    source_ = nullptr;
    return r;
}

int ksImage::readRGB(const char *path)
{
    img_record *rec = img_load(path);
    if (!rec)
        return -1;
    pixels = rec;
    width = rec->width;
    height = rec->height;
    format = KS_IMG_RGB;
    return 0;
}

// Nothing with a destructor lives in this frame: libjpeg's errors leave it
// through longjmp.
int ksImage::fromJPEG(const unsigned char *data, int length, int *components)
{
    freeImage();
    // No data at all is libjpeg's to report, as an empty input.
    if ((!data && length > 0) || length < 0)
        return -1;
    if (tooBig(length))
        return -1;

    jpeg_decompress_struct cinfo;
    JpegErrors err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegFail;
    err.pub.emit_message = jpegMessage;
    err.source = source_ ? source_ : "JPEG data";
    switch (setjmp(err.jump)) {
    case 0: break;
    case 2: return failJPEG(this, &cinfo, err, -2);
    default: return failJPEG(this, &cinfo, err, -1);
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(length));
    jpeg_read_header(&cinfo, TRUE);
    // Three bytes a pixel whatever the file holds: grey files come out
    // grey, and files libjpeg cannot turn into RGB are refused by it.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);

    const int w = static_cast<int>(cinfo.output_width);
    const int h = static_cast<int>(cinfo.output_height);
    const int comp = cinfo.output_components;
    const long long rowBytes = static_cast<long long>(w) * comp;
    const long long pitch = (rowBytes + 3) / 4 * 4;
    if (pitch * h > INT_MAX) {
        snprintf(err.text, sizeof err.text, "a %d x %d image is too large", w, h);
        longjmp(err.jump, 2);
    }
    const int size = static_cast<int>(pitch * h);
    void *block = allocate ? allocate(size, allocArg) : ksMalloc(static_cast<size_t>(size), ksGetSharedArena());
    if (!block) {
        snprintf(err.text, sizeof err.text, "no memory for a %d x %d image", w, h);
        longjmp(err.jump, 2);
    }
    // From here a failure gives the block back through freeImage.
    pixels = block;
    format = KS_IMG_JPEG;
    width = w;
    height = h;
    stride = static_cast<int>(pitch);

    auto *rows = static_cast<unsigned char *>(block);
    while (cinfo.output_scanline < cinfo.output_height) {
        unsigned char *dst = rows + static_cast<size_t>(pitch) * (h - 1 - cinfo.output_scanline);
        memset(dst + rowBytes, 0, static_cast<size_t>(pitch - rowBytes));
        JSAMPROW row = dst;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            snprintf(err.text, sizeof err.text, "the decoder gave no row %u", cinfo.output_scanline);
            longjmp(err.jump, 1);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (components)
        *components = comp;
    return 0;
}

void ksImage::display(int x, int y)
{
    if (!pixels) {
        ksNotify(KS_NFY_WARN, 0, "There is no image to display");
        return;
    }
    if (format == KS_IMG_RGB) {
        img_put(static_cast<img_record *>(pixels), static_cast<float>(x + width / 2),
                static_cast<float>(y + height / 2));
        return;
    }
    ksNotify(KS_NFY_DEBUG, 0, "In ksImage::display");
    ksImgUnpack unpack(4);
    glRasterPos2i(x, y);
    glDrawPixels(width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
}

ksImage *ksNewImg(void)
{
    return new (std::nothrow) ksImage;
}

void ksDelImg(ksImage *img)
{
    delete img;
}

int ksReadImg(ksImage *img, const char *path)
{
    if (!img) {
        ksNotify(KS_NFY_WARN, 0, "ksReadImg: null image");
        return -3;
    }
    return img->readImage(path, KS_IMG_NONE);
}

void ksDisplayImg(ksImage *img, int x, int y)
{
    if (!img) {
        ksNotify(KS_NFY_WARN, 0, "ksDisplayImg: null image");
        return;
    }
    img->display(x, y);
}

ksImgFormat ksGetImgFormat(const ksImage *img)
{
    return img ? img->format : KS_IMG_NONE;
}

int ksGetImgWidth(const ksImage *img)
{
    return img ? img->width : -1;
}

int ksGetImgHeight(const ksImage *img)
{
    return img ? img->height : -1;
}
