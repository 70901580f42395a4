// gridmere-fit's command line: its settings record, the scan that fills
// it, its messages, and the usage text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "levels/dimension.h"

// Every option value of a gridmere-fit run.
struct fit_settings {
  int32_t help = 0;
  int32_t bad_option = 0;   // a word the scanner refused; help is set too
  int32_t version = 0;
  int32_t auto_range = 0;   // --auto: choose_range instead of the radii
  int32_t csv = 0;          // --csv: CSV rows instead of reports
  int32_t no_header = 0;    // --no-header: CSV rows without the header
  int32_t start_radius = default_start_radius;  // gridmere's own defaults
  int32_t end_radius = default_end_radius;
  const char* label = nullptr;  // --label: the name of the one table
  const char* svg = nullptr;    // --svg: file for the plot of the one table
  int64_t min_side = 0;     // --min-side: least box side fitted; 0: none
  int64_t max_side = 0;     // --max-side: largest box side fitted; 0: none
};

// How a scan of the command line ended.
enum class fit_scan_ending {
  done,         // the words from first_table on name the tables
  radii_order,  // start radius not below end radius
  bad_side,     // the argument of --min-side or --max-side is no side
  sides_order,  // the minimum side not below the maximum side
};

struct fit_scan_result {
  fit_scan_ending ending;
  int first_table;      // index in argv of the first table name
  std::string message;  // unless done: the error text, without the name
};

// Scans the words into s with getopt_long, as gridmere scans its own: every
// scanning error sets help and bad_option (the scanner prints its
// diagnostic, through next_option in arguments.h, with the words shown
// escaped), radii are read as atoi reads them, and the radii order is
// checked last, then the order of the sides. A side that is not a positive
// integer ends the scan at once. Restarts the scanner, so it may be called again.
fit_scan_result scan_fit_words(fit_settings* s, int argc, char** argv);

// Reads a side limit as --min-side and --max-side take it (and the Python
// module's min_side and max_side): a whole number from 1 up, in decimal
// digits only. Returns "" with *side set, or the refusal "bad side 'TEXT':
// a positive integer is needed" with *side as it was.
std::string read_side_limit(std::string_view text, int64_t* side);

// The refusal of side limits (0: not set) when both are set and the least
// is not below the largest: "minimum side must be less than maximum side",
// or "".
std::string side_limits_refusal(int64_t min_side, int64_t max_side);

// What a run refuses in settings that scanned cleanly, checked after
// --help and --version have had their turn, for the tables named on the
// command line (standard input counting as one): --label and --svg with
// other than one table. The message, or "".
std::string fit_settings_refusal(const fit_settings& s, size_t tables);

// The usage text, its first line naming the program name as printable()
// (fail.h) shows it.
std::string fit_usage_text(const char* name);
