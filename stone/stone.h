// The stone engine: the facet list, polygon clipping, tier cuts, plane
// construction, extents and translations, scaling and picking.
//
// Geometry conventions: stone units, centre at the origin, z up (crown up).
// A facet plane is a*x + b*y + c*z = 1 with the stone on the side <= 1.
// Azimuth 0 points along +y and grows towards +x.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

constexpr double TWO_PI = 2 * M_PI;

struct Vec3 {
    double x, y, z;
};

inline double dot(const Vec3& p, const Vec3& q)
{
    return p.x * q.x + p.y * q.y + p.z * q.z;
}

inline Vec3 cross(const Vec3& p, const Vec3& q)
{
    return {p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x};
}

inline Vec3 plus(const Vec3& p, const Vec3& q)
{
    return {p.x + q.x, p.y + q.y, p.z + q.z};
}

inline Vec3 minus(const Vec3& p, const Vec3& q)
{
    return {p.x - q.x, p.y - q.y, p.z - q.z};
}

inline Vec3 scaled(const Vec3& p, double s)
{
    return {p.x * s, p.y * s, p.z * s};
}

// p over its length; p must not be zero.
inline Vec3 normalised(const Vec3& p)
{
    double length = std::sqrt(dot(p, p));
    return {p.x / length, p.y / length, p.z / length};
}

// One facet: its plane and the polygon the plane contributes to the stone.
struct Facet {
    double a, b, c;    // plane coefficients, a*x + b*y + c*z = 1
    int16_t tier;      // tier number; negative: ignored by clipping, picking, drawing
    int16_t status;    // 0 live, 1 stale (rebuild), -1 cut off (polygon dropped)
    std::string name;  // empty when the facet has no name
    // The polygon's corners in order round it, from the entry corner (the
    // last crossing a clip inserted, where the binary file starts); empty
    // when the facet has no polygon.
    std::vector<Vec3> polygon;
    // Beside each corner, the plane (a, b, c) of the facet across the edge
    // from it to the next, so that a clip places a new corner where three
    // planes meet rather than along an edge merges may have moved; NaN where
    // not known (a polygon read from a file).
    std::vector<Vec3> edge_planes;
    Facet* prev;  // previous facet in the list
    Facet* next;  // next facet in the list
    // The box round the polygon, so that a plane missing it is rejected
    // without visiting the corners. Computed when needed; a negative
    // bound_half.x means not known. Whatever moves corners outside clipping
    // calls forget_bounds.
    Vec3 bound_centre = {0, 0, 0};
    Vec3 bound_half = {-1, 0, 0};  // half extents, widened a little for rounding
    // Without polygon, and the stone was found to leave it none: as insertions
    // only shrink the stone, it stays so until forget_outside. Holds while it
    // equals the stone's outside_generation.
    uint32_t outside_mark = 0;
    int64_t order = 0;        // rises along the list: compares two facets' places
    int32_t bucket = -1;      // its bucket in the stone's facet index, -1 none
    int32_t bucket_slot = 0;  // its place among the bucket's members
    // The polygon's corners seen from the centre: the cosine of the widest
    // angle from its bucket's axis and the largest distance. Known while
    // cone_reach >= 0; forgotten with the box.
    double cone_cos = -1;
    double cone_sin = 0;
    double cone_reach = -1;
};

