// mkfont <directory> [name]: makes a font (default "Mistr") of the project's
// block design for ASCII 32 to 126 in the three forms the toolkit reads:
// <name>.mf (mesh glyphs), <name>.of (outlines) and <name>.bw (texture).
// A glyph is a 5 x 9 grid of 100-unit cells; every character advances 600.
#include "blockglyphs.h"
#include "objfnt.h"
#include "pr.h"

#include "endian.h"
#include "rgbimage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kCols = PR_BLOCK_COLS, kRows = PR_BLOCK_ROWS, kBaseRow = PR_BLOCK_BASEROW;
constexpr int kCell = 100, kAdvance = 600, kScale = 1000;
constexpr int kFirst = 32, kLast = 126;


using Grid = std::vector<std::vector<bool>>; // [row][col], row 0 at the top

bool cellInk(const Grid &g, int row, int col)
{
    return row >= 0 && row < kRows && col >= 0 && col < kCols && g[row][col];
}

// Font-unit position of a cell corner: column c's left edge, row r's top.
int16_t cx(int c)
{
    return static_cast<int16_t>(c * kCell);
}
int16_t cy(int r)
{
    return static_cast<int16_t>((kBaseRow + 1 - r) * kCell);
}

bool parse(const prBlockGlyph &gl, Grid &g)
{
    g.assign(kRows, std::vector<bool>(kCols, false));
    for (int r = 0; r < kRows && gl.rows[r]; r++) {
        if (strlen(gl.rows[r]) != static_cast<size_t>(kCols))
            return false;
        for (int c = 0; c < kCols; c++) {
            char ch = gl.rows[r][c];
            if (ch != '#' && ch != '.')
                return false;
            g[r][c] = ch == '#';
        }
    }
    return true;
}

// The inked cells as rectangles, each a strip of four vertices: lower
// left, lower right, upper left, upper right.
std::vector<int16_t> meshProgram(const Grid &g)
{
    std::vector<int16_t> prog;
    Grid used(kRows, std::vector<bool>(kCols, false));
    for (int r = 0; r < kRows; r++)
        for (int c = 0; c < kCols; c++) {
            if (!g[r][c] || used[r][c])
                continue;
            int w = 1;
            while (c + w < kCols && g[r][c + w] && !used[r][c + w])
                w++;
            int h = 1;
            for (bool grow = true; grow && r + h < kRows;) {
                for (int k = 0; k < w; k++)
                    grow = grow && g[r + h][c + k] && !used[r + h][c + k];
                if (grow)
                    h++;
            }
            for (int y = r; y < r + h; y++)
                for (int x = c; x < c + w; x++)
                    used[y][x] = true;
            prog.push_back(prog.empty() ? TM_BGNTMESH : TM_ENDBGNTMESH);
            prog.push_back(4);
            const int16_t x0 = cx(c), x1 = cx(c + w), y0 = cy(r + h), y1 = cy(r);
            for (int16_t v : {x0, y0, x1, y0, x0, y1, x1, y1})
                prog.push_back(v);
        }
    if (!prog.empty())
        prog.push_back(TM_RETENDTMESH);
    return prog;
}

