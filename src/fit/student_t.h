// Student's t distribution, as far as a two-sided 95% interval needs it,
// from the closed forms for whole degrees of freedom.
#pragma once

#include <cstdint>

// P(|T| <= t) for Student's t with df >= 1 degrees of freedom and t >= 0,
// from the closed forms for whole df.
double t_central_probability(double t, int32_t df);

// The t with P(|T| <= t) = 0.95, the 97.5% quantile that a two-sided 95%
// interval uses, for df >= 1; found by bisection of t_central_probability.
double t_quantile_95(int32_t df);
