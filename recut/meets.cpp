// The meets of a design: corners of the stone where four or more facets meet.
#include <algorithm>
#include <cmath>
#include <numeric>

#include <Eigen/Dense>

#include "listing/listing.h"
#include "recut/recut.h"

double stone_width(const Stone& stone)
{
    return stone_proportions(stone).width;
}

namespace {

struct Corner {
    Vec3 at;
    int facet;  // place in the facet list
};

int root(std::vector<int>& parent, int i)
{
    while (parent[i] != i)
        i = parent[i] = parent[parent[i]];
    return i;
}

// The polygons' corners grouped into the stone's corners. The clipper folds
// corners closer than its merge distance into one, each polygon on its own,
// so that the copies of one corner in its facets' rings lie up to that far
// apart: corners within it of each other are one corner of the stone.
std::vector<std::vector<Corner>> stone_corners(const Stone& stone)
{
    std::vector<Corner> corners;
    int place = 0;
    for (const Facet* f = stone.first; f; f = f->next, place++) {
        if (f->tier < 0)
            continue;
        for (const Vec3& v : ::corners(*f))
            corners.push_back({v, place});
    }
    std::vector<int> by_x(corners.size()), parent(corners.size());
    std::iota(by_x.begin(), by_x.end(), 0);
    std::iota(parent.begin(), parent.end(), 0);
    std::sort(by_x.begin(), by_x.end(),
              [&](int i, int j) { return corners[i].at.x < corners[j].at.x; });
    for (size_t k = 0; k < by_x.size(); k++) {
        const Vec3& p = corners[by_x[k]].at;
        for (size_t l = k + 1; l < by_x.size() && corners[by_x[l]].at.x - p.x < MERGE_DISTANCE;
             l++) {
            const Vec3& q = corners[by_x[l]].at;
            if (std::hypot(p.x - q.x, p.y - q.y, p.z - q.z) < MERGE_DISTANCE)
                parent[root(parent, by_x[k])] = root(parent, by_x[l]);
        }
    }
    // Grouped in the order of each group's first corner in the list.
    std::vector<int> group_of(corners.size(), -1);
    std::vector<std::vector<Corner>> groups;
    for (size_t i = 0; i < corners.size(); i++) {
        int r = root(parent, static_cast<int>(i));
        if (group_of[r] < 0) {
            group_of[r] = static_cast<int>(groups.size());
            groups.emplace_back();
        }
        groups[group_of[r]].push_back(corners[i]);
    }
    return groups;
}

}  // namespace

bool planes_gap(const std::vector<Vec3>& normals, const std::vector<double>& distances, Vec3& point,
                double& gap)
{
    const int k = static_cast<int>(normals.size());
    Eigen::MatrixX3d n(k, 3);
    Eigen::VectorXd h(k);
    for (int i = 0; i < k; i++) {
        n.row(i) << normals[i].x, normals[i].y, normals[i].z;
        h[i] = distances[i];
    }
    Eigen::ColPivHouseholderQR<Eigen::MatrixX3d> qr(n);
    if (qr.rank() < 3)
        return false;
    Eigen::Vector3d p = qr.solve(h);
    point = {p.x(), p.y(), p.z()};
    gap = (n * p - h).cwiseAbs().maxCoeff();
    return true;
}

// The corners held by four or more facets, each with the point nearest to
// its planes and its gap, whatever the gap; planes through a line (an edge)
// are none.
static std::vector<Meet> corners_of_four(const Stone& stone)
{
    std::vector<const Facet*> facets;
    for (const Facet* f = stone.first; f; f = f->next)
        facets.push_back(f);
    const double width = stone_width(stone);
    std::vector<Meet> meets;
    for (const std::vector<Corner>& group : stone_corners(stone)) {
        Meet meet;
        for (const Corner& c : group)
            meet.facets.push_back(c.facet);
        std::sort(meet.facets.begin(), meet.facets.end());
        meet.facets.erase(std::unique(meet.facets.begin(), meet.facets.end()), meet.facets.end());
        const int k = static_cast<int>(meet.facets.size());
        if (k < 4)
            continue;
        std::vector<Vec3> normals;
        std::vector<double> distances;
        for (int i = 0; i < k; i++) {
            const Facet& f = *facets[meet.facets[i]];
            double r = std::sqrt(f.a * f.a + f.b * f.b + f.c * f.c);
            normals.push_back({f.a / r, f.b / r, f.c / r});
            distances.push_back(1 / r);
        }
        if (!planes_gap(normals, distances, meet.point, meet.gap))
            continue;
        meet.gap /= width;
        meets.push_back(std::move(meet));
    }
    return meets;
}

std::vector<Meet> stone_meets(const Stone& stone, double max_gap)
{
    std::vector<Meet> meets = corners_of_four(stone);
    meets.erase(std::remove_if(meets.begin(), meets.end(),
                               [max_gap](const Meet& m) { return m.gap > max_gap; }),
                meets.end());
    return meets;
}

double largest_meet_gap(const Stone& stone)
{
    double largest = 0;
    for (const Meet& meet : corners_of_four(stone))
        largest = std::max(largest, meet.gap);
    return largest;
}
