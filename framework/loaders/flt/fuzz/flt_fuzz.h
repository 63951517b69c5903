// The body of the OpenFlight reader's harness: the first byte is a mode
// (bit 0: read into the heap buffer instead of mapping; bit 1: the rest is
// a texture attribute file instead of an OpenFlight file), the rest is the
// file, handed to the reader as a memory file. Shared by the libFuzzer
// harness and the corpus replay test; the seeds come from `fltFuzzSeeds`.
#ifndef KS_FLT_FUZZ_H
#define KS_FLT_FUZZ_H

#include "fltint.h"
#include "fltwrite.h"

#include "pfscene.h"
#include "prtex.h"

#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

// 1 when the input loaded (or the attribute file was read), else 0.
inline int ksFuzzFlt(const uint8_t *data, size_t size)
{
    // An empty input has no mode byte, so there is nothing to load and it counts as not loaded.
    if (size < 1)
        return 0;
    const int mode = data[0];
    data++;
    size--;
    // The reader opens files by path, so the bytes go into an anonymous memory file that can be
    // reached as /proc/self/fd/N without touching the disk.
    int fd = memfd_create("flt", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t done = 0;
    // The loop handles partial writes. A failing write stops it, and whatever was written so far
    // is still handed to the reader as a shorter file.
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    int ok = 0;
    // In attribute mode the result is 1 whatever the read did, because only the reader's path
    // through the bytes is exercised here.
    if (mode & 2) {
        pfTexture *tex = pfNewTex(nullptr);
        _mgLoadTxtAttr(path.c_str(), tex, "fuzz");
        pfDelete(tex);
        ok = 1;
    } else {
        // Property 6 is saved, set from bit 0 of the mode and restored after the load, so one
        // input's setting does not carry into the next input.
        const float keep = _ksGetDbProp(6);
        _ksDbProp(6, static_cast<float>(mode & 1));
        pfNode *root = _ksLoadFlt(path.c_str(), nullptr);
        _ksDbProp(6, keep);
        // A null root means the reader rejected the file, and the result stays 0.
        if (root) {
            ok = 1;
            pfDelete(root);
        }
    }
    close(fd);
    return ok;
}

// Seeds: files of every record kind the reader converts, each as a
// mapped and a heap read.
inline std::vector<std::pair<std::string, fltw::Bytes>> fltFuzzSeeds()
{
    using fltw::Writer;
    // Each seed is kept as a name plus its writer until the mode byte is prefixed below.
    std::vector<std::pair<std::string, Writer>> files;
    {
        std::vector<fltw::Vtx> v(3);
        v[1].x = 1, v[2].y = 1;
        std::vector<int> at;
        Writer w;
        // vertexPalette fills `at` with the palette offsets that the vertex list refers to. Every
        // push in this chain and the next line is matched by one of the four pops.
        w.header().colors({0xffffffffu}).vertexPalette(v, &at).push().group("house").push().object("roof").push().face("tile");
        w.push().vertexList(at).pop().pop().pop().pop();
        files.emplace_back("group", w);
    }
    {
        std::vector<fltw::Vtx> v(4);
        for (int i = 0; i < 4; i++)
            v[i].x = i, v[i].normal = i & 1, v[i].uv = i & 2;
        Writer w;
        w.header(1610, 4, -2, 0).colors({0xff102030u, 0x80808080u}).materialPalette({{}, {}}).texture("t.rgb", 1);
        w.vertexPalette(v).push().lod("near", 100, 0, 1, 2, 3).push().object("box").pop();
        w.lodD("far", 1000, 100, 1, 2, 3).group("anim", 0x40000000u).push().object("a").object("b").pop();
        w.group("rep").translate(10, 0, 0).replicate(3).push().object("r").pop();
        fltw::Writer::Dof d;
        d.t[0] = 1;
        w.dof("joint", d).push().object("arm").pop().dofOld("old").switchRec("sw").push().object("s").pop();
        // instRef(2) has no matching definition, so it exercises the unknown-definition warning.
        // The two references to 1 reuse the definition.
        w.instDef(1).push().object("i").pop().instRef(1).instRef(1).instRef(2).comment("note").vector(0, 0, 1);
        // The external reference names a file that is not in the folder, so the load takes its
        // not-found path.
        w.bbox().bboxD().material(3, {}).extRef("missing.flt").push().raw(200, 8).pop();
        w.group("faces").push().face("f").push().face("sub").pop().face("g").pop().pop();
        files.emplace_back("all", w);
    }
    {
        Writer w;
        // Projection 5 is the one the geodetic test below loads, so the LOD centre goes through
        // the latitude/longitude conversion.
        w.header(1610, 0, 1, 5).push().lodD("geo", 10, 0, 10, 45, 100).pop();
        files.emplace_back("geodetic", w);
    }
    {
        // Geometry: solid, wireframe, light and billboard faces, subfaces,
        // old vertices, sibling LODs and a switch of two masks.
        std::vector<fltw::Vtx> v(6);
        // With x = i % 3 and z = i / 3 the six vertices form two rows of three in the y = 0 plane.
        // Vertex 4 carries a normal, and vertex 5 carries flag 0x2000.
        for (int i = 0; i < 6; i++)
            v[i].x = i % 3, v[i].z = i / 3, v[i].flags = i == 5 ? 0x2000 : 0, v[i].normal = i == 4;
        std::vector<int> at;
        // This lambda builds the same 80-byte face record as the tests' addFace, with draw at 18,
        // colour at 20, alternate at 22, template at 25, the detail/texture/material indices at
        // 26–30 set to -1, and transparency at 40.
        auto face = [](const char *id, int draw, int tmpl = 0, int alt = 0xFFFF, int transparency = 0) {
            return fltw::Rec(5, 80).id(id).u8(18, static_cast<uint8_t>(draw)).i16(20, 4096).i16(22, alt)
                .u8(25, static_cast<uint8_t>(tmpl)).i16(26, -1).i16(28, -1).i16(30, -1).i16(40, transparency);
        };
        Writer w;
        w.header().colorsInt16({10, 20, 30}, {255, 0, 0}).vertexPalette(v, &at).push().group("g").push();
        // Vertices 0, 1, 4 and 3 are (0,0,0), (1,0,0), (1,0,1) and (0,0,1): a unit square.
        const std::vector<int> quad = {at[0], at[1], at[4], at[3]};
        w.object("solid").push().add(face("q", 0)).push().vertexList(quad).raw(19, 4).add(face("d", 1));
        w.push().vertexList(quad).pop().raw(20, 4).pop();
        w.add(face("w", 2)).push().vertexList({at[0], at[1], at[2]}).pop();
        w.add(face("o", 3, 0, 0xFFFF, 100)).push().vertexList({at[3], at[4], at[5], at[2]}).pop();
        // The face "old" holds records 8 and 9 and then record 7 instead of a vertex list. The
        // trailing pops close that face and the object "solid".
        w.add(face("old", 1)).push().add(fltw::Rec(8, 20).i32(4, 1).i16(18, 2)).add(fltw::Rec(9, 40).i32(4, 2).i32(24, 1 << 30));
        w.add(fltw::Rec(7, 16).i32(12, 3)).pop().pop();
        w.object("lights").push().add(face("l", 8)).replicate(2).translate(1, 0, 0).push().vertexList({at[0], at[1]}).pop();
        w.add(face("u", 9)).vector(1, 1, 0).push().vertexList({at[2]}).pop();
        w.add(face("b", 10, 0, 7)).vector(0, 0, 1).push().vertexList({at[3]}).pop();
        for (const char *id : {"t1", "t2", "t3", "t4"})
            w.add(face(id, 1, 2)).push().vertexList(quad).pop();
        w.pop();
        w.lodD("near", 10, 0, 0, 0, 0).push().object("n").pop().lodD("far", 100, 10, 0, 0, 0).push().object("f").pop();
        // The switch is written as a raw record 96 because the writer's switchRec does not set
        // these mask fields.
        w.add(fltw::Rec(96, 36).id("sw").i32(16, 1).i32(20, 2).i32(24, 1).i32(28, 5).i32(32, 2));
        w.push().object("a").object("b").object("c").pop().pop().pop();
        files.emplace_back("geometry", w);
    }
    std::vector<std::pair<std::string, fltw::Bytes>> seeds;
    // Each OpenFlight seed appears twice, prefixed by mode 0 (mapped) and mode 1 (heap). For
    // example, "group" becomes seed-group-mapped and seed-group-heap.
    for (auto &f : files)
        for (uint8_t mode : {0, 1}) {
            fltw::Bytes b{mode};
            b.insert(b.end(), f.second.buf.begin(), f.second.buf.end());
            seeds.emplace_back("seed-" + f.first + (mode ? "-heap" : "-mapped"), b);
        }
    // The attribute seeds get mode byte 2, so the harness treats the rest as a texture attribute
    // file.
    for (size_t size : {size_t(128), size_t(1536)}) {
        fltw::Bytes b{2};
        fltw::Bytes a = fltw::attrFile(6, 4, 0, 1, 0, size);
        b.insert(b.end(), a.begin(), a.end());
        seeds.emplace_back("seed-attr-" + std::to_string(size), b);
    }
    return seeds;
}

#endif