// Facets grouped by the direction of their planes, each group with a cone
// from the centre round its corners and their largest distance from it, so
// that a new plane visits only the groups it reaches. The bound may be wider
// than the corners (clipping only shrinks polygons); a group whose member's
// polygon was made afresh is visited whole and bounded again.
// Neighbouring buckets form groups bounded the same way round their cones.
struct IndexBucket {
    std::vector<Facet*> members;
    Vec3 axis = {0, 0, 1};   // unit direction of the cone
    double cos_spread = -1;  // cosine and sine of the widest angle of a corner from the axis
    double sin_spread = 0;
    double reach = 0;         // largest distance of a corner from the centre
    bool stale = true;        // bound not known: visit every member
    int32_t group = 0;        // its group
    double cos_to_group = 1;  // cosine and sine of the angle between the two axes
    double sin_to_group = 0;
};
struct IndexGroup {
    std::vector<int32_t> buckets;
    Vec3 axis = {0, 0, 1};
    double cos_spread = -1;
    double sin_spread = 0;
    double reach = 0;
    bool stale = true;  // some bucket's bound not known: visit every bucket
};
struct FacetIndex {
    bool built = false;
    int cells = 1;      // cells along an edge of each of the cube map's six faces
    int built_for = 0;  // facet count the cells were chosen for
    std::vector<IndexBucket> buckets;
    std::vector<IndexGroup> groups;
    // Facets that may be without a polygon; when not known, found afresh.
    std::vector<Facet*> bare;
    bool bare_known = false;
    std::vector<Facet*> found;  // scratch: the facets a plane may cut
};

// One edge of a polygon, between two consecutive corners.
struct PolygonEdge {
    const Vec3& from;
    const Vec3& to;
};
// The edges of a polygon from its entry corner round, for range-for.
struct EdgeRange {
    std::span<const Vec3> corners;
    struct iterator {
        const Vec3* from;
        std::span<const Vec3> corners;
        PolygonEdge operator*() const
        {
            return {*from, from + 1 == corners.data() + corners.size() ? corners[0] : from[1]};
        }
        iterator& operator++()
        {
            ++from;
            return *this;
        }
        bool operator!=(const iterator& other) const { return from != other.from; }
    };
    iterator begin() const { return {corners.data(), corners}; }
    iterator end() const { return {corners.data() + corners.size(), corners}; }
};

// The girdle band: a facet with |c| within GIRDLE_C stands nearly vertical and
// is a girdle facet; above the band the crown, below it the pavilion. Callers
// place the band's edge, |c| == GIRDLE_C, each as it always has, so that no
// figure moves: GIRDLE_INCLUSIVE counts the edge as girdle (the extents, the
// scaling, the sloped count, the optics, GDP3DA), GIRDLE_EXCLUSIVE as crown or
// pavilion (the listing, the views).
constexpr double GIRDLE_C = 0.01;
enum GirdleBound : int { GIRDLE_INCLUSIVE, GIRDLE_EXCLUSIVE };
inline bool is_girdle(const Facet& f, GirdleBound bound)
{
    return bound == GIRDLE_INCLUSIVE ? std::fabs(f.c) <= GIRDLE_C : std::fabs(f.c) < GIRDLE_C;
}
inline bool is_crown(const Facet& f, GirdleBound bound)
{
    return bound == GIRDLE_INCLUSIVE ? f.c > GIRDLE_C : f.c >= GIRDLE_C;
}
inline bool is_pavilion(const Facet& f, GirdleBound bound)
{
    return bound == GIRDLE_INCLUSIVE ? f.c < -GIRDLE_C : f.c <= -GIRDLE_C;
}

// Raised by check_interrupt when the user presses Esc; the command loop
// catches it and restores the backup.
struct Interrupted {};

// What the geometry needs of the screen. The display fills it with the real
// drawing; tests and the batch tool use a silent or recording version.
struct StoneHooks {
    std::function<void(const Facet&)> draw_facet;
    std::function<void(const Facet&)> erase_facet;
    std::function<void(int clear)> redraw;
    std::function<void(const char* text)> show_message;  // waits for a key on screen
    std::function<void(const char* text)> show_status;
    std::function<void()> check_interrupt;  // throws Interrupted on Esc
};

// Hooks that draw nothing, check nothing and write messages to standard error.
StoneHooks silent_hooks();

constexpr int RAY_HINTS = 50;  // events of one ray trace

// Consecutive corners closer than this (sum of coordinate differences) are one
// corner, on a stone 2 wide; clipping through a meet point would otherwise
// leave slivers. A stone's own merge distance goes with its width.
constexpr double MERGE_DISTANCE = 0.003;
// A corner placed where three planes meet lies no further than this many
// merge distances from where the edge's ends put it, unless the plane taken
// to be across the edge is not.
constexpr double MERGE_DRIFT = 4;

