// What the programs tell on standard error about a picture's foreground
// once a rule has decided it (threshold.h): the threshold the rule used,
// and the warnings of what it found, each one line, the same in every
// program that reads pictures by their samples.
#pragma once

#include <string>
#include <vector>

#include "foreground/threshold.h"
#include "read/samples.h"

// T as the samples hold it: whole numbers in full, floats to the digits
// that tell them apart.
std::string threshold_text(double t, sample_kind kind);

// The rule's name in the threshold line and in a batch's rule column:
// "otsu", "percentile:P" (P as %g prints it), or "given" for a number.
std::string threshold_rule_text(const threshold_rule& rule);

// The lines, without the program's name before them, in the order they
// are printed: under a threshold rule, "threshold T (RULE): the
// foreground is grey <= T" (> T with the light side); then those of the
// warnings that apply, each beginning "warning: ": no foreground, the
// foreground covering nearly all the picture, fully transparent pixels
// counted as foreground, and under the exact-colour rule a picture of many
// colours.
std::vector<std::string> foreground_notes(const foreground_options& options,
                                          const samples& pic,
                                          const foreground_report& report);

// The warning line (beginning "warning: ") of a file of several pages of
// which only the first was read (all_pages false), or "".
std::string pages_note(const char* path, const samples& pic, bool all_pages);
