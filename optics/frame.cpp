// Whole face-up frames: the eye rays of every pixel, rows shared out among
// threads, each row's sums kept apart and added in row order so that the
// figures do not depend on the thread count.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <thread>

#include "optics/optics.h"

constexpr double SQUARE_PER_REACH =
    2.2;  // side of the pixel square over the largest corner distance

double dispersed_index(double ri, double dispersion, double wavelength_nm)
{
    auto inverse_square = [](double nm) { return 1 / (nm * nm); };
    double b = dispersion / (inverse_square(430.8) - inverse_square(686.7));
    double a = ri - b * inverse_square(589.3);
    return a + b * inverse_square(wavelength_nm);
}

// What every eye ray of a frame shares.
struct EyeFrame {
    double half;      // half a pixel
    double far;       // the eye rays' start above the centre
    double cos, sin;  // of the tilt
    int size;
};

static EyeFrame eye_frame(const OpticsPlanes& planes, const FaceUp& settings)
{
    double tilt = settings.tilt_deg * M_PI / 180;
    return {SQUARE_PER_REACH * planes.reach / (2 * settings.size), 2 * planes.reach + 1,
            std::cos(tilt), std::sin(tilt), settings.size};
}

static void eye_ray_of(const EyeFrame& frame, int row, int column, Vec3& origin, Vec3& dir)
{
    // In half pixels from the centre, whole numbers: pixels the square's
    // turns and mirrors swap get rays that are exact images of each other.
    double x = (2 * column + 1 - frame.size) * frame.half;
    double y = (frame.size - 1 - 2 * row) * frame.half;
    const double c = frame.cos, s = frame.sin;
    // The viewer's frame turned back by the tilt into the stone's.
    origin = {x, y * c + frame.far * s, -y * s + frame.far * c};
    dir = {0, -s, -c};
}

void eye_ray(const OpticsPlanes& planes, const FaceUp& settings, int row, int column, Vec3& origin,
             Vec3& dir)
{
    eye_ray_of(eye_frame(planes, settings), row, column, origin, dir);
}

void run_on_threads(int threads, const std::function<void()>& work)
{
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; i++)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
}

// Runs row(r) for every row on the settings' threads, each taking the next
// row not yet taken. 0 when *cancel stopped it.
template <class Row>
static int for_each_row(const FaceUp& settings, const std::atomic<bool>* cancel, Row row)
{
    int threads = settings.threads > 0 ? settings.threads
                                       : static_cast<int>(std::thread::hardware_concurrency());
    threads = std::clamp(threads, 1, settings.size);
    std::atomic<int> next{0};
    std::atomic<bool> stopped{false};
    auto work = [&]() {
        for (int r; (r = next.fetch_add(1)) < settings.size;) {
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                stopped = true;
                return;
            }
            row(r);
            if (settings.rows_done)
                settings.rows_done->fetch_add(1, std::memory_order_relaxed);
        }
    };
    run_on_threads(threads, work);
    return stopped ? 0 : 1;
}

// The eye rays a row traces, with the pixels each stands for, and where they
// enter the stone, searched together.
struct RowEntries {
    std::vector<int> columns, weights;
    std::vector<Vec3> origins;
    Vec3 dir = {0, 0, -1};
    std::vector<int> plane;  // -1: the ray misses
    std::vector<double> t;
};

static RowEntries row_entries(const OpticsPlanes& planes, const FaceUp& settings, int symmetries,
                              int row)
{
    RowEntries entries;
    const EyeFrame frame = eye_frame(planes, settings);
    // Past the middle row or column a mirror or the half turn carries each
    // pixel to an earlier one, which stands for it.
    const int n = settings.size;
    if ((symmetries & (MIRROR_Y | HALF_TURN)) && 2 * row > n - 1)
        return entries;
    const int columns = symmetries & MIRROR_X ? (n + 1) / 2 : n;
    for (int column = 0; column < columns; column++) {
        int weight = symmetries == SQUARE_IDENTITY
                         ? 1
                         : pixel_weight(symmetries, settings.size, row, column);
        if (weight == 0)
            continue;
        entries.columns.push_back(column);
        entries.weights.push_back(weight);
        entries.origins.emplace_back();
        eye_ray_of(frame, row, column, entries.origins.back(), entries.dir);
    }
    int count = static_cast<int>(entries.columns.size());
    entries.plane.resize(count);
    entries.t.resize(count);
    eye_entries(planes, entries.dir, count, entries.origins.data(), entries.plane.data(),
                entries.t.data());
    return entries;
}

