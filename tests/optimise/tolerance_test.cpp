// The design cut again by a machine with errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "files/files.h"
#include "optimise/optimise.h"

namespace {

const std::string CLASSIC = std::string(ORLITH_SOURCE_DIR) + "/examples/srb-classic.txt";

void plan_classic(Stone& stone, RecutPlan& plan)
{
    FILE* in = std::fopen(CLASSIC.c_str(), "r");
    ASSERT_TRUE(in);
    stone.time_lapse = 0;
    read_text_project(stone, in);
    std::fclose(in);
    std::string message;
    ASSERT_EQ(plan_recut(stone, plan, message), RECUT_DONE) << message;
}

// Over many samples each sloped tier's errors have the spread asked for,
// the table none, and two samples differ.
TEST(Tolerance, ErrorsHaveTheSpreadAsked)
{
    Stone stone;
    RecutPlan plan;
    plan_classic(stone, plan);
    const MachineErrors spread{0.05, 0.5, 0.01};
    const int samples = 2000;
    const size_t tiers = plan.tiers.size();
    std::vector<double> angle(tiers), index(tiers), depth(tiers);
    for (int k = 0; k < samples; k++) {
        std::vector<TierError> e = sample_errors(plan, spread, 7, k);
        for (size_t t = 0; t < tiers; t++) {
            angle[t] += e[t].angle * e[t].angle / samples;
            index[t] += e[t].index * e[t].index / samples;
            depth[t] += e[t].depth * e[t].depth / samples;
        }
    }
    for (size_t t = 0; t < tiers; t++) {
        SCOPED_TRACE(plan.tiers[t].name);
        const bool table = plan.tiers[t].horizontal;
        EXPECT_NEAR(std::sqrt(angle[t]), table ? 0 : 0.05, 0.005);
        EXPECT_NEAR(std::sqrt(index[t]), table ? 0 : 0.5, 0.05);
        EXPECT_NEAR(std::sqrt(depth[t]), 0.01, 0.001);
    }
    EXPECT_NE(sample_errors(plan, spread, 7, 0)[0].angle,
              sample_errors(plan, spread, 7, 1)[0].angle);
    EXPECT_NE(sample_errors(plan, spread, 7, 0)[0].angle,
              sample_errors(plan, spread, 8, 0)[0].angle);
}

// Without errors the machine cuts the design: the same planes, its meets closed.
TEST(Tolerance, WithoutErrorsTheMachineCutsTheDesign)
{
    Stone stone, cut;
    RecutPlan plan;
    plan_classic(stone, plan);
    MachineCut report;
    ASSERT_EQ(machine_cut(plan, std::vector<TierError>(plan.tiers.size()), cut, report),
              MACHINE_CUT);
    for (size_t t = 0; t < plan.tiers.size(); t++)
        EXPECT_NEAR(report.distances[t], plan.tiers[t].distance, 1e-6) << plan.tiers[t].name;
    EXPECT_EQ(cut.facet_count, stone.facet_count);
    EXPECT_LT(report.largest_gap, 1e-6);
}

// A tier lowered to its meets: one deeper by its depth error is that much
// nearer the centre, and a tier cut after it still reaches its meets.
TEST(Tolerance, EachTierIsLoweredToItsMeets)
{
    Stone stone, cut;
    RecutPlan plan;
    plan_classic(stone, plan);
    std::vector<TierError> errors(plan.tiers.size());
    errors[0].depth = 0.002;  // the pavilion breaks, cut first
    MachineCut report;
    ASSERT_EQ(machine_cut(plan, errors, cut, report), MACHINE_CUT);
    EXPECT_NEAR(report.distances[0], plan.tiers[0].distance - 0.002, 1e-9);
    ASSERT_EQ(plan.tiers[1].name, "g");
    EXPECT_LT(report.distances[1], plan.tiers[1].distance - 0.001);
    EXPECT_GT(report.largest_gap, 0);
}

// The same seed gives the same samples on one thread or several.
TEST(Tolerance, TheSameOnOneThreadOrSeveral)
{
    Stone stone;
    RecutPlan plan;
    plan_classic(stone, plan);
    ToleranceRun run;
    run.samples = 6;
    run.face_up.size = 24;
    run.spread.index = 0.3;
    ToleranceResult one, several;
    run.threads = 1;
    tolerance_samples(plan, run, one);
    run.threads = 4;
    tolerance_samples(plan, run, several);
    ASSERT_EQ(one.samples.size(), several.samples.size());
    for (size_t k = 0; k < one.samples.size(); k++) {
        EXPECT_EQ(one.samples[k].mean.iso, several.samples[k].mean.iso);
        EXPECT_EQ(one.gaps[k], several.gaps[k]);
    }
    ASSERT_EQ(one.sensitivities.size(), several.sensitivities.size());
    for (size_t s = 0; s < one.sensitivities.size(); s++)
        EXPECT_EQ(one.sensitivities[s].gap, several.sensitivities[s].gap);
}

TEST(Tolerance, SpreadOfValues)
{
    const struct {
        std::vector<double> values;
        double mean, sd, p5, p95;
    } cases[] = {
        {{3}, 3, 0, 3, 3},
        {{2, 2, 2}, 2, 0, 2, 2},
        {{1, 2, 3, 4, 5}, 3, std::sqrt(2.5), 1.2, 4.8},
        {{5, 1, 4, 2, 3}, 3, std::sqrt(2.5), 1.2, 4.8},
    };
    for (const auto& c : cases) {
        FigureSpread s = spread_of(c.values);
        EXPECT_DOUBLE_EQ(s.mean, c.mean);
        EXPECT_DOUBLE_EQ(s.sd, c.sd);
        EXPECT_DOUBLE_EQ(s.p5, c.p5);
        EXPECT_DOUBLE_EQ(s.p95, c.p95);
    }
}

}  // namespace
