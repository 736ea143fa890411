// Whole-stone transforms: the rotation about a view's axis, and a guard that
// takes a transform back when it leaves a plane or corner no facet can hold.
#include <cmath>
#include <vector>

#include "stone/stone.h"

namespace {

// What a transform may change, kept so that it can be put back.
struct Shape {
    int16_t tier_counter = 0;
    double merge_distance = MERGE_DISTANCE;
    std::vector<Facet*> order;   // the list, first to last
    std::vector<double> planes;  // a, b, c of each facet, in list order
    std::vector<int16_t> tiers;
    std::vector<int16_t> statuses;
    std::vector<Vec3> corners;      // each corner, facet by facet
    std::vector<Vec3> edge_planes;  // and the plane across the edge from it
};

Shape keep_shape(const Stone& stone)
{
    Shape shape;
    shape.tier_counter = stone.tier_counter;
    shape.merge_distance = stone.merge_distance;
    for (Facet* f = stone.first; f; f = f->next) {
        shape.order.push_back(f);
        shape.planes.insert(shape.planes.end(), {f->a, f->b, f->c});
        shape.tiers.push_back(f->tier);
        shape.statuses.push_back(f->status);
        shape.corners.insert(shape.corners.end(), f->polygon.begin(), f->polygon.end());
        shape.edge_planes.insert(shape.edge_planes.end(), f->edge_planes.begin(),
                                 f->edge_planes.end());
    }
    return shape;
}

// Transforms move corners but never add or drop one, so the rings take their
// old corners back in the same order.
void put_back(Stone& stone, const Shape& shape)
{
    stone.tier_counter = shape.tier_counter;
    stone.merge_distance = shape.merge_distance;
    stone.first = shape.order.empty() ? nullptr : shape.order.front();
    stone.last = shape.order.empty() ? nullptr : shape.order.back();
    size_t corner = 0;
    for (size_t i = 0; i < shape.order.size(); i++) {
        Facet* f = shape.order[i];
        f->prev = i ? shape.order[i - 1] : nullptr;
        f->next = i + 1 < shape.order.size() ? shape.order[i + 1] : nullptr;
        f->a = shape.planes[3 * i];
        f->b = shape.planes[3 * i + 1];
        f->c = shape.planes[3 * i + 2];
        f->tier = shape.tiers[i];
        f->status = shape.statuses[i];
        for (size_t k = 0; k < f->polygon.size(); k++, corner++) {
            f->polygon[k] = shape.corners[corner];
            f->edge_planes[k] = shape.edge_planes[corner];
        }
    }
    forget_bounds(stone);
}

bool stone_is_sound(const Stone& stone)
{
    bool sound = true;
    for (const Facet* f = stone.first; f && sound; f = f->next) {
        sound = plane_is_sound(f->a, f->b, f->c);
        for (const Vec3& v : corners(*f))
            sound = sound && corner_is_sound(v.x, v.y, v.z);
    }
    return sound;
}

// The pair (u, w) turned by the angle whose sine and cosine are s and k.
void turn(double& u, double& w, double s, double k)
{
    const double t = u * k - w * s;
    w = u * s + w * k;
    u = t;
}

}  // namespace

bool factor_is_sound(double f)
{
    // A plane scaled by f, and scaled back, must both stay planes.
    return f != 0 && plane_is_sound(f, 1 / f, 0);
}

bool transform_soundly(Stone& stone, const std::function<bool(Stone&)>& change,
                       const std::function<void()>& before_change)
{
    const Shape before = keep_shape(stone);
    if (!change(stone) || !stone_is_sound(stone)) {
        put_back(stone, before);
        return false;
    }
    // Soundness is known only once the change is made, and a refusal must
    // not have overwritten the backup: it is written of the stone put back.
    const Shape after = keep_shape(stone);
    put_back(stone, before);
    before_change();
    put_back(stone, after);
    // Rebuilt only now: put_back needs the rings as change left them.
    rebuild_stale(stone);
    count_sloped(stone);
    return true;
}

void rotate_stone(Stone& stone, int view, double theta)
{
    double s = std::sin(theta);
    const double k = std::cos(theta);
    // BOTTOM and END look along the other direction of their axis.
    if (view == VIEW_BOTTOM || view == VIEW_END)
        s = -s;
    for (Facet* f = stone.first; f; f = f->next) {
        switch (view) {
        case VIEW_SIDE:
            turn(f->b, f->c, s, k);
            for (Vec3& v : corners(*f))
                turn(v.y, v.z, s, k);
            for (Vec3& n : f->edge_planes)
                turn(n.y, n.z, s, k);
            break;
        case VIEW_END:
            turn(f->a, f->c, s, k);
            for (Vec3& v : corners(*f))
                turn(v.x, v.z, s, k);
            for (Vec3& n : f->edge_planes)
                turn(n.x, n.z, s, k);
            break;
        default:
            turn(f->a, f->b, s, k);
            for (Vec3& v : corners(*f))
                turn(v.x, v.y, s, k);
            for (Vec3& n : f->edge_planes)
                turn(n.x, n.y, s, k);
            break;
        }
    }
    forget_bounds(stone);
}