// What a clip builds in before the polygon takes it over; each stone has its
// own, so that stones can be cut on several threads at once.
// A corner filed by the cell of the merge distance's grid that holds it.
struct CellCorner {
    int64_t x, y, z;  // the cell
    Vec3 at;
};

struct ClipScratch {
    std::vector<double> sides;             // each corner's a*x + b*y + c*z - 1 against the plane
    std::vector<Vec3> corners;             // the clipped polygon as it is built
    std::vector<Vec3> edge_planes;         // and the planes across its edges
    std::vector<const Facet*> cut_facets;  // the facets a new facet cut
    std::vector<CellCorner> cells;         // and their corners by cell
};

// The settings the dialogues and the readers take; beyond them no design a
// cutter could use, and the counts of a tier would overflow.
constexpr int MAX_SYMMETRY = 360;            // copies per tier (twice that with mirror images)
constexpr double MIN_REFRACTIVE = 1;         // below it no angle is critical
constexpr double MAX_REFRACTIVE = 10;        // well above any gem material
constexpr double DEFAULT_REFRACTIVE = 1.54;  // quartz, the usual material of a new design

// The stone being designed with its design settings. One instance per program.
struct Stone {
    Facet* first = nullptr;  // ends of the facet list
    Facet* last = nullptr;
    int16_t facet_count = 0;   // facets in the list
    int16_t sloped_count = 0;  // crown and pavilion facets, GIRDLE_INCLUSIVE
    int16_t cutoff_count = 0;  // facets cut off since the last purge
    int16_t tier_counter = 0;  // last tier number handed out

    int16_t symmetry = 8;      // rotated copies per tier cut
    int16_t mirror = 1;        // 1: each copy has its reflection
    int16_t gear_teeth = 64;   // index gear teeth; negative numbers counter-clockwise
    int16_t bottom_index = 0;  // index facing the bottom of the top view
    double refractive_index = DEFAULT_REFRACTIVE;
    bool saved = true;       // while the design equals the last saved file
    bool time_lapse = true;  // polygon changes are drawn as they happen

    const Facet* ray_hints[RAY_HINTS] = {};  // facet met at each event of the last ray trace
    uint32_t outside_generation = 1;         // a facet's outside_mark equal to it: still outside
    FacetIndex index;                        // built by add_facet on larger stones
    ClipScratch clip_scratch;                // the clip's working storage
    double merge_distance = MERGE_DISTANCE;  // see width_merge_distance

    StoneHooks hooks = silent_hooks();

    Stone() = default;
    Stone(const Stone&) = delete;
    Stone& operator=(const Stone&) = delete;
    ~Stone();
};

