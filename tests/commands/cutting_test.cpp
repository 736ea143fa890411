// The cutting commands end to end: the program run headless on key scripts a
// cutter would type, each in a directory of its own, checked through the
// text snapshots and the design the exit sequence leaves in the backup file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "files/files.h"
#include "listing/listing.h"
#include "stone/stone.h"
#include "tests/support/inspect.h"
#include "tests/support/program_run.h"

namespace {

// Pixels of the VGA screen: TOP and END share columns, TOP and SIDE rows.
// A model point (x, y, z) shows in TOP at (288 + K*x, 128 + K*y) and in END
// at (288 + K*x, 350 - K*z), K = 239.5/2.8 pixels per unit.

// One run of the program in a directory of its own.
struct Session {
    TempDir dir;
    int status = -1;

    // The named line ("status", "cut", "prompt") of a text snapshot.
    std::string field(const std::string& snap, const std::string& name) const
    {
        for (const std::string& line : inspect::lines_of(read_file(dir.file(snap))))
            if (line.rfind(name + ":", 0) == 0)
                return line.size() > name.size() + 2 ? line.substr(name.size() + 2) : "";
        return "(no " + name + " in " + snap + ")";
    }
    std::string backup_bytes() const { return read_file(dir.file("ORLITH.BAK")); }
    void restore_backup(Stone& stone) const { restore_project(stone, dir.file("ORLITH.BAK")); }
};

// Runs the program on the key script; the first key dismisses the start-up notice.
void run_keys(Session& session, const std::string& keys)
{
    const ProgramRun run = run_orlith(session.dir, "{Enter}" + keys);
    session.status = run.status;
    EXPECT_EQ(run.errors, "");
}

struct TierSummary {
    int facets = 0;
    double angle = 0;
};

// Facets and angle of every tier of the stone.
std::map<int, TierSummary> tiers(const Stone& stone)
{
    std::map<int, TierSummary> result;
    for (const Facet* f = stone.first; f; f = f->next) {
        TierSummary& t = result[f->tier];
        t.facets++;
        t.angle = angle_and_index(stone, f->a, f->b, f->c).angle;
    }
    return result;
}

TEST(Cutting, AngleThenIndexOnAnEmptyStoneCutsTheFirstTier)
{
    Session run;
    run_keys(run, "a41{Enter}i0{Enter}{snap cut.txt}Qy{Enter}");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.field("cut.txt", "cut"), "8 facets");
    Stone stone;
    run.restore_backup(stone);
    ASSERT_EQ(stone.facet_count, 8);
    std::vector<double> indexes;
    for (const Facet* f = stone.first; f; f = f->next) {
        AngleIndex ai = angle_and_index(stone, f->a, f->b, f->c);
        EXPECT_NEAR(ai.angle, 41, 1e-9);
        EXPECT_EQ(f->tier, 1);
        indexes.push_back(std::round(ai.index));
    }
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (std::vector<double>{0, 8, 16, 24, 32, 40, 48, 56}));
}

TEST(Cutting, RoundBrilliantFromPointsPickedWithTheCursor)
{
    const std::string keys =
        // Pavilion mains on the empty stone, then two girdle tiers at radius 1.
        "a-40.75{Enter}i0{Enter}"
        "a90{Enter}i0{Enter}q0{Enter}1{Enter}0{Enter}y{Enter}"
        "a90{Enter}i4{Enter}q0.3826834{Enter}0.9238795{Enter}0{Enter}y{Enter}"
        // Lower girdles through the meet point of mains and girdle, in END.
        "a-41.8{Enter}i2{Enter}{move 305 362}m{snap lower.txt}y{Enter}"
        // Bezels through a point on the girdle's edge, a little above the pavilion.
        "a34.5{Enter}i0{Enter}{move 306 357}e{snap bezel.txt}y{Enter}"
        // The table where the cursor pierces END's zero plane.
        "a0{Enter}{move 288 324}p{snap table.txt}y{Enter}"
        // Stars through the middle of a table edge, in TOP.
        "a20{Enter}i4{Enter}{move 288 170}e{snap star.txt}y{Enter}"
        // Upper girdles through the meet point of bezels and girdle, in TOP.
        "a40{Enter}i2{Enter}{move 305 214}m{snap upper.txt}y{Enter}{snap done.txt}Qy{Enter}";
    Session run;
    run_keys(run, keys);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.field("lower.txt", "prompt"), "m (0.199, 1.000, -0.138) Use (y for yes)?");
    EXPECT_EQ(run.field("bezel.txt", "prompt"), "e (0.199, 1.000, -0.082) Use (y for yes)?");
    EXPECT_EQ(run.field("table.txt", "prompt"), "p (0.000, 0.000, 0.304) Use (y for yes)?");
    EXPECT_EQ(run.field("star.txt", "prompt"), "e (0.000, 0.439, 0.304) Use (y for yes)?");
    EXPECT_EQ(run.field("upper.txt", "prompt"), "m (0.199, 1.000, -0.082) Use (y for yes)?");
    EXPECT_EQ(run.field("done.txt", "cut"), "73 facets");

    Stone stone;
    run.restore_backup(stone);
    EXPECT_TRUE(check_stone(stone, 1e-9));
    std::map<int, TierSummary> expected = {
        {1, {8, -40.75}}, {2, {8, 90}}, {3, {8, 90}}, {4, {16, -41.8}},
        {5, {8, 34.5}},   {6, {1, 0}},  {7, {8, 20}}, {8, {16, 40}},
    };
    std::map<int, TierSummary> found = tiers(stone);
    ASSERT_EQ(found.size(), expected.size());
    for (const auto& [tier, t] : expected) {
        EXPECT_EQ(found[tier].facets, t.facets) << "tier " << tier;
        EXPECT_NEAR(found[tier].angle, t.angle, 1e-9) << "tier " << tier;
    }
    // Every facet has its polygon, and nothing stands above the table.
    for (const Facet* f = stone.first; f; f = f->next)
        EXPECT_TRUE(has_polygon(*f));
    EXPECT_NEAR(stone_extents(stone).max_z, 26 / (239.5 / 2.8), 1e-9);
}