// The light of each of a row's rays, traced at index n.
static void trace_row(const OpticsPlanes& planes, const Sky& sky, double n, int bounces,
                      const RowEntries& entries, std::vector<RayLight>& lights)
{
    trace_entered_rays(planes, sky, n, bounces, static_cast<int>(lights.size()),
                       entries.origins.data(), entries.dir, entries.plane.data(), entries.t.data(),
                       lights.data());
}

// Adds the light of a ray that stands for weight pixels to a row's sums.
static void add_to(FaceUpFigures& sum, const RayLight& light, int weight)
{
    for (const FaceUpFigure& figure : FACE_UP_FIGURES)
        sum.*figure.frame += weight * light.*figure.light;
    sum.covered += weight * light.covered;
    sum.segments += light.segments;
}

// Adds a row's sums to the frame's.
static void add_to(FaceUpFigures& sum, const FaceUpFigures& row)
{
    for (const FaceUpFigure& figure : FACE_UP_FIGURES)
        sum.*figure.frame += row.*figure.frame;
    sum.covered += row.covered;
    sum.segments += row.segments;
}

int face_up_figures(const OpticsPlanes& planes, const FaceUp& settings, FaceUpFigures& figures,
                    const std::atomic<bool>* cancel)
{
    Sky sky = face_up_sky(settings, false);
    const int symmetries = frame_symmetries(planes, settings, false);
    std::vector<FaceUpFigures> rows(settings.size);  // each row's sums of light, not yet per cent
    // A row's sums are kept on its thread's stack and stored once: rows next
    // to each other share cache lines, and other threads write them.
    int done = for_each_row(settings, cancel, [&](int row) {
        RowEntries entries = row_entries(planes, settings, symmetries, row);
        std::vector<RayLight> lights(entries.columns.size());
        trace_row(planes, sky, settings.refractive_index, settings.bounces, entries, lights);
        FaceUpFigures sum;
        for (size_t k = 0; k < lights.size(); k++)
            add_to(sum, lights[k], entries.weights[k]);
        rows[row] = sum;
    });
    if (!done)
        return 0;
    figures = FaceUpFigures();
    for (const FaceUpFigures& sum : rows)
        add_to(figures, sum);
    double per_cent = figures.covered ? 100.0 / figures.covered : 0;
    for (const FaceUpFigure& figure : FACE_UP_FIGURES)
        figures.*figure.frame *= per_cent;
    return 1;
}

// The light the channel shows: under aset its band, else the model's light.
static double returned(const RayLight& light, int model, int channel)
{
    switch (model) {
    case LIGHT_COS:
        return light.cos;
    case LIGHT_RANDOM:
        return light.random;
    case LIGHT_ASET:
        return channel == 0 ? light.red : channel == 1 ? light.green : light.blue;
    default:
        return light.iso;
    }
}

int render_face_up(const OpticsPlanes& planes, const FaceUp& settings, std::vector<uint8_t>& rgb,
                   const std::atomic<bool>* cancel)
{
    Sky sky = face_up_sky(settings, settings.light == LIGHT_RANDOM);
    double index[3];
    for (int channel = 0; channel < 3; channel++)
        index[channel] = settings.dispersed
                             ? dispersed_index(settings.refractive_index, settings.dispersion,
                                               CHANNEL_NM[channel])
                             : settings.refractive_index;
    const int symmetries = frame_symmetries(planes, settings, settings.light == LIGHT_RANDOM);
    size_t n = settings.size;
    rgb.assign(n * n * 3, 0);
    int done = for_each_row(settings, cancel, [&](int row) {
        RowEntries entries = row_entries(planes, settings, symmetries, row);
        std::vector<RayLight> lights(entries.columns.size());
        for (int channel = 0; channel < 3; channel++) {
            if (channel == 0 || settings.dispersed)
                trace_row(planes, sky, index[channel], settings.bounces, entries, lights);
            for (size_t k = 0; k < lights.size(); k++) {
                double value = std::min(1.0, returned(lights[k], settings.light, channel));
                rgb[(row * n + entries.columns[k]) * 3 + channel] =
                    static_cast<uint8_t>(std::lround(255 * value));
            }
        }
    });
    if (!done || symmetries == SQUARE_IDENTITY)
        return done;
    // Every other pixel is the image of one traced.
    for (int row = 0; row < settings.size; row++)
        for (int column = 0; column < settings.size; column++) {
            size_t from = pixel_traced_for(symmetries, settings.size, row, column);
            if (from != row * n + column)
                std::copy_n(&rgb[from * 3], 3, &rgb[(row * n + column) * 3]);
        }
    return 1;
}