// ---- model.cpp: the facet list ----------------------------------------------
// The corners of f's polygon from its entry corner round, none without one:
// for (const Vec3& p : corners(f)). Whatever moves corners calls forget_bounds.
inline std::span<const Vec3> corners(const Facet& f)
{
    return f.polygon;
}
inline std::span<Vec3> corners(Facet& f)
{
    return f.polygon;
}
// The edges of f's polygon from its entry corner round, none without one.
inline EdgeRange edges(const Facet& f)
{
    return {f.polygon};
}
inline bool has_polygon(const Facet& f)
{
    return !f.polygon.empty();
}
// Adds p to f's polygon after its last corner; the first corner is the entry.
// The plane across the edge from it is not known.
void append_corner(Facet& f, const Vec3& p);
constexpr Vec3 UNKNOWN_PLANE = {NAN, NAN, NAN};
inline bool plane_known(const Vec3& plane)
{
    return !std::isnan(plane.x);
}
// True when a*x + b*y + c*z = 1 can be a facet: each coefficient finite and
// below 1e12 in size, and the corners of its cube section finite.
bool plane_is_sound(double a, double b, double c);
// True when each coordinate is finite and below 1e12 in size.
bool corner_is_sound(double x, double y, double z);
// Appends a facet to the list, in the current tier, without a polygon.
void append_facet(Stone& stone, double a, double b, double c, const char* name);
void free_facet(Facet* f);
// What deleting a facet does to the facets that shared an edge with it.
enum class Neighbours { left, marked_stale };
void delete_facet(Stone& stone, Facet* f, Neighbours neighbours);
// Marks stale the live facets that f, about to go, may have kept smaller: its
// neighbours along its edges, and those without a polygon.
void mark_neighbours(Stone& stone, const Facet* f);
void rebuild_stale(Stone& stone);
void clear_stone(Stone& stone);
// Replaces the stone's facets and design settings with from's, which is left
// without facets: a design read into a stone of its own replaces the one
// shown only once it was read whole. saved, time_lapse and the hooks stay.
void take_design(Stone& stone, Stone& from);
void clear_ray_hints(Stone& stone);
// Removes every cut-off facet, marking its neighbours stale, and rebuilds them.
void purge_cut_off(Stone& stone);
// Erases and deletes every facet of the tier, marking its neighbours stale;
// rebuild_stale lets them grow back.
void kill_tier(Stone& stone, int16_t tier);
// Counts the sloped facets afresh, after a transform changed their c.
void count_sloped(Stone& stone);
// Call after moving corners in place (scaling, translating, rotating); also
// forgets which facets are still outside.
void forget_bounds(Stone& stone);
// Call where the stone can grow (a deletion, a rebuild, a changed plane).
void forget_outside(Stone& stone);
// Moves the facets after `before` to the end of the list to the start of the
// list (position nullptr) or right after position, which stands before them.
void move_facet_run(Stone& stone, Facet* before, Facet* position);
// Call after relinking the list (sorting, moving facets): facets' places
// are numbered afresh and the index rebuilt on the next cut.
void forget_order(Stone& stone);
inline bool is_still_outside(const Stone& stone, const Facet& f)
{
    return f.outside_mark == stone.outside_generation;
}
// Debug check: every corner on its facet's plane.
bool check_stone(const Stone& stone, double tolerance = 1e-9);

// ---- clip.cpp: polygon clipping ----------------------------------------------
// Half the edge of the block every new polygon is cut from; its faces are the
// planes with one coefficient +-1/1.25 = +-0.8.
constexpr double CUBE_HALF = 1.25;
// A polygon is untouched when no corner is outside by this much (in plane
// units, a share of the plane's distance): rounding must not clip a facet
// against its own neighbour. Corners placed where their planes meet are good
// to far less; a wider tolerance lets two planes nearly in one keep faces
// that overlap.
constexpr double INSIDE_TOLERANCE = 1e-10;
// Room the bounding box test leaves for rounding, in plane units and as a
// share of the box: its verdict must hold for the corners' sides as
// classify computes them.
constexpr double BOUND_SLACK = 1e-9;
// Sets the box round f's polygon, which must exist.
void compute_bound(Facet* f);
// What clipping a facet's polygon by another facet's plane did.
enum ClipResult : int16_t {
    CLIP_UNTOUCHED = 0,  // the polygon lies inside the plane, or takes no part in clipping
    CLIP_CUT = 1,        // part of it was cut away
    CLIP_CUT_OFF = -2,   // nothing is left: the facet is cut off
};
// Clips f's polygon by g's plane (drawn when draw is set); a facet without one
// starts from its cube section.
ClipResult clip_facet(Stone& stone, Facet* f, const Facet* g, bool draw);
void cube_section(Stone& stone, Facet* f, bool draw);
// Corner k (0 to 3) of the square of f's plane whose other two coordinates
// are +-half: (half, half), (-half, half), (-half, -half), (half, -half) in
// (x, y) when z is solved, (x, z) when y is, (y, z) when x is; the axis
// solved is the one of f's largest coefficient.
Vec3 plane_square_corner(const Facet& f, double half, int k);
// The largest size of a corner's coordinate, over the facets with polygons.
double corner_reach(const Stone& stone);
// What adding a facet, or cutting a tier, did.
enum AddResult : int16_t {
    ADD_CUT = 0,       // the new facet cut the stone, or is its first
    ADD_REFUSED = -1,  // cut_tier only: no facet was made, and a message said why
    ADD_MISSED = -2,   // the new facet cut no polygon: its plane misses the stone
};
// Clips the stone by f, the newest facet, and f by the facets it cut.
AddResult add_facet(Stone& stone, Facet* f);
// Makes f's polygon afresh from its cube section and every other facet.
void rebuild_facet(Stone& stone, Facet* f);
// Leaves f without a polygon.
void free_ring(Facet* f);
void mark_cut_off(Stone& stone, Facet* f);
// The corners of f's polygon, 0 without one.
int ring_size(const Facet& f);
// True when the facets enclose the stone: it has facets and every edge of
// every facet's polygon is shared with another facet's polygon (with no crown,
// say, the girdle's top edges lie on the cube the cutting starts from),
// whatever the stone's size.
bool stone_is_closed(const Stone& stone);
// True when two facets with polygons lie in one plane (a symmetry the gear
// cannot cut puts copies on one tooth), with their places in the list from 1.
bool facets_in_one_plane(const Stone& stone, int& first, int& second);

