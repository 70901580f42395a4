// The multifractal spectrum of a measure by the direct method of Chhabra
// and Jensen: for each q, tau(q), the generalised dimension D_q, and the
// Hoelder exponent alpha(q) with its dimension f(q), each the slope of its
// own straight line against log2 of the box side.
//
// At side s the boxes of the corner grid hold the probabilities
// p_i = m_i / M (M the total mass; empty boxes take no part), and
//   Z(q)       = sum p_i^q                   tau(q) is the slope of log2 Z
//   mu_i(q)    = p_i^q / Z(q)
//   A(q)       = sum mu_i log2 p_i           alpha(q) is the slope of A
//   F(q)       = sum mu_i log2 mu_i          f(q) is the slope of F
// D_q is the slope of log2 Z / (q - 1), and D_1 that of the information
// sum sum p_i log2 p_i. Slopes, not differences: f comes from its own sum,
// never from differentiating tau, so it carries no error of a step in q.
//
// The sums run over a side's histogram (box_masses.h), once per distinct
// mass, in log-sum-exp form: the largest term is factored out before any
// power is taken, so no q overflows or underflows to nothing. The order of
// the terms is the histogram's, ascending mass, whatever the threads.
#pragma once

#include <cstdint>
#include <vector>

#include "least_squares.h"
#include "mass/box_masses.h"

// The q of a spectrum unless told otherwise: -5 to 5 in steps of 0.5.
std::vector<double> default_qs();

// The three sums of one side at one q: log2 Z(q), A(q) and F(q), all NaN
// when the side has no occupied box. At q = 1 log2 Z is 0, A and F the
// information sum.
struct spectrum_sums {
  double log2_z;
  double a;
  double f;
};

// The sums of masses (a side's histogram) at q, total the whole mass.
spectrum_sums sums_at(const side_masses& masses, uint64_t total, double q);

// A slope with its standard error and its 95 % interval, slope -+ t * se
// (has_interval false for two points, and NaN in the other fields then).
struct slope_estimate {
  double value = 0;
  bool has_interval = false;
  double standard_error = 0;
  double low = 0;
  double high = 0;
};

// The slope_estimate of a fit (least_squares.h).
slope_estimate estimate_of(const fit_result& fit);

// The spectrum at one q.
struct spectrum_row {
  double q = 0;
  slope_estimate tau;
  slope_estimate dq;
  slope_estimate alpha;
  slope_estimate f;
};

// The spectrum at every q of qs, in that order, fitted over the sides
// [rows.start_radius, rows.end_radius] of sides (at least two, in
// ascending order of side), total the whole mass (at least 1).
std::vector<spectrum_row> fit_spectrum(const std::vector<side_masses>& sides,
                                       uint64_t total,
                                       const std::vector<double>& qs,
                                       fit_range rows);

// The fewest sample steps a box may weigh before the q < 0 sums resting on
// it read quantisation as structure.
constexpr uint64_t handful_of_steps = 4;

// True when q < 0 and the boxes of masses at most handful_of_steps carry
// more than half of Z(q) at any side of [rows.start_radius,
// rows.end_radius] other than a side of 1, whose boxes are single pixels.
bool rests_on_few_steps(const std::vector<side_masses>& sides, uint64_t total,
                        double q, fit_range rows);