TEST(Cutting, FirstDesignOfTheReadme)
{
    // The walk-through of the README, step by step, with the texts it quotes.
    struct Step {
        std::string keys;
        const char* cut;
    } steps[] = {
        {"a-41{Enter}i0{Enter}", "8 facets"},
        {"a90{Enter}i0{Enter}", "a90.00,i0.0"},
        {"q0{Enter}1{Enter}0{Enter}y{Enter}", "16 facets"},
        {"a90{Enter}i4{Enter}q0.3827{Enter}0.9239{Enter}0{Enter}y{Enter}", "24 facets"},
        {"a-42{Enter}i2{Enter}{move 306 362}m{snap offer.txt}y{Enter}", "40 facets"},
        {"a35{Enter}i0{Enter}q0{Enter}1{Enter}0.05{Enter}y{Enter}", "48 facets"},
        {"a0{Enter}q0{Enter}0{Enter}0.45{Enter}y{Enter}", "49 facets"},
    };
    std::string keys;
    for (size_t i = 0; i < std::size(steps); i++)
        keys += steps[i].keys + "{snap step" + std::to_string(i) + ".txt}";
    Session run;
    // Saved, the design quits without a question.
    run_keys(run, keys + "sfirst.orl{Enter}{snap saved.txt}Q");
    ASSERT_EQ(run.status, 0);
    for (size_t i = 0; i < std::size(steps); i++)
        EXPECT_EQ(run.field("step" + std::to_string(i) + ".txt", "cut"), steps[i].cut)
            << steps[i].keys;
    EXPECT_EQ(run.field("offer.txt", "prompt"), "m (0.199, 1.000, -0.131) Use (y for yes)?");
    EXPECT_EQ(run.field("saved.txt", "status"), "Saved");
    Stone saved;
    restore_project(saved, run.dir.file("first.orl"));
    EXPECT_EQ(saved.facet_count, 49);
}

// What one text snapshot of a run shows in one of its fields.
struct Shown {
    const char* snap;
    const char* field;
    std::string text;
};
struct ScriptCase {
    const char* what;
    std::string keys;
    std::vector<Shown> shown;
};