// ---- outline.cpp: outlines made afresh and their check ---------------------
// Gives f, the facets before it in the list having theirs, its polygon as
// the cutting does: the first facet and a second that misses it keep their
// cube sections. Returns what add_facet did (ADD_CUT for the first).
AddResult insert_facet(Stone& stone, Facet* f);
// Gives every facet its polygon afresh, from the block, facet by facet in list
// order; those left without one are cut off and counted as such. For changes
// that move planes other than by one linear map of the whole stone.
void recut_outlines(Stone& stone);
// Fills fresh with the stone's planes, tiers and settings, cut afresh: made
// grow times smaller, cut from the block, and grown back; false when the
// planes or corners grown back are more than a stone holds.
bool cut_afresh(const Stone& stone, Stone& fresh, double grow = 1);
// A design whose planes lie past the block, so that the block bounds what
// was cut (or cut it all off), is cut again from a block that holds it,
// and kept so when that closes it: a design drawn a million times larger,
// read back. Else the stone stays as it was cut.
void fit_block(Stone& stone);
// The corners of f's polygon in ring order; none without one.
std::vector<Vec3> ring_corners(const Facet& f);
struct PolygonMeasure {
    double area = 0;
    double perimeter = 0;
};
PolygonMeasure measure_polygon(const std::vector<Vec3>& corners);
// The largest distance of a corner of either convex polygon from the other;
// infinite when only one has corners.
double polygon_gap(const std::vector<Vec3>& p, const std::vector<Vec3>& q);
// How far the cutting's merges may move a corner, in length: the merge
// distance, carried along when the stone was scaled up.
double outline_tolerance(const Stone& stone);
// Two outlines of one facet agree: no corner of either further than the
// tolerance from the other, or, where one has none, the other no wider.
bool polygons_agree(const std::vector<Vec3>& p, const std::vector<Vec3>& q, double tolerance);
// What check_outlines found, comparing the stone with a copy cut afresh.
enum OutlineCheck : int {
    OUTLINES_HOLD = 0,  // every polygon is the face its plane cuts from all the planes
    OUTLINE_STALE = 1,  // a facet's polygon and its face do not agree
    VOLUME_STALE = 2,   // the volume is off by more than the tolerance times the surface
};
// Debug check of the outlines; facet receives the stale facet's place from 1.
// An open stone moved or scaled carries the block it was cut from along,
// which no copy can cut afresh: check those only as they were cut.
OutlineCheck check_outlines(const Stone& stone, int& facet);

