// Object-font files, building and editing, queries and traversal.
#include "objfnt.h"
#include "objprog.h"

#include "arenas.h"
#include "memory.h"

#include "endian.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

// The glyph names of codes 32 to 255, stored with their leading "/"; the
// codes without a name hold null.
struct CharName {
    // The glyph's name with its leading slash, or null for the codes that have none; asciiname
    // returns it from just past the slash.
    const char *name;
    int code;
    int zero;
};

// Found by position, not by the code field: entry i must hold code i + 32, so the 224 entries run
// in order from 32 to 255 with no gaps, and asciiname depends on that order.
const CharName charlist[224] = {
    {"/space", 32, 0}, {"/exclam", 33, 0}, {"/quotedbl", 34, 0}, {"/numbersign", 35, 0},
    {"/dollar", 36, 0}, {"/percent", 37, 0}, {"/ampersand", 38, 0}, {"/quoteright", 39, 0},
    {"/parenleft", 40, 0}, {"/parenright", 41, 0}, {"/asterisk", 42, 0}, {"/plus", 43, 0},
    {"/comma", 44, 0}, {"/minus", 45, 0}, {"/period", 46, 0}, {"/slash", 47, 0},
    {"/zero", 48, 0}, {"/one", 49, 0}, {"/two", 50, 0}, {"/three", 51, 0},
    {"/four", 52, 0}, {"/five", 53, 0}, {"/six", 54, 0}, {"/seven", 55, 0},
    {"/eight", 56, 0}, {"/nine", 57, 0}, {"/colon", 58, 0}, {"/semicolon", 59, 0},
    {"/less", 60, 0}, {"/equal", 61, 0}, {"/greater", 62, 0}, {"/question", 63, 0},
    {"/at", 64, 0}, {"/A", 65, 0}, {"/B", 66, 0}, {"/C", 67, 0},
    {"/D", 68, 0}, {"/E", 69, 0}, {"/F", 70, 0}, {"/G", 71, 0},
    {"/H", 72, 0}, {"/I", 73, 0}, {"/J", 74, 0}, {"/K", 75, 0},
    {"/L", 76, 0}, {"/M", 77, 0}, {"/N", 78, 0}, {"/O", 79, 0},
    {"/P", 80, 0}, {"/Q", 81, 0}, {"/R", 82, 0}, {"/S", 83, 0},
    {"/T", 84, 0}, {"/U", 85, 0}, {"/V", 86, 0}, {"/W", 87, 0},
    {"/X", 88, 0}, {"/Y", 89, 0}, {"/Z", 90, 0}, {"/bracketleft", 91, 0},
    {"/backslash", 92, 0}, {"/bracketright", 93, 0}, {"/asciicircum", 94, 0}, {"/underscore", 95, 0},
    {"/quoteleft", 96, 0}, {"/a", 97, 0}, {"/b", 98, 0}, {"/c", 99, 0},
    {"/d", 100, 0}, {"/e", 101, 0}, {"/f", 102, 0}, {"/g", 103, 0},
    {"/h", 104, 0}, {"/i", 105, 0}, {"/j", 106, 0}, {"/k", 107, 0},
    {"/l", 108, 0}, {"/m", 109, 0}, {"/n", 110, 0}, {"/o", 111, 0},
    {"/p", 112, 0}, {"/q", 113, 0}, {"/r", 114, 0}, {"/s", 115, 0},
    {"/t", 116, 0}, {"/u", 117, 0}, {"/v", 118, 0}, {"/w", 119, 0},
    {"/x", 120, 0}, {"/y", 121, 0}, {"/z", 122, 0}, {"/braceleft", 123, 0},
    {"/bar", 124, 0}, {"/braceright", 125, 0}, {"/asciitilde", 126, 0}, {nullptr, 127, 0},
    {nullptr, 128, 0}, {nullptr, 129, 0}, {nullptr, 130, 0}, {nullptr, 131, 0},
    {nullptr, 132, 0}, {nullptr, 133, 0}, {nullptr, 134, 0}, {nullptr, 135, 0},
    {nullptr, 136, 0}, {nullptr, 137, 0}, {nullptr, 138, 0}, {nullptr, 139, 0},
    {nullptr, 140, 0}, {nullptr, 141, 0}, {nullptr, 142, 0}, {nullptr, 143, 0},
    {"/dotlessi", 144, 0}, {"/grave", 145, 0}, {"/acute", 146, 0}, {"/circumflex", 147, 0},
    {"/tilde", 148, 0}, {nullptr, 149, 0}, {"/breve", 150, 0}, {"/dotaccent", 151, 0},
    {nullptr, 152, 0}, {nullptr, 153, 0}, {"/ring", 154, 0}, {nullptr, 155, 0},
    {nullptr, 156, 0}, {"/hungarumlaut", 157, 0}, {"/ogonek", 158, 0}, {"/caron", 159, 0},
    {nullptr, 160, 0}, {"/exclamdown", 161, 0}, {"/cent", 162, 0}, {"/sterling", 163, 0},
    {"/currency", 164, 0}, {"/yen", 165, 0}, {"/brokenbar", 166, 0}, {"/section", 167, 0},
    {"/dieresis", 168, 0}, {"/copyright", 169, 0}, {"/ordfeminine", 170, 0}, {"/guillemotleft", 171, 0},
    {"/logicalnot", 172, 0}, {"/hyphen", 173, 0}, {"/registered", 174, 0}, {"/macron", 175, 0},
    {"/degree", 176, 0}, {"/plusminus", 177, 0}, {"/twosuperior", 178, 0}, {"/threesuperior", 179, 0},
    {"/acute", 180, 0}, {"/mu", 181, 0}, {"/paragraph", 182, 0}, {"/periodcentered", 183, 0},
    {"/cedilla", 184, 0}, {"/onesuperior", 185, 0}, {"/ordmasculine", 186, 0}, {"/guillemotright", 187, 0},
    {"/onequarter", 188, 0}, {"/onehalf", 189, 0}, {"/threequarters", 190, 0}, {"/questiondown", 191, 0},
    {"/Agrave", 192, 0}, {"/Aacute", 193, 0}, {"/Acircumflex", 194, 0}, {"/Atilde", 195, 0},
    {"/Adieresis", 196, 0}, {"/Aring", 197, 0}, {"/AE", 198, 0}, {"/Ccedilla", 199, 0},
    {"/Egrave", 200, 0}, {"/Eacute", 201, 0}, {"/Ecircumflex", 202, 0}, {"/Edieresis", 203, 0},
    {"/Igrave", 204, 0}, {"/Iacute", 205, 0}, {"/Icircumflex", 206, 0}, {"/Idieresis", 207, 0},
    {"/Eth", 208, 0}, {"/Ntilde", 209, 0}, {"/Ograve", 210, 0}, {"/Oacute", 211, 0},
    {"/Ocircumflex", 212, 0}, {"/Otilde", 213, 0}, {"/Odieresis", 214, 0}, {"/multiply", 215, 0},
    {"/Oslash", 216, 0}, {"/Ugrave", 217, 0}, {"/Uacute", 218, 0}, {"/Ucircumflex", 219, 0},
    {"/Udieresis", 220, 0}, {"/Yacute", 221, 0}, {"/Thorn", 222, 0}, {"/germandbls", 223, 0},
    {"/agrave", 224, 0}, {"/aacute", 225, 0}, {"/acircumflex", 226, 0}, {"/atilde", 227, 0},
    {"/adieresis", 228, 0}, {"/aring", 229, 0}, {"/ae", 230, 0}, {"/ccedilla", 231, 0},
    {"/egrave", 232, 0}, {"/eacute", 233, 0}, {"/ecircumflex", 234, 0}, {"/edieresis", 235, 0},
    {"/igrave", 236, 0}, {"/iacute", 237, 0}, {"/icircumflex", 238, 0}, {"/idieresis", 239, 0},
    {"/eth", 240, 0}, {"/ntilde", 241, 0}, {"/ograve", 242, 0}, {"/oacute", 243, 0},
    {"/ocircumflex", 244, 0}, {"/otilde", 245, 0}, {"/odieresis", 246, 0}, {"/divide", 247, 0},
    {"/oslash", 248, 0}, {"/ugrave", 249, 0}, {"/uacute", 250, 0}, {"/ucircumflex", 251, 0},
    {"/udieresis", 252, 0}, {"/yacute", 253, 0}, {"/thorn", 254, 0}, {"/ydieresis", 255, 0},
};