TEST(Cutting, CommandsShowWhatTheyFoundAndOffer)
{
    const std::string crown_through_z2 = "q0{Enter}0{Enter}2{Enter}y{Enter}a60{Enter}i0{Enter}";
    const ScriptCase cases[] = {
        {"the menu's meet point at a click beside the apex; the cursor lands on the apex, "
         "where p pierces TOP's zero plane at the centre",
         "a41{Enter}i0{Enter}{F3}{F1}{click 50 45}{snap chosen.txt}"
         "{click 297 136}{snap meet.txt}n{Enter}p{snap pierce.txt}n{Enter}Qy{Enter}",
         {{"chosen.txt", "status", "Set a point"},
          {"meet.txt", "prompt", "m (-0.000, -0.000, 1.000) Use (y for yes)?"},
          {"pierce.txt", "prompt", "p (0.000, 0.000, 0.000) Use (y for yes)?"}}},
        {"j on the facet at index 15.6 (it covers azimuth 80 degrees), then on a table",
         "a45{Enter}i15.6{Enter}{move 330 135}j{snap facet.txt}"
         "da0{Enter}q0{Enter}0{Enter}0.5{Enter}y{Enter}{move 288 128}j{snap table.txt}Qy{Enter}",
         {{"facet.txt", "status", "a45.00,i15.6"},
          {"facet.txt", "cut", "i16.0"},
          {"table.txt", "status", "Table"},
          {"table.txt", "cut", "i0.0"}}},
        {"A and f on the facet facing index 0, the cursor at y = 51/K",
         crown_through_z2 + "{move 288 179}A{snap angle.txt}f{snap facet.txt}n{Enter}Qy{Enter}",
         {{"angle.txt", "status", "a60.00,i0.0"},
          {"angle.txt", "cut", "a60.00"},
          {"facet.txt", "prompt", "f (0.000, 0.596, 0.967) Use (y for yes)?"}}},
        {"Z on a facet with c = 0.5, then on a girdle facing +x, seen in SIDE",
         crown_through_z2 + "{move 288 179}Z{snap crown.txt}n{Enter}" +
             "a90{Enter}i16{Enter}q1{Enter}0{Enter}0{Enter}y{Enter}{move 553 128}Z{snap girdle.txt}"
             "{Enter}{snap after.txt}Qy{Enter}",
         {{"crown.txt", "prompt", "Z (0.000, 0.000, 2.000) Use (y for yes)?"},
          {"girdle.txt", "prompt", "Doesn't work with girdles. <any key>"},
          {"after.txt", "prompt", ""}}},
        {"q stopped at the third coordinate offers nothing and keeps last_point at the origin",
         "q1{Enter}2{Enter}{Enter}{snap stopped.txt}"
         "q1{Enter}2{Enter}3{Enter}n{Enter}v{snap vector.txt}{Enter}{Enter}Q",
         {{"stopped.txt", "prompt", ""},
          {"stopped.txt", "cut", "0 facets"},
          {"vector.txt", "prompt", "dx dy dz dr = 1.000 2.000 3.000 3.742 <any key>"}}},
        {"v after (0, 0, 0) and (1, 0, 1), V with x and 5, then lengths V cannot set",
         "q0{Enter}0{Enter}0{Enter}n{Enter}q1{Enter}0{Enter}1{Enter}n{Enter}"
         "v{snap length.txt}{Enter}{snap angle.txt}{Enter}"
         "V{Enter}{Enter}x{Enter}5{Enter}v{snap scaled.txt}{Enter}{Enter}"
         "V{Enter}{Enter}y{Enter}2{Enter}{snap zero.txt}{Enter}"
         "V{Enter}{Enter}w{Enter}2{Enter}{snap other.txt}{Enter}"
         "v{snap kept.txt}{Enter}{Enter}Q",
         {{"length.txt", "prompt", "dx dy dz dr = 1.000 0.000 1.000 1.414 <any key>"},
          {"angle.txt", "prompt", "Angle = 45.00, Index = 16.0 <any key>"},
          {"scaled.txt", "prompt", "dx dy dz dr = 5.000 0.000 5.000 7.071 <any key>"},
          {"zero.txt", "prompt", "No such choice or length was zero <any key>"},
          {"other.txt", "prompt", "No such choice or length was zero <any key>"},
          {"kept.txt", "prompt", "dx dy dz dr = 5.000 0.000 5.000 7.071 <any key>"}}},
        {"v of a vertical line",
         "q0{Enter}0{Enter}0{Enter}n{Enter}q0{Enter}0{Enter}2{Enter}n{Enter}"
         "v{Enter}{snap angle.txt}{Enter}Q",
         {{"angle.txt", "prompt", "Angle = 90.00 at any index <any key>"}}},
        {"I answered -2, Esc, 0.5 and 2.42",
         "I-2{Enter}{snap negative.txt}I{Esc}{snap cancelled.txt}I0.5{Enter}{snap below.txt}"
         "{Enter}{snap kept.txt}I2.42{Enter}{snap diamond.txt}Q",
         {{"negative.txt", "status", "RI=1.54, CA=40.49"},
          {"cancelled.txt", "status", "RI=1.54, CA=40.49"},
          {"below.txt", "prompt", "Out of range (1 to 10) <any key>"},
          {"kept.txt", "status", "RI=1.54, CA=40.49"},
          {"diamond.txt", "status", "RI=2.42, CA=24.41"}}},
    };
    for (const ScriptCase& c : cases) {
        Session run;
        run_keys(run, c.keys);
        ASSERT_EQ(run.status, 0) << c.what;
        for (const Shown& s : c.shown)
            EXPECT_EQ(run.field(s.snap, s.field), s.text) << c.what << ": " << s.snap;
    }
}

// The settings a short script leaves, read back after one tier made the
// exit sequence write the backup.
struct SettingsCase {
    const char* keys;
    int16_t symmetry, mirror, gear_teeth, bottom_index;
    double refractive_index;
    int16_t facets;
};