// ---- index.cpp: the facet index ---------------------------------------------
// Below this many facets add_facet walks the list: the index costs more than
// it saves.
constexpr int INDEX_MIN_FACETS = 256;
// The facets before f in the list that f's plane may cut, with those without
// polygon that may be revived, in list order. Builds the index when needed.
const std::vector<Facet*>& facets_near_plane(Stone& stone, const Facet* f);
// Keep the index in step: a facet appended (numbers its place), deleted,
// given a fresh polygon, left without one; and facets that may have lost
// theirs without notice.
void index_append(Stone& stone, Facet* f);
void index_remove(Stone& stone, Facet* f);
void index_renewed(Stone& stone, const Facet* f);
void index_bare(Stone& stone, Facet* f);
void index_forget_bare(Stone& stone);

// ---- cut.cpp: cutting a tier with symmetry -----------------------------------
// Cuts the tier at azimuth phi, tilt theta and distance d with the stone's
// symmetry; returns ADD_REFUSED, or what adding its last copy did.
AddResult cut_tier(Stone& stone, double phi, double theta, double d, const char* name);
// The planes cut_tier cuts, in its order, with the stone's symmetry, mirror
// and gear; named is true for the copy that takes the tier's name.
struct TierCopy {
    Vec3 plane;  // a, b, c
    bool named;
};
std::vector<TierCopy> tier_copies(const Stone& stone, double phi, double theta, double d);
// Cuts the planes as one new tier, the named copy taking the name; returns
// ADD_REFUSED, or what adding the last did.
AddResult cut_copies(Stone& stone, const std::vector<TierCopy>& copies, const char* name);
// Moves azimuth psi onto the nearest tooth of the gear where the symmetry does
// not divide the teeth.
void snap_to_gear(const Stone& stone, double& psi);
// True when azimuth phi lies on a mirror line: within a hundredth of h of a
// multiple of h.
bool on_mirror_line(double phi, double h);

// ---- construct.cpp: plane construction and the pending cut ------------------
enum CutKind : int { CUT_RESET = -1, CUT_SHOW = 0, CUT_ANGLE = 1, CUT_INDEX = 2, CUT_POINT = 4 };

// Inputs collected towards the next facet. One instance, owned by the loop.
struct PendingCut {
    bool angle_given = false;
    double pending_angle = 0;  // facet angle, degrees
    bool index_given = false;
    double pending_index = 0;  // index, gear teeth
    int16_t point_count = 0;   // pending points, 0 to 3
    Vec3 points[3] = {};       // the pending points, point_count of them
    // Run just before any construction: clears saved and writes the backup.
    std::function<void()> before_construction;
    // Shows the pending state on the status line.
    std::function<void(const PendingCut&)> show;
};

// What a plane construction did.
enum PlaneResult : int16_t {
    NO_TIER = 0,   // nothing was cut: refused with a message, or not yet called for
    TIER_CUT = 1,  // the plane's tier was cut
};
// One input towards the next facet: an angle, an index or a point;
// CUT_RESET (forget the inputs) and CUT_SHOW (show them) take none.
struct CutInput {
    CutKind kind;
    double angle = 0;        // CUT_ANGLE: the facet angle, degrees
    double index = 0;        // CUT_INDEX: the index, gear teeth
    Vec3 point = {0, 0, 0};  // CUT_POINT
};
// Takes the input and builds the plane once the inputs call for one.
PlaneResult cut_input(Stone& stone, PendingCut& pending, const CutInput& input);
// The point a facet given by angle and index alone passes through.
Vec3 first_point(const Stone& stone, double angle, double index);
// Each cuts the tier of the plane it builds, or refuses with a message.
PlaneResult plane_at_point(Stone& stone, const Vec3& p, double index, double angle);
PlaneResult plane_two_points_index(Stone& stone, const Vec3 points[], double index);
// A vertical facet is made through a third point above the two, in points[2].
PlaneResult plane_two_points_angle(Stone& stone, Vec3 points[], double angle);
PlaneResult plane_three_points(Stone& stone, const Vec3 points[]);