// Visits every vertex of a program in program order; `name` prefixes the
// bad-op reports. Returns false when the font type is unknown.
template <class Fn> bool walkVerts(int type, const chardesc *cd, const char *name, Fn &&fn)
{
    // Both branches below read tokens from this one walker, in program order.
    ObjProg prog(cd);
    int op, n;
    int16_t *v;
    // The font type decides how the program is read: mesh and polygon programs are read in
    // batches, spline programs op by op.
    switch (type) {
    case TM_TYPE:
    case PO_TYPE:
        // eachBatch gives each batch as a count and a pointer to that many (x, y) pairs. The flag
        // is true only for mesh fonts, so polygon programs are read by the same routine under the
        // other setting.
        eachBatch(prog, type == TM_TYPE, name, [&](int count, int16_t *verts) {
            for (int i = 0; i < count; i++)
                fn(verts + 2 * i);
        });
        return true;
    // Spline programs have their vertices fixed by the op rather than a stored count, so they get
    // a loop of their own here.
    case SP_TYPE:
        while (prog.op(op)) {
            switch (op) {
            case SP_MOVETO:
            case SP_LINETO:
            case SP_CURVETO:
                // A moveto or lineto carries one (x, y) pair and a curveto carries three, so fn is
                // called three times for a curve: once for each pair.
                n = op == SP_CURVETO ? 3 : 1;
                // A program cut short ends the walk early but still returns true. False is kept
                // for an unknown font type only.
                if (!prog.verts(n, v))
                    return true;
                for (int i = 0; i < n; i++)
                    fn(v + 2 * i);
                break;
            // A loop end carries no vertices, so the walk moves on to the next op.
            case SP_ENDLOOP:
                break;
            case SP_RETENDLOOP:
            case SP_RET:
                return true;
            // An unknown op is reported under the caller's name and ends this glyph only.
            // Returning true keeps charVerts from adding a font-type message on top.
            default:
                fprintf(stderr, "%s: bad SP op\n", name);
                return true;
            }
        }
        return true;
    // Only this branch returns false. charVerts then reports it as a bad font type.
    default:
        return false;
    }
}

