// The stone transforms in process on the headless host: X T r c x, their
// questions and their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "files/files.h"
#include "listing/listing.h"
#include "tests/support/command_session.h"
#include "tests/support/designs.h"
#include "tests/support/inspect.h"

namespace {

using inspect::corners_of;
using inspect::facets_of;
using inspect::planes_of;

// The angle is signed: negative on the pavilion, near 90 on the girdle, between 1 and 89 on the
// crown and near 0 on the table. The tests below sort facets by these ranges.
double angle_of(const Stone& stone, const Facet& f)
{
    return angle_and_index(stone, f.a, f.b, f.c).angle;
}

// A pavilion of -41 degrees at index 0, girdle, crown and table.
void pavilion_41(Stone& stone)
{
    // The pavilion is cut first, so stone.first is a pavilion facet. The tan ratio test and the
    // {bottom} place in outcome depend on this order.
    designs::cut_through(stone, -41, 0, 1, -0.02);
    designs::cut_through(stone, 90, 0, 1, 0);
    designs::cut_through(stone, 35, 0, 1, 0.02);
    designs::cut_through(stone, 0, 0, 0, 0.35);
}

// The side that was not scaled was moved to the girdle and back, which
// leaves rounding in its planes.
void expect_same_plane(const Facet& f, const Facet& was)
{
    EXPECT_NEAR(f.a, was.a, 1e-12);
    EXPECT_NEAR(f.b, was.b, 1e-12);
    EXPECT_NEAR(f.c, was.c, 1e-12);
}

// A facet of the round brilliant seen in TOP: a star.
Vec3 on_a_star(const Stone& stone)
{
    // Depends on round_brilliant giving its stars tier 7. Without such a facet the origin comes
    // back, and the callers would point at something other than a star.
    for (const Facet* f = stone.first; f; f = f->next)
        if (f->tier == 7)
            return centre_of(*f);
    return {0, 0, 0};
}

// The command x is a half turn about the y axis: a corner at (0.3, 0.2, 0.1) goes to (-0.3, 0.2,
// -0.1). Negation is exact in doubles, so the first turn is compared without tolerance. Facets and
// corners are paired by position, so the test also holds x to keeping both orders.
TEST(Transforms, TransferTurnsTheStoneOverAndTwiceGivesItBack)
{
    CommandSession s(designs::round_brilliant);
    Stone& stone = s.program->stone;
    Stone original;
    designs::round_brilliant(original);
    s.run("x", 1);
    EXPECT_EQ(stone.saved, 0);
    const std::vector<const Facet*> turned = facets_of(stone), was = facets_of(original);
    ASSERT_EQ(turned.size(), was.size());
    for (size_t i = 0; i < turned.size(); i++) {
        const std::vector<Vec3> a = corners_of(*turned[i]), b = corners_of(*was[i]);
        ASSERT_EQ(a.size(), b.size());
        for (size_t k = 0; k < a.size(); k++) {
            EXPECT_EQ(a[k].x, -b[k].x);
            EXPECT_EQ(a[k].y, b[k].y);
            EXPECT_EQ(a[k].z, -b[k].z);
        }
    }
    EXPECT_TRUE(check_stone(stone, 1e-12));
    // The pointers in turned are not fetched again, so the loop below reads the state after the
    // second x through them. That holds only while x changes facets in place.
    s.run("x", 1);
    ASSERT_EQ(planes_of(stone).size(), planes_of(original).size());
    for (size_t i = 0; i < turned.size(); i++) {
        EXPECT_NEAR(turned[i]->a, was[i]->a, 1e-12);
        EXPECT_NEAR(turned[i]->b, was[i]->b, 1e-12);
        EXPECT_NEAR(turned[i]->c, was[i]->c, 1e-12);
        const std::vector<Vec3> a = corners_of(*turned[i]), b = corners_of(*was[i]);
        for (size_t k = 0; k < a.size(); k++) {
            EXPECT_NEAR(a[k].x, b[k].x, 1e-12);
            EXPECT_NEAR(a[k].z, b[k].z, 1e-12);
        }
    }
}

// Plane coefficients shrink by the factor that corners grow by, which keeps a*x + b*y + c*z the
// same on the facet. With 3 / 2 = 1.5, a y of 0.2 becomes 0.3 and a b of 0.9 becomes 0.6, and the
// product stays 0.18.
TEST(Transforms, ScaleAllByThreeHalvesAsksNothingMore)
{
    CommandSession s(designs::round_brilliant);
    Stone& stone = s.program->stone;
    Stone original;
    designs::round_brilliant(original);
    // The snapshot follows the last answer, so a further question would show up in its prompt. The
    // closing . is a second command, hence the count of 2.
    s.run("Xa{Enter}3{Enter}2{Enter}" + s.snap("after.txt") + ".", 2);
    EXPECT_EQ(s.field("after.txt", "prompt"), "");
    // The tests pin which transforms clear saved: it stays 1 after Xa and r, while x, T and c
    // leave it at 0.
    EXPECT_EQ(stone.saved, 1);
    const std::vector<const Facet*> scaled = facets_of(stone), was = facets_of(original);
    for (size_t i = 0; i < scaled.size(); i++) {
        EXPECT_DOUBLE_EQ(scaled[i]->a, was[i]->a / 1.5);
        EXPECT_DOUBLE_EQ(scaled[i]->c, was[i]->c / 1.5);
        const std::vector<Vec3> a = corners_of(*scaled[i]), b = corners_of(*was[i]);
        for (size_t k = 0; k < a.size(); k++) {
            EXPECT_DOUBLE_EQ(a[k].y, 1.5 * b[k].y);
            EXPECT_DOUBLE_EQ(a[k].z, 1.5 * b[k].z);
        }
    }
    // The backup keeps the stone from before.
    Stone backup;
    restore_project(backup, s.dir.file("ORLITH.BAK"));
    EXPECT_EQ(planes_of(backup), planes_of(original));
}

// For the top the two numbers are an old and a new angle, and the height factor is the ratio of
// their tangents. Every crown facet follows that one ratio, so only those at 40 degrees end at
// exactly 35.
TEST(Transforms, ScaleTopFromFortyToThirtyFiveDegrees)
{
    CommandSession s(designs::round_brilliant);
    Stone& stone = s.program->stone;
    Stone original;
    designs::round_brilliant(original);
    s.run("Xt{Enter}40{Enter}35{Enter}", 1);
    // About 0.7002 / 0.8391 = 0.8345. A star at 21 degrees has a tangent of 0.3839, which becomes
    // 0.3203, or about 17.8 degrees.
    const double ratio = std::tan(designs::radians(35)) / std::tan(designs::radians(40));
    const std::vector<const Facet*> scaled = facets_of(stone), was = facets_of(original);
    for (size_t i = 0; i < scaled.size(); i++) {
        const double before = angle_of(original, *was[i]), after = angle_of(stone, *scaled[i]);
        if (was[i]->tier == 8) {  // the upper girdles, 40 degrees
            EXPECT_NEAR(after, 35, 1e-9);
        }
        // The branches leave out facets between -1 and 1 degrees: the table has no slope to scale,
        // and its plane does move with the crown's height.
        if (before < -1 || before > 89) {
            expect_same_plane(*scaled[i], *was[i]);  // pavilion and girdle
        } else if (before > 1) {
            EXPECT_NEAR(std::tan(designs::radians(after)),
                        ratio * std::tan(designs::radians(before)), 1e-9);
        }
    }
    // The crown is scaled about its own lower edge, so it still meets the girdle where it did.
    EXPECT_NEAR(stone_extents(stone).crown_bottom, stone_extents(original).crown_bottom, 1e-12);
    EXPECT_TRUE(check_stone(stone));
}

TEST(Transforms, StretchAlongXReTiersBySymmetryAndAsksForIt)
{
    CommandSession s(designs::round_brilliant);
    Stone& stone = s.program->stone;
    // Stretched along x, facets at azimuths phi, -phi, pi - phi and pi + phi
    // keep one angle and distance: one new tier per old tier and |sin phi|.
    std::map<const Facet*, std::pair<int, long>> predicted;
    std::set<std::pair<int, long>> groups;
    // The groups must be worked out before the command runs, because the stretch changes the
    // azimuths. The facet pointers serve as keys afterwards, so re-tiering may reorder the facets
    // but must keep the objects.
    for (const Facet* f : facets_of(stone)) {
        // Rounding to millionths makes the sine an integer key that ignores floating point noise.
        // Azimuths 30, 150, 210 and 330 degrees all give 0.5 and so 500000.
        const long sine = std::lround(std::fabs(std::sin(facet_azimuth(f->a, f->b))) * 1e6);
        predicted[f] = {f->tier, sine};
        groups.insert(predicted[f]);
    }
    // The snapshot sits between the scale numbers and the symmetry answers, so it catches the
    // question itself. The 2 and the y then become symmetry and mirror.
    s.run("Xx{Enter}2{Enter}1{Enter}" + s.snap("asked.txt") + "2{Enter}y{Enter}", 1);
    EXPECT_EQ(s.field("asked.txt", "prompt"), "Degree of radial symmetry?");
    EXPECT_EQ(stone.symmetry, 2);
    EXPECT_EQ(stone.mirror, 1);
    EXPECT_EQ(stone.tier_counter, int(groups.size()));
    std::map<int, std::pair<int, long>> group_of_tier;
    const Facet* prev = nullptr;
    for (const Facet* f : facets_of(stone)) {
        // emplace stores a group only for a tier not met before and otherwise returns the stored
        // one. A tier that mixes two groups therefore fails on the next line.
        auto [it, fresh] = group_of_tier.emplace(f->tier, predicted[f]);
        EXPECT_EQ(it->second, predicted[f]) << "tier " << f->tier;
        if (prev) {
            // Re-tiering must also sort the list, by tier and then by listed index. The 1e-9 lets
            // facets with equal indexes differ by rounding.
            EXPECT_LE(prev->tier, f->tier);
            if (prev->tier == f->tier) {
                EXPECT_LE(listed_index(stone, *prev), listed_index(stone, *f) + 1e-9);
            }
        }
        prev = f;
    }
    // Each tier is already known to hold a single group, so equal counts rule out a group split
    // over two tiers.
    EXPECT_EQ(group_of_tier.size(), groups.size());
    EXPECT_TRUE(check_stone(stone));
    // The backup keeps the tiers and the order from before the re-tiering.
    Stone backup, original;
    restore_project(backup, s.dir.file("ORLITH.BAK"));
    designs::round_brilliant(original);
    EXPECT_EQ(planes_of(backup), planes_of(original));
}

// T takes the facet under the cursor, asks for its new angle and scales that whole side by the
// tangent ratio. The prompt and the answer carry no sign: 41.00 is shown for -41, and 43 must come
// out as -43 on the pavilion.
TEST(Transforms, TanRatioMakesThePickedPavilionFacetTheNewAngle)
{
    CommandSession s(pavilion_41);
    Stone& stone = s.program->stone;
    Stone original;
    pavilion_41(original);
    const Facet* main = stone.first;  // index 0
    s.run(s.move_to(VIEW_BOTTOM, centre_of(*main)) + "T" + s.snap("asked.txt") + "43{Enter}", 1);
    EXPECT_EQ(s.field("asked.txt", "prompt"), "Angle was 41.00. New angle?");
    EXPECT_NEAR(angle_of(stone, *main), -43, 1e-9);
    EXPECT_EQ(stone.saved, 0);
    const std::vector<const Facet*> scaled = facets_of(stone), was = facets_of(original);
    for (size_t i = 0; i < scaled.size(); i++) {
        // Picks the facets facing up, which are the crown and the table. The girdle has a c of
        // about 0 and the pavilion a negative one.
        if (was[i]->c > 0.01)
            expect_same_plane(*scaled[i], *was[i]);  // the crown
    }
    EXPECT_NEAR(stone_extents(stone).pavilion_top, stone_extents(original).pavilion_top, 1e-12);
    EXPECT_TRUE(check_stone(stone));
}

// The answers 1 and 8 mean one eighth of a turn, which is 8 steps on a wheel of 64. The main at
// index 0 goes to 8 seen from below and to 0 - 8, that is 56, seen from above. The view under the
// cursor chooses the axis, so in SIDE the facet's angle changes instead.
TEST(Transforms, RotationInTopAndBottomTurnsOppositeWays)
{
    const struct {
        int view;
        double index;  // of the main that faced index 0
    } cases[] = {{VIEW_TOP, 56}, {VIEW_BOTTOM, 8}, {VIEW_SIDE, 0}};
    for (const auto& c : cases) {
        CommandSession s(designs::round_brilliant);
        Stone& stone = s.program->stone;
        const Facet* main = stone.first;
        const double angle = angle_of(stone, *main);
        // The cursor only has to be inside the view here, since the turn is about an axis and not
        // about the point.
        s.run(s.move_to(c.view, {0.3, 0.3, 0.3}) + "r1{Enter}8{Enter}", 1);
        const AngleIndex now = angle_and_index(stone, main->a, main->b, main->c);
        if (c.view == VIEW_SIDE) {
            EXPECT_GT(std::fabs(now.angle - angle), 40) << "the main tilts about x";
        } else {
            EXPECT_NEAR(now.angle, angle, 1e-12);
            EXPECT_NEAR(now.index, c.index, 1e-9) << c.view;
        }
        EXPECT_EQ(stone.saved, 1);
        EXPECT_TRUE(check_stone(stone));
    }
}

// Centring on y shifts the whole stone by the cursor's y, so min_y must fall by just that amount.
TEST(Transforms, CentreMovesTheCursorsPointOntoTheAxisPlane)
{
    CommandSession s(designs::round_brilliant);
    Stone& stone = s.program->stone;
    const Extents before = stone_extents(stone);
    const std::string move = s.move_to(VIEW_TOP, {0, 0.2, 0});
    long px = 0, py = 0;
    // The cursor sits on a whole pixel, so its model y is only close to 0.2. Reading the pixel
    // back from the move keys and converting it gives the shift the command really uses, which the
    // 1e-12 tolerance needs.
    std::sscanf(move.c_str(), "{move %ld %ld}", &px, &py);
    const double y = screen_to_model(px, py).point.y;
    s.run(move + "cy{Enter}", 1);
    EXPECT_NEAR(stone_extents(stone).min_y, before.min_y - y, 1e-12);
    EXPECT_EQ(stone.saved, 0);
    EXPECT_TRUE(check_stone(stone));
}

// Types keys, whose "{bottom}", "{top}", "{end}", "{side}" or "{beyond}" at
// the start moves the cursor onto a pavilion facet, the table, a girdle
// facet, the centre of SIDE or beside the stone in TOP; gives what the prompt
// line showed after the command.
std::string outcome(CommandSession& s, std::string keys, bool message)
{
    const std::pair<const char*, std::string> places[] = {
        {"{bottom}", s.move_to(VIEW_BOTTOM, centre_of(*s.program->stone.first))},
        {"{top}", s.move_to(VIEW_TOP, {0, 0, 0})},
        {"{end}", s.move_to(VIEW_END, {0, 0, 0})},
        {"{side}", s.move_to(VIEW_SIDE, {0, 0, 0})},
        {"{beyond}", s.move_to(VIEW_TOP, {1.3, 0.1, 0})},
    };
    // rfind with position 0 tests for a prefix. After a replacement keys starts with the move, so
    // no later place can match.
    for (const auto& [name, move] : places)
        if (keys.rfind(name, 0) == 0)
            keys = move + keys.substr(std::string(name).size());
    // The snapshot comes before the {Enter} that dismisses a message. Pass message as true just
    // when one is expected, or the {Enter} is read as a key of its own.
    s.run(keys + s.snap("after.txt") + (message ? "{Enter}" : "") + ".", 2);
    return s.field("after.txt", "prompt");
}

// An empty message stands for a silent outcome with a blank prompt line, so it gets no <any key>.
std::string shown(const std::string& message)
{
    return message.empty() ? "" : message + " <any key>";
}

TEST(Transforms, RefusalsLeaveTheStoneAsItWas)
{
    // Finite factors can be refused too. In doubles the tangent of 90 degrees is about 1.6e16, so
    // going from 90 to 35 gives a ratio near 4e-17, neither zero nor infinite. With 1e300 over
    // 1e-300 the quotient overflows to infinity. Codes are case sensitive, so XA is refused where
    // Xa works, and an empty code cancels without a message.
    const struct {
        const char* keys;
        const char* message;
    } cases[] = {
        {"XA{Enter}", "No such choice"},
        {"Xq{Enter}", "No such choice"},
        {"X{Enter}", ""},
        {"Xt{Enter}90{Enter}35{Enter}", "Bad scale factor"},
        {"Xz{Enter}35{Enter}0{Enter}", "Bad scale factor"},
        {"Xb{Enter}1e-300{Enter}40{Enter}", "Bad scale factor"},
        {"Xa{Enter}1e300{Enter}1e-300{Enter}", "Bad scale factor"},
        {"{bottom}T90{Enter}", "Bad scale factor"},
        {"{top}T", "Can't tan ratio table or culet"},
        {"{end}T", "Can't tan ratio girdle"},
        {"{side}cx{Enter}", "Wrong view or already centerd."},
        {"{beyond}cx{Enter}", "Can't center outside the stone"},
        {"{side}cq{Enter}", ""},
        {"{top}c{Enter}", ""},
    };
    for (const auto& c : cases) {
        CommandSession s(pavilion_41);
        Stone original;
        pavilion_41(original);
        EXPECT_EQ(outcome(s, c.keys, c.message[0] != 0), shown(c.message)) << c.keys;
        EXPECT_EQ(planes_of(s.program->stone), planes_of(original)) << c.keys;
        // The backup still holds what u brings back: nothing is written.
        EXPECT_FALSE(std::filesystem::exists(s.dir.file("ORLITH.BAK"))) << c.keys;
        EXPECT_EQ(s.program->stone.saved, 1) << c.keys;
    }
}

TEST(Transforms, TheSharedBadAnswersThroughEveryNumberPrompt)
{
    // Answers that give no value cancel silently; 0 and a huge number get
    // the prompt's own outcome; a negative number is a transform like any,
    // and a crown turned over below the girdle cuts facets off.
    const std::vector<std::string> no_value = {"{Enter}", "{Esc}", "   {Enter}", "abc{Enter}"};
    const struct {
        const char* before;    // keys up to the prompt
        const char* after;     // the next answer, when a number was taken
        const char* zero;      // message after 0, "" when 0 changes nothing
        const char* huge;      // message after 1e999, "" when that changes nothing
        const char* negative;  // message after -2
    } prompts[] = {
        {"Xa{Enter}", "1{Enter}", "Bad scale factor", "Bad scale factor", ""},
        {"Xa{Enter}1{Enter}", "", "Bad scale factor", "Bad scale factor", ""},
        // The table turned over lies beyond the pavilion.
        {"Xt{Enter}", "35{Enter}", "Bad scale factor", "Bad scale factor",
         "Warning: 1 facet cut off!"},
        // The crown turned nearly flat lies below the girdle and the pavilion.
        {"Xt{Enter}40{Enter}", "", "Bad scale factor", "Bad scale factor",
         "Warning: 16 facets cut off!"},
        {"{bottom}T", "", "", "Bad scale factor", ""},
        {"{top}r", "8{Enter}", "Bad rotation angle", "Bad rotation angle", ""},
        {"{top}r1{Enter}", "", "Bad rotation angle", "", ""},  // a turn by 0
    };
    Stone original;
    pavilion_41(original);
    for (const auto& p : prompts) {
        const std::string before = p.before, after = p.after;
        for (const std::string& answer : no_value) {
            CommandSession s(pavilion_41);
            EXPECT_EQ(outcome(s, before + answer, false), "") << before << answer;
            EXPECT_EQ(planes_of(s.program->stone), planes_of(original)) << before << answer;
        }
        const std::pair<std::string, const char*> refused[] = {{"0{Enter}", p.zero},
                                                               {"1e999{Enter}", p.huge}};
        for (const auto& [answer, message] : refused) {
            CommandSession s(pavilion_41);
            EXPECT_EQ(outcome(s, before + answer + after, message[0] != 0), shown(message))
                << before << answer;
            EXPECT_EQ(planes_of(s.program->stone), planes_of(original)) << before << answer;
            if (message[0]) {
                EXPECT_FALSE(std::filesystem::exists(s.dir.file("ORLITH.BAK"))) << before << answer;
            }
        }
        CommandSession s(pavilion_41);
        EXPECT_EQ(outcome(s, before + "-2{Enter}" + after, p.negative[0] != 0), shown(p.negative))
            << before << "-2";
        EXPECT_NE(planes_of(s.program->stone), planes_of(original)) << before << "-2";
        EXPECT_TRUE(check_stone(s.program->stone)) << before << "-2";
    }
}

TEST(Transforms, MenuItemsReachTheCommandsAtTheClickedPoint)
{
    // A click on the item's row of a menu opened from MAIN MENU, then, for
    // an item that works at a point, a click on a star.
    const struct {
        const char* menu;  // the function key that opens it
        int row;           // of the item, 0 for F1
        bool at_point;
        const char* prompt;  // the command's question, answered with Esc
        const char* status;  // when it shows which facet was found, else ""
        std::function<bool(const Program&)> done;
    } items[] = {
        {"{F4}", 0, false, "", "", [](const Program& p) { return p.stone.first->c > 0; }},
        {"{F4}", 1, true, "", "",
         [](const Program& p) { return p.loop.change.old_name == "Star"; }},
        {"{F4}", 2, true, "", "", [](const Program& p) { return p.stone.facet_count == 65; }},
        {"{F4}", 3, true, "Rotate how many steps?", "", nullptr},
        {"{F4}", 4, false, "Code (all, top, bot, x, y, z)?", "", nullptr},
        {"{F4}", 5, true, "Center x, y, or z?", "", nullptr},
        {"{F4}", 6, true, "Angle was 21.00. New angle?", "a21.00,i4.0", nullptr},
        {"{F2}", 5, false, "Wait for you after each facet?", "", nullptr},
        {"{F2}", 6, true, "Name of facet?", "Name was Star", nullptr},
    };
    for (const auto& item : items) {
        CommandSession s(designs::round_brilliant);
        const Program& p = *s.program;
        // Menu rows are 14 pixels apart from y = 45, so row 0 is clicked at 45 and row 6 at 45 +
        // 84 = 129.
        std::string keys = item.menu + formatted("{click 50 %d}", 45 + 14 * item.row);
        if (item.at_point)
            keys += s.click_at(VIEW_TOP, on_a_star(p.stone));
        // Taken before the {Esc}, while the command's question is still on the prompt line.
        keys += s.snap("item.txt");
        if (item.prompt[0])
            keys += "{Esc}";
        if (item.menu == std::string("{F2}") && item.row == 5)
            keys += "{Esc}";  // no pause: playback runs
        s.run(keys + ".", 3);
        const std::string what = item.menu + std::to_string(item.row);
        EXPECT_EQ(s.field("item.txt", "prompt"), item.prompt) << what;
        if (item.status[0]) {
            EXPECT_EQ(s.field("item.txt", "status"), item.status) << what;
        }
        if (item.done) {
            EXPECT_TRUE(item.done(p)) << what;
        }
    }
}

// C on a star starts a change of its tier, and the X or T after it must be turned away before
// asking anything. The flag is checked as well, because the refusal must not end the change.
TEST(Transforms, ScaleAndTanRatioWaitWhileATierIsChanged)
{
    for (const char* key : {"X", "T"}) {
        CommandSession s(designs::round_brilliant);
        const std::string star = s.move_to(VIEW_TOP, on_a_star(s.program->stone));
        EXPECT_EQ(outcome(s, star + "C" + key, true), "Change in progress <any key>") << key;
        EXPECT_EQ(s.program->loop.change_in_progress, 1);
    }
}

}  // namespace