// The boundary of the inked cells as closed loops with the ink on their
// left: outer loops counter-clockwise, holes clockwise, corners only. Where
// two cells touch only at a corner the walk turns left, keeping them apart.
std::vector<int16_t> outlineProgram(const Grid &g)
{
    struct Edge {
        int x0, y0, x1, y1; // cell-corner grid, y up
        bool used;
    };
    std::vector<Edge> edges;
    for (int r = 0; r < kRows; r++)
        for (int c = 0; c < kCols; c++) {
            if (!g[r][c])
                continue;
            const int yb = kRows - 1 - r, yt = yb + 1; // y up in cells
            if (!cellInk(g, r + 1, c))
                edges.push_back({c, yb, c + 1, yb, false});
            if (!cellInk(g, r, c + 1))
                edges.push_back({c + 1, yb, c + 1, yt, false});
            if (!cellInk(g, r - 1, c))
                edges.push_back({c + 1, yt, c, yt, false});
            if (!cellInk(g, r, c - 1))
                edges.push_back({c, yt, c, yb, false});
        }
    std::vector<std::vector<std::pair<int, int>>> loops;
    for (size_t s = 0; s < edges.size(); s++) {
        if (edges[s].used)
            continue;
        std::vector<std::pair<int, int>> pts;
        size_t e = s;
        while (!edges[e].used) {
            edges[e].used = true;
            pts.push_back({edges[e].x0, edges[e].y0});
            const int dx = edges[e].x1 - edges[e].x0, dy = edges[e].y1 - edges[e].y0;
            // Candidates in order: left turn, straight on, right turn.
            const int dirs[3][2] = {{-dy, dx}, {dx, dy}, {dy, -dx}};
            size_t next = e;
            for (const auto &d : dirs) {
                for (size_t k = 0; k < edges.size(); k++)
                    if (!edges[k].used && edges[k].x0 == edges[e].x1 && edges[k].y0 == edges[e].y1 &&
                        edges[k].x1 - edges[k].x0 == d[0] && edges[k].y1 - edges[k].y0 == d[1]) {
                        next = k;
                        break;
                    }
                if (next != e)
                    break;
            }
            if (next == e)
                break;
            e = next;
        }
        // Keep the corners only.
        std::vector<std::pair<int, int>> corners;
        const size_t n = pts.size();
        for (size_t i = 0; i < n; i++) {
            const auto &p = pts[(i + n - 1) % n], &m = pts[i], &q = pts[(i + 1) % n];
            if ((m.first - p.first) * (q.second - m.second) != (m.second - p.second) * (q.first - m.first))
                corners.push_back(m);
        }
        if (corners.size() >= 3)
            loops.push_back(corners);
    }
    std::vector<int16_t> prog;
    for (size_t l = 0; l < loops.size(); l++) {
        prog.push_back(l == 0 ? PO_BGNLOOP : PO_ENDBGNLOOP);
        prog.push_back(static_cast<int16_t>(loops[l].size()));
        for (const auto &p : loops[l]) {
            prog.push_back(cx(p.first));
            prog.push_back(static_cast<int16_t>((p.second - (kRows - 1 - kBaseRow)) * kCell));
        }
    }
    if (!prog.empty())
        prog.push_back(PO_RETENDLOOP);
    return prog;
}

bool writeObjectFont(const std::string &path, int type, const std::vector<Grid> &grids)
{
    _64objfnt *font = newobjfnt(type, kFirst, kLast, kScale);
    if (!font)
        return false;
    for (int c = kFirst; c <= kLast; c++) {
        const Grid &g = grids[static_cast<size_t>(c - kFirst)];
        std::vector<int16_t> prog = type == TM_TYPE ? meshProgram(g) : outlineProgram(g);
        // A blank glyph (the space) has no program at all, so it takes no
        // place in a string, only its advance.
        if (!prog.empty())
            addchardata(font, c, prog.data(), static_cast<int>(prog.size()));
        addcharmetrics(font, c, kAdvance, 0);
    }
    int ok = writeobjfnt(path.c_str(), font);
    freeobjfnt(font);
    return ok;
}