// Starts with each minimum at NOBBOX and each maximum at -NOBBOX. Callers take a minx still equal
// to NOBBOX to mean that no vertex was added. The fields are int, not int16_t, so the sentinels
// stay exact.
struct BBox {
    int minx = NOBBOX, miny = NOBBOX, maxx = -NOBBOX, maxy = -NOBBOX;
    void add(const int16_t *v)
    {
        // Each axis is tested on its own, so one vertex can move both the minimum and the maximum.
        // After a single vertex (5, -3) the box is 5..5 by -3..-3.
        if (v[0] < minx) minx = v[0];
        if (v[0] > maxx) maxx = v[0];
        if (v[1] < miny) miny = v[1];
        if (v[1] > maxy) maxy = v[1];
    }
};

// A code outside the font's range, or one with no program, is skipped without a message. Only an
// unknown font type is reported, once per glyph.
template <class Fn> void charVerts(const _64objfnt *font, int c, const char *name, Fn &&fn)
{
    chardesc *cd = getchardesc(font, c);
    if (!cd || !cd->data)
        return;
    if (!walkVerts(font->type, cd, name, fn))
        fprintf(stderr, "%s: bad obj font type\n", name);
}

// Saturates instead of wrapping when narrowing to 16 bits. For example, 40000 becomes 32767 and
// -40000 becomes -32768.
int16_t clamp16(int v)
{
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

// A copy of a program in the shared arena; null for no tokens.
int16_t *copyProgram(const int16_t *data, int nshorts)
{
    // Null data or a count below one gives null. Callers store null with a datalen of 0, which
    // means the glyph has no program.
    if (!data || nshorts < 1)
        return nullptr;
    // The copy goes to the shared arena, not to any font's own arena. The size is computed in
    // size_t, so the multiplication cannot wrap in int.
    auto *p = static_cast<int16_t *>(pfMemory::malloc(sizeof(int16_t) * static_cast<size_t>(nshorts),
                                                      pfGetSharedArena()));
    // When the allocation fails, null is returned uncopied. Callers then treat the glyph as having
    // no program.
    if (p)
        memcpy(p, data, sizeof(int16_t) * static_cast<size_t>(nshorts));
    return p;
}

// Prints the file name and the reason, then returns false. The callers here ignore the return
// value and return null themselves.
bool refuse(const char *name, const char *why)
{
    fprintf(stderr, "readobjfnt: %s: %s\n", name, why);
    return false;
}

} // namespace

