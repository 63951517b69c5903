// The bridge's eight sections and the four bunkers, each modelled where it
// stands on the track (world.h's placements): their objects stand at the
// origin like every object of the set.
#include "terrain_gen.h"
#include "zarvodata.h"

namespace zw {

bool writeBridges(zdSink &out, const zdOptions &opt)
{
    for (int i = 0; i < 8; i++) {
        const std::string name = kBridges[i].name;
        const double half = bridgeHalfLength(i), drop = kTrackLevel - kBridges[i].crashHeight;
        Model m;
        Node *top = m.root.add(Node::GROUP, "section");
        const Placement pl = bridgePlacement(i);
        const Frame f{pl.x, pl.y, pl.z, pl.heading};
        Node *undam = nullptr, *dam = nullptr;
        if (!opt.drops(name, "damage")) {
            damageSwitch(top, &undam, &dam);
        } else {
            undam = top->add(Node::OBJECT);
            dam = top->add(Node::OBJECT);
        }
        // Whole: the deck, its girders and a pier at each end down to the
        // valley floor.
        m.box(undam, f, -kBridgeHalfWidth, -half, -1.5, kBridgeHalfWidth, half, 0, C_BRIDGE);
        for (double x : {-kBridgeHalfWidth, kBridgeHalfWidth - 0.4})
            m.box(undam, f, x, -half, 0, x + 0.4, half, 2.5, C_BRIDGE);
        for (double y : {-half + 2, half - 2})
            m.box(undam, f, -2, y - 1.5, -drop - 1, 2, y + 1.5, -1.5, C_BRIDGE);
        // Broken: stubs of the deck at either end, the piers cut short and
        // the wreck on the floor.
        m.box(dam, f, -kBridgeHalfWidth, -half, -1.5, kBridgeHalfWidth, -half + 6, 0, C_BRIDGE_DAM);
        m.box(dam, f, -kBridgeHalfWidth, half - 6, -1.5, kBridgeHalfWidth, half, 0, C_BRIDGE_DAM);
        for (double y : {-half + 2, half - 2})
            m.box(dam, f, -2, y - 1.5, -drop - 1, 2, y + 1.5, -drop * 0.5, C_BRIDGE_DAM);
        m.box(dam, f, -5, -half * 0.6, -drop - 1, 5, half * 0.6, -drop + 2, C_BRIDGE_DAM);
        if (!out.write("models/" + name + ".flt", m.write()))
            return false;
    }
    return true;
}

bool writeBunkers(zdSink &out, const zdOptions &)
{
    for (int i = 0; i < 4; i++) {
        const Bunker &b = kBunkers[i];
        Model m;
        Node *obj = m.root.add(Node::GROUP, "bunker")->add(Node::OBJECT);
        const Placement pl = bunkerPlacement(i);
        const Frame f{pl.x, pl.y, pl.z, pl.heading};
        // Its front (+y) faces the track; the slit the gun fires through.
        m.box(obj, f, -3, -2.5, -1, 3, 2.5, 2.5, C_BUNKER);
        m.box(obj, f, -3.5, -3, 2.5, 3.5, 3, 3.2, C_BUNKER);
        const double slit[4][3] = {{-2, 2.55, 1.2}, {2, 2.55, 1.2}, {2, 2.55, 1.8}, {-2, 2.55, 1.8}};
        m.quad(obj, f, slit, C_GUN_DAM);
        if (!out.write(std::string("models/") + b.name + ".flt", m.write()))
            return false;
    }
    return true;
}

} // namespace zw