// The texture font: each cell is kPix x kPix pixels of a W x W luminance
// texture, glyph after glyph in rows from the bottom; the header stream
// fills the rows above it.
bool writeTextureFont(const std::string &path, const std::vector<Grid> &grids)
{
    constexpr int kPix = 3, kW = 256;
    constexpr int kGlyphW = kCols * kPix, kGlyphH = kRows * kPix;
    constexpr int kPitchX = kGlyphW + 2, kPitchY = kGlyphH + 2;
    constexpr int kPerRow = kW / kPitchX;
    const int n = kLast - kFirst + 1;
    std::vector<uint8_t> stream(10 + 14 * static_cast<size_t>(n));
    // Pixels per font unit, and advances in whole font units.
    const float pixhigh = static_cast<float>(kPix) / kCell;
    plPutBE16(stream.data(), kFirst);
    plPutBE16(stream.data() + 2, kLast);
    plPutBEFloat(stream.data() + 4, pixhigh);
    plPutBE16(stream.data() + 8, 1);
    const int rows = (static_cast<int>(stream.size()) + kW - 1) / kW;
    const int h = kW + rows;
    std::vector<std::vector<uint16_t>> image(static_cast<size_t>(h), std::vector<uint16_t>(kW, 0));
    for (int i = 0; i < n; i++) {
        const Grid &g = grids[static_cast<size_t>(i)];
        const int left = 1 + (i % kPerRow) * kPitchX, bottom = 1 + (i / kPerRow) * kPitchY;
        if (bottom + kGlyphH > kW)
            return false;
        for (int r = 0; r < kRows; r++)
            for (int c = 0; c < kCols; c++)
                if (g[r][c])
                    for (int py = 0; py < kPix; py++)
                        for (int px = 0; px < kPix; px++)
                            image[static_cast<size_t>(bottom + (kRows - 1 - r) * kPix + py)]
                                 [static_cast<size_t>(left + c * kPix + px)] = 255;
        // The quad spans the glyph's cells; its origin is the baseline at
        // the left edge, (kRows - 1 - kBaseRow) cells above the bottom. A
        // blank glyph has no quad, only its advance.
        bool blank = true;
        for (const auto &row : g)
            for (bool ink : row)
                blank = blank && !ink;
        const int16_t entry[7] = {kAdvance,
                                  static_cast<int16_t>(blank ? -1 : left),
                                  static_cast<int16_t>(bottom),
                                  static_cast<int16_t>(left + kGlyphW - 1),
                                  static_cast<int16_t>(bottom + kGlyphH - 1),
                                  static_cast<int16_t>(left),
                                  static_cast<int16_t>(bottom + (kRows - 1 - kBaseRow) * kPix)};
        for (int k = 0; k < 7; k++)
            plPutBE16(stream.data() + 10 + 14 * i + 2 * k, static_cast<uint16_t>(entry[k]));
    }
    for (size_t k = 0; k < stream.size(); k++)
        image[static_cast<size_t>(kW) + k / kW][k % kW] = stream[k];
    plImage *img = plImageCreate(path.c_str(), PL_IMAGE_RLE, 1, 2, kW, h, 1);
    if (!img) {
        fprintf(stderr, "mkfont: %s\n", plImageError());
        return false;
    }
    bool ok = true;
    for (int y = 0; y < h; y++)
        ok = plImagePutRow(img, image[static_cast<size_t>(y)].data(), y, 0) == 0 && ok;
    ok = plImageClose(img) == 0 && ok;
    if (!ok)
        fprintf(stderr, "mkfont: %s\n", plImageError());
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: mkfont directory [name]\n");
        return 2;
    }
    // newobjfnt builds in the shared arena.
    pfInitArenas();
    prInit();
    const std::string base = std::string(argv[1]) + "/" + (argc > 2 ? argv[2] : "Mistr");
    std::vector<Grid> grids(static_cast<size_t>(kLast - kFirst + 1));
    std::vector<bool> seen(grids.size(), false);
    for (int k = 0; k < prNumBlockGlyphs; k++) {
        const prBlockGlyph &gl = prBlockGlyphs[k];
        const int i = static_cast<unsigned char>(gl.code) - kFirst;
        if (i < 0 || i >= static_cast<int>(grids.size()) || seen[static_cast<size_t>(i)] ||
            !parse(gl, grids[static_cast<size_t>(i)])) {
            fprintf(stderr, "mkfont: bad glyph design for '%c'\n", gl.code);
            return 1;
        }
        seen[static_cast<size_t>(i)] = true;
    }
    for (size_t i = 0; i < seen.size(); i++)
        if (!seen[i]) {
            fprintf(stderr, "mkfont: no glyph for code %d\n", static_cast<int>(i) + kFirst);
            return 1;
        }
    if (!writeObjectFont(base + ".mf", TM_TYPE, grids) || !writeObjectFont(base + ".of", PO_TYPE, grids) ||
        !writeTextureFont(base + ".bw", grids))
        return 1;
    return 0;
}