// ------------------------------------------------------------ files

int isobjfnt(const char *path)
{
    // A null path fails like an unopenable file: it prints "(null)" and returns 0.
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        fprintf(stderr, "isobjfnt: can't open input file %s\n", path ? path : "(null)");
        return 0;
    }
    uint8_t b[4];
    // Only the first four bytes are read. A file shorter than that is not a font.
    size_t n = fread(b, 1, 4, f);
    fclose(f);
    // Nonzero only if all four bytes were read and, taken as a big-endian word, they equal
    // OFMAGIC.
    return n == 4 && plGetBE32(b) == OFMAGIC;
}

_64objfnt *_readobjfntbuf(const uint8_t *buf, size_t len, const char *name, void *arena)
{
    // The name appears only in messages, so null is replaced to keep printf from receiving a null
    // string.
    if (!name)
        name = "(null)";
    // The magic number is checked before the header length, so a short file that is not a font
    // gets the magic message rather than the header one.
    if (len < 4 || plGetBE32(buf) != OFMAGIC) {
        fprintf(stderr, "readobjfnt: bad magic nuber\n");
        return nullptr;
    }
    // Every header field read below lies inside OBJFNT_HEADER_BYTES, so nothing further is read
    // before this check passes.
    if (len < OBJFNT_HEADER_BYTES) {
        refuse(name, "file ends inside its header");
        return nullptr;
    }
    // Fields are stored big-endian and signed. The cast turns 0xFFFF into -1.
    const auto s16 = [](const uint8_t *p) { return static_cast<int16_t>(plGetBE16(p)); };
    // The header holds the type at offset 8, the first code at 10, the last code at 12, the count
    // at 14, the scale at 16 and the reserved fields at 18 and 20.
    const int16_t first = s16(buf + 10), last = s16(buf + 12), n = s16(buf + 14);
    // The records are found by code - first; a count that disagrees with
    // the range would index past them.
    if (last < first || n != last - first + 1) {
        // Since n is a signed 16-bit value, a range wider than 32767 codes can never match.
        // Because last is at least first, an accepted n is at least 1. For example, codes 32 to
        // 126 require n = 95.
        refuse(name, "number of characters does not match its first and last codes");
        return nullptr;
    }
    size_t pos = OBJFNT_HEADER_BYTES;
    // Dividing the remaining length, instead of multiplying n by the record size, keeps the
    // comparison free of overflow.
    if ((len - pos) / OBJFNT_CHAR_BYTES < static_cast<size_t>(n)) {
        refuse(name, "file ends inside its character records");
        return nullptr;
    }
    // Check every record against what is left before allocating anything.
    size_t progs = pos + static_cast<size_t>(n) * OBJFNT_CHAR_BYTES;
    for (int i = 0; i < n; i++) {
        // Each record keeps its program length, in bytes, at offset 16.
        int32_t dl = static_cast<int32_t>(plGetBE32(buf + pos + i * OBJFNT_CHAR_BYTES + 16));
        // A zero or negative length means the record has no program and takes no bytes in the
        // file.
        if (dl < 1)
            continue;
        // Programs are 16-bit tokens, so a byte count must be even.
        if (dl & 1) {
            refuse(name, "a glyph program has an odd length");
            return nullptr;
        }
        // Compared against what is left rather than summed first, so a huge length cannot wrap
        // progs. Programs are packed one after another, so each must fit after the ones before it.
        if (static_cast<size_t>(dl) > len - progs) {
            refuse(name, "file ends inside its glyph programs");
            return nullptr;
        }
        // progs ends at the end of the last program. Trailing bytes are allowed.
        progs += static_cast<size_t>(dl);
    }

    // Zero-filled, so every field not set below starts at 0, and every record not yet reached has
    // a null program.
    auto *font = static_cast<_64objfnt *>(pfMemory::calloc(1, sizeof(_64objfnt), arena));
    auto *chars = static_cast<chardesc *>(pfMemory::calloc(static_cast<size_t>(n), sizeof(chardesc), arena));
    if (!font || !chars) {
        pfMemory::free(font);
        pfMemory::free(chars);
        refuse(name, "out of memory");
        return nullptr;
    }
    // The stored value at offset 4 is not read back. A font read from a file always starts at 0.
    font->freeaddr = 0;
    font->type = s16(buf + 8);
    font->charmin = first;
    font->charmax = last;
    font->nchars = n;
    font->scale = s16(buf + 16);
    font->reserved16 = s16(buf + 18);
    font->reserved32 = static_cast<int32_t>(plGetBE32(buf + 20));
    font->chars = chars;

    // Programs follow all the records and appear in record order. Records without a program take
    // no space, so data advances only past programs that were read.
    size_t data = pos + static_cast<size_t>(n) * OBJFNT_CHAR_BYTES;
    for (int i = 0; i < n; i++, pos += OBJFNT_CHAR_BYTES) {
        chardesc &cd = chars[i];
        cd.movex = s16(buf + pos);
        cd.movey = s16(buf + pos + 2);
        cd.llx = s16(buf + pos + 4);
        cd.lly = s16(buf + pos + 6);
        cd.urx = s16(buf + pos + 8);
        cd.ury = s16(buf + pos + 10);
        cd.reserved = static_cast<int32_t>(plGetBE32(buf + pos + 12));
        cd.datalen = static_cast<int32_t>(plGetBE32(buf + pos + 16));
        cd.data = nullptr;
        if (cd.datalen < 1)
            continue;
        // datalen is counted in bytes. The check above guarantees it is even and within the
        // buffer.
        cd.data = static_cast<int16_t *>(pfMemory::malloc(static_cast<size_t>(cd.datalen), arena));
        if (!cd.data) {
            // freeobjfnt releases the programs already read together with the font. Later records
            // still hold the null from calloc.
            freeobjfnt(font);
            refuse(name, "out of memory");
            return nullptr;
        }
        // Each token is converted from big-endian on its own. Tokens are not copied as raw memory.
        for (int t = 0; t < cd.datalen / 2; t++)
            cd.data[t] = s16(buf + data + 2 * static_cast<size_t>(t));
        data += static_cast<size_t>(cd.datalen);
    }
    // Recomputed from the programs, so the boxes read from each record above are replaced.
    calccharbboxes(font);
    return font;
}