// ---- extents.cpp: measurements and translations ------------------------------
struct Extents {
    double min_x, max_x, min_y, max_y, min_z, max_z;
    double pavilion_top;  // highest z of a pavilion corner (-1e10 when none)
    double crown_bottom;  // lowest z of a crown corner (1e10 when none)
};
struct TableExtent {
    double extent;  // largest x or y range of a horizontal facet, 0 when none
    double min_x, max_x, min_y, max_y;
};
Extents stone_extents(const Stone& stone);
TableExtent table_extent(const Stone& stone);
// MERGE_DISTANCE * W / 2, W the listing's width (2, as designs are drawn,
// before any corner), so that a stone drawn a thousand times smaller merges what the
// same stone would. A stone keeps the merge distance its polygons were cut
// with: a tier cut from the block takes this one, a tier that narrows the
// stone cuts it again with the narrower one, and scaling carries it along.
double width_merge_distance(const Stone& stone);
// Both move the origin to d along the axis (0 x, 1 y, 2 z) and return true;
// false, with nothing changed, when some plane or corner could not hold the move.
bool translate_z(Stone& stone, double d);
bool translate_axis(Stone& stone, int axis, double d);

// ---- pick.cpp: picking facets, edges and meet points under the cursor ------
// View codes, and a point's view coordinates (h, v): TOP (x, y), BOTTOM (-x, y),
// SIDE (-z, y), END (x, -z). The picking takes the cursor in view coordinates
// and gives back the point found in both systems; moving the pen and the
// cursor onto it is the caller's business.
enum ViewCode : int { VIEW_TOP = 0, VIEW_BOTTOM = 1, VIEW_SIDE = 2, VIEW_END = 3 };
struct ViewPoint {
    double h, v;
};
ViewPoint view_point(int view, double x, double y, double z);
// p < q <= r or p > q >= r: q between p and r, excluding p, including r.
bool between(double p, double q, double r);
// The first facet in list order surrounding (h, v), or nullptr; point, when
// given, receives the facet's point under the cursor.
Facet* findfct(Stone& stone, int view, double h, double v, Vec3* point = nullptr);
// True with the nearest edge point (no maximum distance), false when no edge qualifies.
bool edge_point(const Stone& stone, int view, double h, double v, Vec3& point, ViewPoint& at);
// The nearest corner of a facet the view considers for meet points, or nullptr.
const Vec3* meet_point(const Stone& stone, int view, double h, double v, ViewPoint& at);

// ---- view_rules.cpp: what each view shows of a facet ------------------------
// Where each view sits and which part of view space it shows. A window is
// 2.8 units with the extra 0.2 on the side toward the outer edge.
struct ViewLayout {
    const char* label;
    double wu0, wu1, wv0, wv1;  // window, view units
    bool right;                 // right half of the drawing area
    bool lower;                 // lower half
};
extern const ViewLayout VIEW_LAYOUTS[4];  // by view code
// Does the view show the facet's edges: does it face the view, or stand
// edge-on to it? skip_girdle leaves girdle facets out.
bool edge_rule(int view, const Facet& f, bool skip_girdle);
// Is the facet named in the view: does it face it within about 66 degrees?
// Girdle facets are named only in BOTTOM.
bool name_rule(int view, const Facet& f, bool skip_girdle);
// Where a view writes a facet's name: at the centroid of its projected
// perimeter, or in BOTTOM for a girdle facet at the end of a leader.
struct NamePlace {
    ViewPoint at;  // the name's centre
    bool leader;   // a line from `from` to `at` leads to it
    ViewPoint from;
};
// False when the facet has no place for a name. f must have a ring.
bool name_place(int view, const Facet& f, NamePlace& place);
// The index dial round TOP: the tooth numbers at the given radius.
struct DialLabel {
    std::string text;  // the tooth number
    ViewPoint at;      // its centre in TOP
};
std::vector<DialLabel> index_dial(const Stone& stone, double radius);
// A dimension line with arrowheads at both ends, drawn at an offset inside
// one side of its view's window.
struct Dimension {
    int view;            // VIEW_SIDE or VIEW_END
    bool vertical;       // along v; otherwise along u
    int side;            // the window side it keeps to: -1 the low, 1 the high one
    double from, to;     // its ends along the line, from < to
    const char* letter;  // "L", "W", "T", "P", "C" or "H"
    int extend;          // a short one extends past to (1) or before from (-1); 0 never
};
// The stone's dimensions: L and W, T, and P and C or, without a girdle, H.
std::vector<Dimension> stone_dimensions(const Stone& stone);

