// Listing and proportions, and the conversions between facet planes and the
// angle and index a cutter sets on the machine.
#pragma once

#include <cstdio>

#include "stone/stone.h"

constexpr double NO_INDEX = -99999;  // index of a horizontal facet

// ---- convert.cpp: angle and index conversions -------------------------------
double index_of_azimuth(const Stone& stone, double phi);
struct AngleIndex {
    double angle;   // degrees in (-90, 90]; negative for the pavilion
    double index;   // gear teeth in [0, |gear_teeth|), NO_INDEX when horizontal
};
AngleIndex angle_and_index(const Stone& stone, double a, double b, double c);
int facet_label(const Stone& stone, const Facet& f);

// ---- volume.cpp -------------------------------------------------------------
double stone_volume(const Stone& stone);