_64objfnt *readobjfnt(const char *path, void *arena)
{
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        fprintf(stderr, "readobjfnt: can't open input file %s\n", path ? path : "(null)");
        return nullptr;
    }
    // The whole file, by its real size, so that every field can be checked
    // against what is really there.
    std::vector<uint8_t> bytes;
    struct stat st;
    // Reserves by size for regular files only. Pipes and other streams report no useful size, so
    // the vector just grows as chunks arrive.
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(static_cast<size_t>(st.st_size));
    // The file is read in fixed chunks on the stack, and each chunk is appended to bytes.
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at end of file and on error. ferror tells the two apart and must be
    // read before fclose.
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        fprintf(stderr, "readobjfnt: error reading %s: %s\n", path, strerror(errno));
        return nullptr;
    }
    // The path serves as the name in every later message.
    return _readobjfntbuf(bytes.data(), bytes.size(), path, arena);
}

int writeobjfnt(const char *path, _64objfnt *font)
{
    if (!font)
        return 0;
    // Done first, so the boxes written always match the programs, whatever callers left in them.
    calccharbboxes(font);
    FILE *f = path ? fopen(path, "wb") : nullptr;
    if (!f) {
        fprintf(stderr, "writeobjfnt: can't open output file %s\n", path ? path : "(null)");
        return 0;
    }
    // With no record array the count written is 0, and no records or programs follow the header.
    const int n = font->chars && font->nchars > 0 ? font->nchars : 0;
    // Holds the header and all the records. Programs are appended after them, in the layout the
    // reader expects.
    std::vector<uint8_t> out(OBJFNT_HEADER_BYTES + static_cast<size_t>(n) * OBJFNT_CHAR_BYTES);
    uint8_t *p = out.data();
    plPutBE32(p, OFMAGIC);
    // Written out, but the reader ignores it and sets it to 0.
    plPutBE32(p + 4, static_cast<uint32_t>(font->freeaddr));
    plPutBE16(p + 8, static_cast<uint16_t>(font->type));
    plPutBE16(p + 10, static_cast<uint16_t>(font->charmin));
    plPutBE16(p + 12, static_cast<uint16_t>(font->charmax));
    plPutBE16(p + 14, static_cast<uint16_t>(n));
    plPutBE16(p + 16, static_cast<uint16_t>(font->scale));
    plPutBE16(p + 18, static_cast<uint16_t>(font->reserved16));
    plPutBE32(p + 20, static_cast<uint32_t>(font->reserved32));
    p += OBJFNT_HEADER_BYTES;
    for (int i = 0; i < n; i++, p += OBJFNT_CHAR_BYTES) {
        const chardesc &cd = font->chars[i];
        plPutBE16(p, static_cast<uint16_t>(cd.movex));
        plPutBE16(p + 2, static_cast<uint16_t>(cd.movey));
        plPutBE16(p + 4, static_cast<uint16_t>(cd.llx));
        plPutBE16(p + 6, static_cast<uint16_t>(cd.lly));
        plPutBE16(p + 8, static_cast<uint16_t>(cd.urx));
        plPutBE16(p + 10, static_cast<uint16_t>(cd.ury));
        plPutBE32(p + 12, static_cast<uint32_t>(cd.reserved));
        // Written exactly as stored. The reader takes this value as the program's size in bytes.
        plPutBE32(p + 16, static_cast<uint32_t>(cd.datalen));
    }
    // Programs are written in record order, right after the records, which matches how the reader
    // advances through them.
    for (int i = 0; i < n; i++) {
        const chardesc &cd = font->chars[i];
        for (int t = 0; t < cd.datalen / 2; t++) {
            uint8_t b[2];
            // A record with a length but no program is written as zeros, so the bytes still match
            // the stated length.
            plPutBE16(b, static_cast<uint16_t>(cd.data ? cd.data[t] : 0));
            out.push_back(b[0]);
            out.push_back(b[1]);
        }
        // The length counts bytes; an odd one ends in half a token.
        if (cd.datalen > 0 && (cd.datalen & 1))
            out.push_back(0);
    }
    // fclose can fail when it flushes buffered data, so its result also decides success.
    bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    if (fclose(f) != 0)
        ok = false;
    if (!ok)
        fprintf(stderr, "writeobjfnt: error writing %s\n", path);
    // true becomes 1 and false becomes 0.
    return ok;
}

