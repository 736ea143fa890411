// Face-up optics: whole frames on one thread and on all, threads against
// processes, a tilt series, the calibration designs' figures beside the
// published ones, and the segments of a frame traced by our plane search and
// by Embree through the stone's mesh, one ray, eight and a stream at a time.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <embree3/rtcore.h>

#include "files/files.h"
#include "optics/optics.h"

namespace {

void read_example(Stone& stone, const char* name)
{
    std::string path = std::string(ORLITH_SOURCE_DIR) + "/examples/" + name;
    FILE* in = std::fopen(path.c_str(), "r");
    stone.time_lapse = 0;
    if (in) {
        read_text_project(stone, in);
        std::fclose(in);
    }
}

int all_threads()
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

FaceUp iso_frame(int threads)
{
    FaceUp settings;
    settings.size = 512;
    settings.bounces = 20;
    settings.threads = threads;
    return settings;
}

double seconds_of(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double thread_cpu_seconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + 1e-9 * now.tv_nsec;
}

double frame_seconds(const OpticsPlanes& planes, const FaceUp& settings)
{
    FaceUpFigures figures;
    auto start = std::chrono::steady_clock::now();
    face_up_figures(planes, settings, figures);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The 512 x 512 ISO frame of the round brilliant at 20 bounces; the
// arguments are the thread count and whether the frame may use the stone's
// symmetry (0: every pixel traced, as for a stone with none: the kernel
// alone). On all threads the speed-up over one thread is timed beside it.
void BM_face_up_iso_512(benchmark::State& state)
{
    Stone stone;
    read_example(stone, "round-brilliant.txt");
    OpticsPlanes planes = optics_planes(stone);
    if (state.range(1) == 0)
        planes.symmetries = SQUARE_IDENTITY;
    int threads = static_cast<int>(state.range(0));
    FaceUp settings = iso_frame(threads);
    FaceUpFigures figures;
    auto start = std::chrono::steady_clock::now();
    double cpu_start = thread_cpu_seconds();
    for (auto _ : state)
        face_up_figures(planes, settings, figures);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        state.iterations();
    double rate = figures.segments / seconds;
    state.counters["segments_per_s"] = rate;
    state.counters["per_core"] = rate / threads;
    if (threads > 1) {
        state.counters["speed_up"] = frame_seconds(planes, iso_frame(1)) / seconds;
    } else {
        // On a shared machine the thread waits for a core: its own time says what the kernel costs.
        double cpu = (thread_cpu_seconds() - cpu_start) / state.iterations();
        state.counters["cpu_ms"] = 1e3 * cpu;
        state.counters["per_core_cpu"] = figures.segments / cpu;
    }
}
BENCHMARK(BM_face_up_iso_512)
    ->ArgNames({"threads", "symmetry"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({all_threads(), 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The wall time from releasing `workers` forked processes, each of which
// traces one one-thread frame, until the last has ended; 0 if a fork failed.
double processes_seconds(const OpticsPlanes& planes, int workers)
{
    int go[2];
    if (pipe(go) != 0)
        return 0;
    std::vector<pid_t> children;
    for (int i = 0; i < workers; i++) {
        pid_t child = fork();
        if (child == 0) {
            close(go[1]);
            char byte;
            // every child waits here until the parent closes the pipe
            while (read(go[0], &byte, 1) > 0) {
            }
            FaceUpFigures figures;
            face_up_figures(planes, iso_frame(1), figures);
            _exit(figures.covered > 0 ? 0 : 1);
        }
        if (child < 0)
            break;
        children.push_back(child);
    }
    close(go[0]);
    auto start = std::chrono::steady_clock::now();
    close(go[1]);
    bool all_ran = children.size() == static_cast<size_t>(workers);
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        all_ran = all_ran && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    double seconds = seconds_of(start);
    return all_ran ? seconds : 0;
}

// The frame over cores: one frame on T threads beside T one-thread frames in
// T processes started together (T = the machine's cores), in one run, so that
// the threads are measured against what the machine gives T independent
// workers at that moment. threads_over_processes: the threads' speed over the
// processes' (1: the threads lose nothing the machine does not). Each side is
// the median of three.
void BM_face_up_threads_against_processes(benchmark::State& state)
{
    Stone stone;
    read_example(stone, "round-brilliant.txt");
    const OpticsPlanes planes = optics_planes(stone);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<double> threaded, forked;
    for (auto _ : state) {
        for (int round = 0; round < 3; round++) {
            FaceUpFigures figures;
            auto start = std::chrono::steady_clock::now();
            face_up_figures(planes, iso_frame(cores), figures);
            threaded.push_back(seconds_of(start));
            forked.push_back(processes_seconds(planes, cores));
        }
    }
    std::sort(threaded.begin(), threaded.end());
    std::sort(forked.begin(), forked.end());
    double frame = threaded[threaded.size() / 2], processes = forked[forked.size() / 2];
    if (processes == 0) {
        state.SkipWithError("a worker process could not be started or failed");
        return;
    }
    state.counters["cores"] = cores;
    state.counters["threads_frame_ms"] = 1e3 * frame;
    state.counters["processes_ms"] = 1e3 * processes;
    state.counters["threads_over_processes"] = processes / (cores * frame);
}
BENCHMARK(BM_face_up_threads_against_processes)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The optics command's tilt series 0:30:1 at its default size, on all threads.
void BM_tilt_series_31(benchmark::State& state)
{
    Stone stone;
    read_example(stone, "round-brilliant.txt");
    OpticsPlanes planes = optics_planes(stone);
    FaceUp settings;
    for (auto _ : state) {
        for (int tilt = 0; tilt <= 30; tilt++) {
            settings.tilt_deg = tilt;
            FaceUpFigures figures;
            face_up_figures(planes, settings, figures);
            benchmark::DoNotOptimize(figures.iso);
        }
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(31.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_tilt_series_31)->Unit(benchmark::kMillisecond)->UseRealTime();

// The calibration designs beside the figures their notes publish (another
// evaluator's, R.I. 1.54, tilt 0), at the optics command's defaults: 256
// pixels, no head, the pavilion dark. Shown, never met by fitting.
struct Calibration {
    const char* file;
    double published_cos, published_iso;
};

void BM_calibration(benchmark::State& state, Calibration design)
{
    Stone stone;
    read_example(stone, design.file);
    OpticsPlanes planes = optics_planes(stone);
    FaceUp settings;
    settings.refractive_index = stone.refractive_index;
    FaceUpFigures figures;
    for (auto _ : state)
        face_up_figures(planes, settings, figures);
    state.counters["cos"] = figures.cos;
    state.counters["cos_published"] = design.published_cos;
    state.counters["cos_diff"] = figures.cos - design.published_cos;
    state.counters["iso"] = figures.iso;
    state.counters["iso_published"] = design.published_iso;
    state.counters["iso_diff"] = figures.iso - design.published_iso;
}
BENCHMARK_CAPTURE(BM_calibration, srb_classic, Calibration{"srb-classic.txt", 40.6, 46.5})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_calibration, srb_highlight_breaks,
                  Calibration{"srb-highlight-breaks.txt", 66.5, 70.8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_calibration, four_way_stop, Calibration{"four-way-stop.txt", 71.4, 80.1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- the very same segments, first hit only: ours and Embree's ----------------

struct Segment {
    Vec3 p, d;
    int skip;  // the plane it starts on; -1 for an eye ray from outside
};

struct SegmentsOfAFrame {
    Stone stone;
    OpticsPlanes planes;
    std::vector<Segment> segments;
};

// Every plane search of the 256 x 256 ISO frame of the round brilliant at 20 bounces
// (the eye rays that miss included: each is one search).
const SegmentsOfAFrame& frame_segments()
{
    static SegmentsOfAFrame frame;
    static const bool filled = [](SegmentsOfAFrame& f) {
        read_example(f.stone, "round-brilliant.txt");
        f.planes = optics_planes(f.stone);
        FaceUp settings;
        Sky sky = face_up_sky(settings, false);
        std::vector<RayEvent> path;
        for (int row = 0; row < settings.size; row++) {
            for (int column = 0; column < settings.size; column++) {
                Vec3 origin, dir;
                eye_ray(f.planes, settings, row, column, origin, dir);
                path.clear();
                RayLight light = trace_eye_ray(f.planes, sky, f.stone.refractive_index,
                                               settings.bounces, origin, dir, &path);
                f.segments.push_back({origin, dir, -1});
                for (int k = 0; k + 1 < light.segments; k++) {
                    const RayEvent& e = path[k];
                    f.segments.push_back({e.at, e.on, e.plane});
                }
            }
        }
        return true;
    }(frame);
    benchmark::DoNotOptimize(filled);
    return frame;
}

// Our first hit: the plane and the distance to it.
int our_hit(const OpticsPlanes& planes, const Segment& s, double& t)
{
    if (s.skip < 0)
        return entry_plane(planes, s.p, s.d, t);
    int plane = exit_plane(planes, s.p, s.d, s.skip);
    if (plane >= 0)
        t = plane_distance(planes, plane, s.p, s.d);
    return plane;
}

// Every segment of the frame through our search; the sum of the distances.
double our_pass(const SegmentsOfAFrame& frame)
{
    double sum = 0;
    for (const Segment& s : frame.segments) {
        double t = 0;
        our_hit(frame.planes, s, t);
        sum += t;
    }
    return sum;
}

double our_seconds(const SegmentsOfAFrame& frame)
{
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(our_pass(frame));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_segments_ours(benchmark::State& state)
{
    const SegmentsOfAFrame& frame = frame_segments();
    for (auto _ : state)
        benchmark::DoNotOptimize(our_pass(frame));
    state.SetItemsProcessed(state.iterations() * frame.segments.size());
}
BENCHMARK(BM_segments_ours)->Unit(benchmark::kMillisecond);

// The frame's inner segments through the exit search with one ray to a lane,
// RAY_LANES at a time, as the frames run it: against the search of one ray at
// a time over blocks of planes (BM_segments_ours, which takes the eye rays
// too), and per segment in nanoseconds, to set against the clock.
void BM_segments_in_lanes(benchmark::State& state)
{
    const SegmentsOfAFrame& frame = frame_segments();
    std::vector<Vec3> p, d;
    std::vector<int> skip;
    for (const Segment& s : frame.segments)
        if (s.skip >= 0) {
            p.push_back(s.p);
            d.push_back(s.d);
            skip.push_back(s.skip);
        }
    std::vector<int> next(p.size());
    const int count = static_cast<int>(p.size());
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int first = 0; first < count; first += RAY_LANES)
            exit_planes(frame.planes, std::min(RAY_LANES, count - first), &p[first], &d[first],
                        &skip[first], &next[first]);
        benchmark::DoNotOptimize(next.data());
    }
    double seconds = seconds_of(start) / state.iterations();
    state.SetItemsProcessed(state.iterations() * p.size());
    state.counters["ns_per_segment"] = 1e9 * seconds / p.size();
    state.counters["planes"] = frame.planes.count;
}
BENCHMARK(BM_segments_in_lanes)->Unit(benchmark::kMillisecond);

// The stone's triangle mesh in an Embree scene; the plane of each triangle's facet.
struct EmbreeStone {
    RTCDevice device;
    RTCScene scene;
    std::vector<int> plane_of_triangle;
};

EmbreeStone embree_stone(const Stone& stone)
{
    EmbreeStone e;
    Mesh mesh = build_mesh(stone);
    std::map<const Facet*, int> plane_of_facet;
    int planes = 0;
    for (const Facet* f = stone.first; f; f = f->next)
        if (f->tier >= 0 && has_polygon(*f))
            plane_of_facet[f] = planes++;
    e.device = rtcNewDevice("threads=1");
    e.scene = rtcNewScene(e.device);
    RTCGeometry geometry = rtcNewGeometry(e.device, RTC_GEOMETRY_TYPE_TRIANGLE);
    float* vertices = static_cast<float*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                3 * sizeof(float), mesh.vertices.size()));
    for (size_t i = 0; i < mesh.vertices.size(); i++) {
        vertices[3 * i] = static_cast<float>(mesh.vertices[i].x);
        vertices[3 * i + 1] = static_cast<float>(mesh.vertices[i].y);
        vertices[3 * i + 2] = static_cast<float>(mesh.vertices[i].z);
    }
    unsigned* indices = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                3 * sizeof(unsigned), mesh.triangles.size()));
    for (size_t i = 0; i < mesh.triangles.size(); i++) {
        for (int k = 0; k < 3; k++)
            indices[3 * i + k] = static_cast<unsigned>(mesh.triangles[i].v[k]);
        e.plane_of_triangle.push_back(plane_of_facet[mesh.triangles[i].facet]);
    }
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(e.scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcSetSceneBuildQuality(e.scene, RTC_BUILD_QUALITY_HIGH);
    rtcCommitScene(e.scene);
    return e;
}

// Steps a segment off the facet it starts on: the mesh welds corners that the
// text project's rounding left a few 1e-6 apart, so a segment leaving a facet
// at a glancing angle meets the neighbour's triangles within 1e-5 of its start.
constexpr float EMBREE_START = 1e-3f;

// The segment as Embree's ray, its hit not yet found.
RTCRayHit embree_ray(const Segment& s)
{
    RTCRayHit hit;
    hit.ray.org_x = static_cast<float>(s.p.x);
    hit.ray.org_y = static_cast<float>(s.p.y);
    hit.ray.org_z = static_cast<float>(s.p.z);
    hit.ray.dir_x = static_cast<float>(s.d.x);
    hit.ray.dir_y = static_cast<float>(s.d.y);
    hit.ray.dir_z = static_cast<float>(s.d.z);
    hit.ray.tnear = s.skip < 0 ? 0 : EMBREE_START;
    hit.ray.tfar = std::numeric_limits<float>::infinity();
    hit.ray.mask = ~0u;
    hit.ray.flags = 0;
    hit.ray.time = 0;
    hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    return hit;
}

// The facet plane of the triangle Embree hit, -1 on a miss.
int embree_plane(const EmbreeStone& e, unsigned geometry, unsigned triangle)
{
    return geometry == RTC_INVALID_GEOMETRY_ID ? -1 : e.plane_of_triangle[triangle];
}

// Embree's first hit along the segment: the triangle's facet plane, -1 on a miss.
int embree_hit(const EmbreeStone& e, RTCIntersectContext& context, const Segment& s)
{
    RTCRayHit hit = embree_ray(s);
    rtcIntersect1(e.scene, &context, &hit);
    return embree_plane(e, hit.hit.geomID, hit.hit.primID);
}

// The counters beside each of Embree's rates: our speed over Embree's on the
// same rays (above 1: ours is ahead) and the share of them on which both find
// the same facet (they differ only where a ray meets an edge); the scene goes.
void report_against_embree(benchmark::State& state, EmbreeStone& e, double embree, double ours,
                           size_t agree, size_t rays)
{
    state.SetItemsProcessed(state.iterations() * rays);
    state.counters["ours_over_embree"] = embree / ours;
    state.counters["same_facet"] = static_cast<double>(agree) / rays;
    state.counters["segments"] = static_cast<double>(rays);
    rtcReleaseScene(e.scene);
    rtcReleaseDevice(e.device);
}

// Embree one ray at a time through rtcIntersect1.
void BM_segments_embree(benchmark::State& state)
{
    const SegmentsOfAFrame& frame = frame_segments();
    EmbreeStone e = embree_stone(frame.stone);
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        int sum = 0;
        for (const Segment& s : frame.segments)
            sum += embree_hit(e, context, s);
        benchmark::DoNotOptimize(sum);
    }
    double embree =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        state.iterations();
    double ours = std::min({our_seconds(frame), our_seconds(frame), our_seconds(frame)});
    size_t agree = 0;
    for (const Segment& s : frame.segments) {
        double t;
        agree += our_hit(frame.planes, s, t) == embree_hit(e, context, s);
    }
    report_against_embree(state, e, embree, ours, agree, frame.segments.size());
}
BENCHMARK(BM_segments_embree)->Unit(benchmark::kMillisecond);

// The segments as Embree's rays, ready to be copied in before each pass (its
// calls overwrite tfar and the hit).
std::vector<RTCRayHit> embree_rays(const std::vector<Segment>& segments)
{
    std::vector<RTCRayHit> rays;
    for (const Segment& s : segments)
        rays.push_back(embree_ray(s));
    return rays;
}

// Embree at its best on the eye rays, which are parallel and neighbours: eight
// at a time through rtcIntersect8, against our eye-ray entries on the same rays.
void BM_eye_rays_embree_packets(benchmark::State& state)
{
    const SegmentsOfAFrame& frame = frame_segments();
    std::vector<Segment> eye;
    for (const Segment& s : frame.segments)
        if (s.skip < 0)
            eye.push_back(s);
    while (eye.size() % 8)
        eye.push_back(eye.back());
    EmbreeStone e = embree_stone(frame.stone);
    std::vector<RTCRayHit> rays = embree_rays(eye);
    std::vector<int> planes(eye.size());
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    alignas(32) const int valid[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // Embree wants both aligned
    auto pass = [&]() {
        for (size_t i = 0; i < eye.size(); i += 8) {
            alignas(32) RTCRayHit8 packet;
            for (int k = 0; k < 8; k++) {
                const RTCRay& r = rays[i + k].ray;
                packet.ray.org_x[k] = r.org_x;
                packet.ray.org_y[k] = r.org_y;
                packet.ray.org_z[k] = r.org_z;
                packet.ray.dir_x[k] = r.dir_x;
                packet.ray.dir_y[k] = r.dir_y;
                packet.ray.dir_z[k] = r.dir_z;
                packet.ray.tnear[k] = r.tnear;
                packet.ray.tfar[k] = r.tfar;
                packet.ray.time[k] = 0;
                packet.ray.mask[k] = ~0u;
                packet.ray.id[k] = 0;
                packet.ray.flags[k] = 0;
                packet.hit.geomID[k] = RTC_INVALID_GEOMETRY_ID;
            }
            rtcIntersect8(valid, e.scene, &context, &packet);
            for (int k = 0; k < 8; k++)
                planes[i + k] = embree_plane(e, packet.hit.geomID[k], packet.hit.primID[k]);
        }
    };
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        pass();
    double embree = seconds_of(start) / state.iterations();
    // ours: the frame's own packets, all the eye rays sharing one direction
    std::vector<Vec3> origins;
    for (const Segment& s : eye)
        origins.push_back(s.p);
    std::vector<int> found(eye.size());
    std::vector<double> t(eye.size());
    double ours = std::numeric_limits<double>::infinity();
    for (int round = 0; round < 3; round++) {
        auto our_start = std::chrono::steady_clock::now();
        eye_entries(frame.planes, eye[0].d, static_cast<int>(eye.size()), origins.data(),
                    found.data(), t.data());
        ours = std::min(ours, seconds_of(our_start));
    }
    size_t agree = 0;
    for (size_t i = 0; i < eye.size(); i++)
        agree += found[i] == planes[i];
    report_against_embree(state, e, embree, ours, agree, eye.size());
}
BENCHMARK(BM_eye_rays_embree_packets)->Unit(benchmark::kMillisecond);

// Every segment of the frame through Embree's stream call rtcIntersect1M, in
// streams of STREAM rays, against our searches on the same segments.
void BM_segments_embree_streams(benchmark::State& state)
{
    constexpr size_t STREAM = 256;
    const SegmentsOfAFrame& frame = frame_segments();
    EmbreeStone e = embree_stone(frame.stone);
    const std::vector<RTCRayHit> prepared = embree_rays(frame.segments);
    std::vector<RTCRayHit> rays;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        rays = prepared;
        for (size_t i = 0; i < rays.size(); i += STREAM)
            rtcIntersect1M(e.scene, &context, &rays[i],
                           static_cast<unsigned>(std::min(STREAM, rays.size() - i)),
                           sizeof(RTCRayHit));
        benchmark::DoNotOptimize(rays.data());
    }
    double embree = seconds_of(start) / state.iterations();
    double ours = std::min({our_seconds(frame), our_seconds(frame), our_seconds(frame)});
    size_t agree = 0;
    for (size_t i = 0; i < rays.size(); i++) {
        double t;
        agree += our_hit(frame.planes, frame.segments[i], t) ==
                 embree_plane(e, rays[i].hit.geomID, rays[i].hit.primID);
    }
    report_against_embree(state, e, embree, ours, agree, rays.size());
}
BENCHMARK(BM_segments_embree_streams)->Unit(benchmark::kMillisecond);

}  // namespace
