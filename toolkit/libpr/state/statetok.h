// State element tokens and enable tokens: one bit per element of the
// graphics state, shared by geostates, the state stack, overrides and the
// display-list records.
#ifndef PF_STATETOK_H
#define PF_STATETOK_H

enum {
    PFSTATE_FRONTMTL = 0x1,
    PFSTATE_ENLIGHTING = 0x2,
    PFSTATE_ENTEXTURE = 0x4,
    PFSTATE_TEXTURE = 0x8,
    PFSTATE_TRANSPARENCY = 0x10,
    PFSTATE_ALPHAFUNC = 0x20,
    PFSTATE_ENFOG = 0x40,
    PFSTATE_TEXENV = 0x80,
    PFSTATE_ANTIALIAS = 0x100,
    PFSTATE_CULLFACE = 0x200,
    PFSTATE_ENCOLORTABLE = 0x400,
    PFSTATE_COLORTABLE = 0x800,
    PFSTATE_BACKMTL = 0x1000,
    PFSTATE_FOG = 0x2000,
    PFSTATE_DECAL = 0x4000,
    PFSTATE_SHADEMODEL = 0x8000,
    PFSTATE_ENWIREFRAME = 0x10000,
    PFSTATE_LIGHTMODEL = 0x20000,
    PFSTATE_ALPHAREF = 0x40000,
    PFSTATE_LIGHTS = 0x80000,
    PFSTATE_ENHIGHLIGHTING = 0x100000,
    PFSTATE_HIGHLIGHT = 0x200000,
    PFSTATE_ENLPOINTSTATE = 0x400000,
    PFSTATE_LPOINTSTATE = 0x800000,
    PFSTATE_ENTEXGEN = 0x1000000,
    PFSTATE_TEXGEN = 0x2000000
};

enum {
    PFENABLE_LIGHTING = 2,
    PFENABLE_TEXTURE = 3,
    PFENABLE_FOG = 4,
    PFENABLE_WIREFRAME = 5,
    PFENABLE_COLORTABLE = 6,
    PFENABLE_HIGHLIGHTING = 7,
    PFENABLE_TEXGEN = 8,
    PFENABLE_LPOINTSTATE = 9
};

// Flag bits of the global state record.
enum {
    PFSTATE_FLAG_DRAWFLAT = 0x4,     // a draw routine switched GL to flat shading
    PFSTATE_FLAG_LOCALLIGHT = 0x8,   // lighting depends on vertex position
    PFSTATE_FLAG_OWNFLAT = 0x10,     // the state's own shade model is flat
    PFSTATE_FLAG_WFRESTORE = 0x20,   // the wireframe enable must be re-established
    PFSTATE_FLAG_WFON = 0x40,        // ... and this is its value
    PFSTATE_FLAG_DLINVALID = 0x100   // geostate: never skipped when recorded
};

// Restore-selector bits, one per enable that is on.
enum {
    PFRESTORE_TEXTURE = 0x1,
    PFRESTORE_LIGHTING = 0x2,
    PFRESTORE_COLORTABLE = 0x4,
    PFRESTORE_HIGHLIGHTING = 0x8,
    PFRESTORE_LPOINTSTATE = 0x10,
    PFRESTORE_TEXGEN = 0x20,
    PFRESTORE_FOG = 0x40
};

#endif