// ------------------------------------------------------------ building

_64objfnt *newobjfnt(int type, int first, int last, int scale)
{
    // Keeps every value within 16 bits. For example, codes 0 to 32767 would need 32768 records and
    // are refused.
    if (last < first || first < INT16_MIN || last > INT16_MAX || last - first + 1 > INT16_MAX) {
        fprintf(stderr, "newobjfnt: bad character range %d to %d\n", first, last);
        return nullptr;
    }
    // The font and its record array both come from the shared arena, the same one copyProgram
    // uses.
    void *arena = pfGetSharedArena();
    // Zero-filled, reserved fields included: nothing uninitialised reaches
    // a file written from it.
    auto *font = static_cast<_64objfnt *>(pfMemory::calloc(1, sizeof(_64objfnt), arena));
    if (!font)
        return nullptr;
    font->type = static_cast<int16_t>(type);
    font->charmin = static_cast<int16_t>(first);
    font->charmax = static_cast<int16_t>(last);
    // Cannot overflow, given the range check above.
    font->nchars = static_cast<int16_t>(last - first + 1);
    font->scale = static_cast<int16_t>(scale);
    // Zero-filled, so every code starts with no program and a datalen of 0, and charexists reports
    // it as absent.
    font->chars = static_cast<chardesc *>(pfMemory::calloc(static_cast<size_t>(font->nchars), sizeof(chardesc),
                                                           arena));
    if (!font->chars) {
        pfMemory::free(font);
        return nullptr;
    }
    return font;
}

void freeobjfnt(_64objfnt *font)
{
    if (!font)
        return;
    // The programs are freed first, then the record array, then the font. A font without a record
    // array only needs the last step.
    if (font->chars) {
        for (int i = 0; i < font->nchars; i++)
            pfMemory::free(font->chars[i].data);
        pfMemory::free(font->chars);
    }
    pfMemory::free(font);
}