// ---- convert.cpp: angle and index conversions -------------------------------
// From a facet plane to the angle and index a cutter sets on the machine; the
// listing and the re-tiering both read them.
constexpr double NO_INDEX = -99999;  // index of a horizontal facet
// An index this close to tooth 0 (or the full count) is tooth 0.
constexpr double ON_TOOTH_ZERO = 0.001;
// An angle this close to 0 degrees is a table or culet, which has no index.
constexpr double HORIZONTAL_ANGLE = 0.001;
// The index of azimuth phi on the stone's gear, in [0, |gear_teeth|); 0 for no gear.
double index_of_azimuth(const Stone& stone, double phi);
// The azimuth of a plane's normal in [0, 2 pi), 0 when it is vertical.
double facet_azimuth(double a, double b);
// The tilt of a plane's normal from +z in radians, in (-pi/2, pi/2]:
// negative when the normal points down (pavilion).
double facet_tilt(double a, double b, double c);
struct AngleIndex {
    double angle;  // degrees in (-90, 90]; negative for the pavilion
    double index;  // gear teeth in [0, |gear_teeth|), NO_INDEX when horizontal
};
AngleIndex angle_and_index(const Stone& stone, double a, double b, double c);
// Shows the facet's angle and index on the status line ("Table" for a
// horizontal one); returns the index rounded to a tooth, 0 for "Table".
int facet_label(const Stone& stone, const Facet& f);
// The angle of incidence in degrees beyond which light inside index n is
// totally reflected; n at least MIN_REFRACTIVE.
double critical_angle_deg(double n);
// The facet's index as the listing shows it: pavilion azimuths reflected, as a
// cutter reads them with the stone turned over; girdle facets as they are.
double listed_index(const Stone& stone, const Facet& f);

// ---- scale.cpp: scaling, re-tiering and sorting -------------------------------
// What a scaling moves: x by kx, y by ky, and z by kz for the crown (top)
// and/or the pavilion (bottom); one side alone is scaled about its girdle edge.
struct Scaling {
    bool retier = false;  // renumber the tiers afterwards
    bool x = false, y = false;
    bool top = false, bottom = false;
    double kx = 1, ky = 1, kz = 1;
};
// Every axis and both sides by k.
inline Scaling uniform_scaling(double k)
{
    return {false, true, true, true, true, k, k, k};
}
// Returns true when scaled; false, the stone unchanged, for a zero factor of a
// chosen axis or a result some plane or corner cannot hold. One side alone
// leaves every facet stale (status 1): rebuild_stale gives them their polygons.
bool scale_stone(Stone& stone, const Scaling& scaling);
// Renumbers tiers 1, 2, ... by equal c and horizontal reach, then sorts.
void retier(Stone& stone);
// Reorders the list by tier, then by index within the tier.
void sort_facets(Stone& stone);

// ---- transform.cpp: whole-stone transforms -----------------------------------
// A scale factor whose planes, scaled and scaled back, stay sound.
bool factor_is_sound(double f);
// Runs change (true done, false nothing changed). When it changed nothing, or
// left a plane or corner that is not sound, puts back every plane, corner,
// tier, status and the list order and returns false. Else runs before_change
// (the backup) on the stone as it was, rebuilds the facets change left stale,
// recounts the sloped facets and returns true.
bool transform_soundly(Stone& stone, const std::function<bool(Stone&)>& change,
                       const std::function<void()>& before_change);
// Turns every plane and corner by theta about the axis the view looks along.
void rotate_stone(Stone& stone, int view, double theta);

// ---- text.cpp: printf-style formatting ---------------------------------------
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformatted(const char* format, va_list args);
// "Out of range (%g to %g)": a setting refused by a dialogue or a reader.
std::string range_message(double low, double high);