TEST(Cutting, SymmetryGearAndRefractiveIndexTravelWithTheDesign)
{
    const SettingsCase cases[] = {
        // y 0: symmetry 1 without mirror image, so the tier is one facet.
        {"y0{Enter}", 1, 0, 64, 0, 1.54, 1},
        {"y6{Enter}n{Enter}", 6, 0, 64, 0, 1.54, 6},
        // Enter at the mirror question is no, and the symmetry is taken.
        {"y6{Enter}{Enter}", 6, 0, 64, 0, 1.54, 6},
        {"y5{Enter}y{Enter}", 5, 1, 64, 0, 1.54, 10},
        // g 0 changes nothing; Enter at the bottom index means 0.
        {"g64{Enter}5{Enter}g0{Enter}", 8, 1, 64, 5, 1.54, 16},
        {"g64{Enter}5{Enter}g96{Enter}{Enter}", 8, 1, 96, 0, 1.54, 16},
        // With bottom index 3, index 3 faces azimuth 0, a mirror line.
        {"g-72{Enter}3{Enter}", 8, 1, -72, 3, 1.54, 8},
        {"I-2{Enter}I2.42{Enter}", 8, 1, 64, 0, 2.42, 16},
    };
    for (const SettingsCase& c : cases) {
        // Index 3 lies on no mirror line of 8, 6 or 5 on a 64 gear.
        Session run;
        run_keys(run, std::string(c.keys) + "a30{Enter}i3{Enter}Qy{Enter}");
        ASSERT_EQ(run.status, 0) << c.keys;
        Stone stone;
        run.restore_backup(stone);
        EXPECT_EQ(stone.symmetry, c.symmetry) << c.keys;
        EXPECT_EQ(stone.mirror, c.mirror) << c.keys;
        EXPECT_EQ(stone.gear_teeth, c.gear_teeth) << c.keys;
        EXPECT_EQ(stone.bottom_index, c.bottom_index) << c.keys;
        EXPECT_EQ(stone.refractive_index, c.refractive_index) << c.keys;
        EXPECT_EQ(stone.facet_count, c.facets) << c.keys;
    }
}

TEST(Cutting, NoAnswerAndBadAnswersLeaveTheDesignAsItWas)
{
    // Answers that give no value; a word that is no number; numbers out of
    // range, refused with a message that waits for a key.
    const std::vector<std::string> no_answer = {"{Enter}", "{Esc}", "   {Enter}"};
    const std::vector<std::string> not_a_number = {"abc{Enter}"};
    const std::vector<std::string> out_of_range = {"1e999{Enter}{Enter}",
                                                   "99999999999{Enter}{Enter}"};
    enum Kind { NUMBER, WORD, BOTTOM_INDEX };
    // The keys that bring each prompt up. A word prompt takes any word, and
    // no answer at the bottom index means 0, a change of its own.
    struct Prompt {
        const char* keys;
        Kind kind;
    } prompts[] = {
        {"a", NUMBER},
        {"i", NUMBER},
        {"q", NUMBER},
        {"q1{Enter}", NUMBER},
        {"q1{Enter}2{Enter}", NUMBER},
        {"g", NUMBER},
        {"g96{Enter}", BOTTOM_INDEX},
        {"y", NUMBER},
        {"I", NUMBER},
        {"V{Enter}{Enter}", WORD},
        {"V{Enter}{Enter}x{Enter}", NUMBER},
    };
    const std::string reference = "a41{Enter}i0{Enter}";
    std::string keys = reference;
    for (const Prompt& p : prompts) {
        std::vector<std::string> answers;
        if (p.kind != BOTTOM_INDEX)
            answers.insert(answers.end(), no_answer.begin(), no_answer.end());
        if (p.kind == NUMBER)
            answers.insert(answers.end(), not_a_number.begin(), not_a_number.end());
        if (p.kind != WORD)
            answers.insert(answers.end(), out_of_range.begin(), out_of_range.end());
        for (const std::string& answer : answers)
            keys += p.keys + answer;
    }
    // Negative where it makes no sense.
    keys += "a-95{Enter}{Enter}y-3{Enter}{Enter}V{Enter}{Enter}x{Enter}-5{Enter}{Enter}";
    // Nothing under the cursor, off the stone in TOP's corner.
    keys += "{move 170 10}AjZf";
    keys += "{snap end.txt}Qy{Enter}";

    Session bad;
    run_keys(bad, keys);
    ASSERT_EQ(bad.status, 0);
    EXPECT_EQ(bad.field("end.txt", "cut"), "8 facets");
    EXPECT_EQ(bad.field("end.txt", "prompt"), "");
    const std::string bad_backup = bad.backup_bytes();

    Session good;
    run_keys(good, reference + "Qy{Enter}");
    ASSERT_EQ(good.status, 0);
    EXPECT_EQ(bad_backup, good.backup_bytes());
    Stone stone;
    good.restore_backup(stone);
    EXPECT_EQ(stone.facet_count, 8);
}

}  // namespace