void addchardata(_64objfnt *font, int c, const int16_t *data, int nshorts)
{
    // getchardesc returns null for a null font, a missing record array or a code outside the
    // range.
    chardesc *cd = getchardesc(font, c);
    if (!cd) {
        fprintf(stderr, "Addchardata bad poop\n");
        return;
    }
    // Any edit resets this value, just as reading a font does.
    font->freeaddr = 0;
    // The program it replaces belongs to the font.
    int16_t *copy = copyProgram(data, nshorts);
    // The copy is made before the old program is freed. That way data may point into the glyph's
    // own current program.
    pfMemory::free(cd->data);
    cd->data = copy;
    // Counted in bytes, 2 per token. When the input is empty or the allocation fails, the glyph is
    // left with no program.
    cd->datalen = copy ? 2 * nshorts : 0;
}

void addcharmetrics(_64objfnt *font, int c, int movex, int movey)
{
    chardesc *cd = getchardesc(font, c);
    if (!cd) {
        fprintf(stderr, "Addcharmetrics bad poop\n");
        return;
    }
    // Values are truncated to 16 bits without clamping.
    cd->movex = static_cast<int16_t>(movex);
    cd->movey = static_cast<int16_t>(movey);
}

void fakechar(_64objfnt *font, int c, int width)
{
    // A one-token program is enough for charexists to report the code. The given width becomes its
    // horizontal advance.
    const int16_t prog[1] = {4};
    addchardata(font, c, prog, 1);
    addcharmetrics(font, c, width, 0);
}

void mergefont(_64objfnt *dst, const _64objfnt *src)
{
    if (!dst || !src)
        return;
    // Only codes in dst's range are visited. Codes of src outside it are ignored.
    for (int c = dst->charmin; c <= dst->charmax; c++) {
        // A code whose src glyph has no program leaves dst's glyph, metrics and box unchanged.
        if (!charexists(src, c))
            continue;
        const chardesc *s = getchardesc(src, c);
        chardesc *d = getchardesc(dst, c);
        d->movex = s->movex;
        d->movey = s->movey;
        d->llx = s->llx;
        d->lly = s->lly;
        d->urx = s->urx;
        d->ury = s->ury;
        // Copied before the old program is freed, as in addchardata. The token count is half the
        // byte length.
        int16_t *copy = copyProgram(s->data, s->datalen / 2);
        pfMemory::free(d->data);
        d->data = copy;
        d->datalen = copy ? s->datalen : 0;
    }
}

// ------------------------------------------------------------ queries

int chartoindex(const _64objfnt *font, int c)
{
    // Every lookup in this file goes through here. It returns -1 for a null font, a missing record
    // array or an out-of-range code.
    if (!font || !font->chars || c < font->charmin || c > font->charmax)
        return -1;
    int i = c - font->charmin;
    // Also guards against an nchars smaller than the code range.
    return i < font->nchars ? i : -1;
}

chardesc *getchardesc(const _64objfnt *font, int c)
{
    int i = chartoindex(font, c);
    // Points into the font's own record array, which stays valid until the font is freed.
    return i < 0 ? nullptr : &font->chars[i];
}

int16_t *getcharprog(const _64objfnt *font, int c)
{
    chardesc *cd = getchardesc(font, c);
    return cd ? cd->data : nullptr;
}

int getcharadvance(const _64objfnt *font, int c, int *xadv, int *yadv)
{
    chardesc *cd = getchardesc(font, c);
    // A missing code gives advances of 0. The return value still tells a missing code apart from a
    // real zero advance.
    if (xadv)
        *xadv = cd ? cd->movex : 0;
    if (yadv)
        *yadv = cd ? cd->movey : 0;
    // Returns 1 for any code that has a record, even one without a program.
    return cd ? 1 : 0;
}

int charexists(const _64objfnt *font, int c)
{
    chardesc *cd = getchardesc(font, c);
    // Unlike getcharadvance, a glyph also needs a program to count as existing.
    return cd && cd->data ? 1 : 0;
}

int hasvertdata(const _64objfnt *font, int c)
{
    chardesc *cd = getchardesc(font, c);
    // Depends on calccharbboxes having run. It sets llx to NOBBOX for glyphs without vertices.
    return cd && cd->llx != NOBBOX ? 1 : 0;
}

const char *asciiname(int c)
{
    // Codes below 32 and above 255 have no entry.
    if (c < 32 || c > 255)
        return nullptr;
    const char *name = charlist[c - 32].name;
    // Skips the stored slash. For example, 65 gives "A", and 127 gives null.
    return name ? name + 1 : nullptr;
}

float getstringwidth(const _64objfnt *font, const char *str)
{
    float w = 0.0f;
    if (!str)
        return w;
    // Bytes are read as unsigned, so 128 to 255 look up those codes instead of negative ones.
    // Codes with no record add nothing: if 'A' advances 600 and 'B' 550, "AB" measures 1150.
    for (const auto *s = reinterpret_cast<const unsigned char *>(str); *s; s++)
        if (chardesc *cd = getchardesc(font, *s))
            w += cd->movex;
    return w;
}

void fontbbox(const _64objfnt *font, int *llx, int *lly, int *urx, int *ury)
{
    BBox b;
    // Covers every vertex of every glyph, so one glyph's reach sets the box for the whole font.
    if (font)
        for (int c = font->charmin; c <= font->charmax; c++)
            charVerts(font, c, "applytocharverts", [&b](int16_t *v) { b.add(v); });
    // A font without vertices gives NOBBOX for all four corners, unlike calccharbboxes, which puts
    // -NOBBOX in the upper corner.
    const bool empty = b.minx == NOBBOX;
    if (llx) *llx = empty ? NOBBOX : b.minx;
    if (lly) *lly = empty ? NOBBOX : b.miny;
    if (urx) *urx = empty ? NOBBOX : b.maxx;
    if (ury) *ury = empty ? NOBBOX : b.maxy;
}

void calccharbboxes(_64objfnt *font)
{
    if (!font)
        return;
    for (int c = font->charmin; c <= font->charmax; c++) {
        chardesc *cd = getchardesc(font, c);
        // Skips codes in the range that have no record.
        if (!cd)
            continue;
        BBox b;
        charVerts(font, c, "applytocharverts", [&b](int16_t *v) { b.add(v); });
        // A glyph without vertices gets an inverted box, with the lower corner at NOBBOX and the
        // upper at -NOBBOX. hasvertdata looks for this.
        if (b.minx == NOBBOX) {
            cd->llx = cd->lly = NOBBOX;
            cd->urx = cd->ury = -NOBBOX;
        } else {
            // BBox holds int values, so they are clamped back into the 16-bit fields.
            cd->llx = clamp16(b.minx);
            cd->lly = clamp16(b.miny);
            cd->urx = clamp16(b.maxx);
            cd->ury = clamp16(b.maxy);
        }
    }
}

// ------------------------------------------------------------ traversal

void applytocharverts(_64objfnt *font, int c, objfntVertFunc fn)
{
    // A null callback does nothing, and charVerts handles a null font or a missing code.
    if (fn)
        charVerts(font, c, "applytocharverts", fn);
}

void applytoobjfntverts(_64objfnt *font, objfntVertFunc fn)
{
    // Visits each code in the range. charVerts skips those without a program.
    if (font && fn)
        for (int c = font->charmin; c <= font->charmax; c++)
            applytocharverts(font, c, fn);
}

void applytocharedges(_64objfnt *font, int c, objfntEdgeFunc fn)
{
    if (!font)
        return;
    // Only polygon programs hold the closed loops whose edges are walked here.
    if (font->type != PO_TYPE) {
        // Reported and refused: a caller's mistake is no reason to end the
        // whole program.
        fprintf(stderr, "applytocharedges only works on PO_TYPE fonts\n");
        return;
    }
    chardesc *cd = getchardesc(font, c);
    if (!cd || !fn)
        return;
    // Read directly, without eachBatch, so unlike walkVerts no bad-op message is printed.
    ObjProg prog(cd);
    int op, n;
    int16_t *v;
    // The walk stops at the first return op, or when a batch runs out of data.
    while (prog.op(op)) {
        if (op == PO_RETENDLOOP || op == PO_RET)
            return;
        // Any other op is taken as a loop's op: a count and its vertices.
        if (!prog.batch(n, v))
            return;
        // Each vertex is paired with the next, and the last wraps back to the first. With n = 3
        // the edges are (0,1), (1,2) and (2,0). A loop of one vertex gives a single edge from that
        // vertex to itself.
        for (int i = 0; i < n; i++)
            fn(v + 2 * i, v + 2 * ((i + 1) % n));
    }
}
